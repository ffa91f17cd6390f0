/*
 * Builds the small window that shows how far a send has come and carries out the updates it is
 * given. It keeps no progress of its own: text and bar position are stored in the widgets, and
 * hiding the window leaves both as they were.
 */
#include "mail/ui/SendingMailDlg.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>

#include "platform/ui/TitleBarHints.h"

namespace tesslane {

TSendingMailDlg::TSendingMailDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      label1_(new QLabel(QStringLiteral("Send Progress:"), this)),
      textProgress_(new QLabel(this)),
      progressBar_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("SendingMailDlg"));
    setWindowTitle(QStringLiteral("Sending Mail"));
    setFixedSize(235, 52);
    KeepTitleBarToFlags(*this);
    // The step text begins 80 pixels after the caption in a box 13 pixels high; at the desktop's
    // usual size the caption would run into it.
    QFont small = font();
    // Child labels without a font of their own take over the dialog's, so this shrinks both texts.
    small.setPixelSize(10);
    setFont(small);

    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->move(8, 8);
    textProgress_->setObjectName(QStringLiteral("TextProgress"));
    textProgress_->setGeometry(88, 8, 137, 13);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setGeometry(8, 24, 217, 15);
    // Matches the positions StageBarPosition returns, 0 to 5; QProgressBar ignores a value outside
    // its range.
    progressBar_->setRange(0, 5);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
}

void TSendingMailDlg::SetProgressText(const QString& text) { textProgress_->setText(text); }

void TSendingMailDlg::SetProgressPosition(int position) { progressBar_->setValue(position); }

void TSendingMailDlg::ShowProgressWindow() {
    show();
    raise();
}

}  // namespace tesslane
