#include "mail/ui/SendingMailDlg.h"

#include <QFont>
#include <QLabel>
#include <QProgressBar>

#include "platform/ui/FontFit.h"
#include "platform/ui/TitleBarHints.h"

namespace tesslane {

TSendingMailDlg::TSendingMailDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      progressLabel_(new QLabel(QStringLiteral("Send Progress:"), this)),
      textProgress_(new QLabel(this)),
      progressBar_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("SendingMailDlg"));
    setWindowTitle(QStringLiteral("Sending Mail"));
    KeepTitleBarToFlags(*this);
    // The step text begins 80 pixels after the caption in a box 13 pixels high; at the desktop's
    // usual size the caption would run into it. Ten pixels at the usual 96 dots per inch, so the
    // text grows with the desktop's font resolution.
    QFont small = font();
    small.setPointSizeF(7.5);
    setFont(small);

    progressLabel_->setObjectName(QStringLiteral("Label1"));
    textProgress_->setObjectName(QStringLiteral("TextProgress"));
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressBar_->setRange(0, 5);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);

    TFontFit places;
    places.Label(progressLabel_, {8, 8, 80, 16});
    places.Place(textProgress_, {88, 8, 137, 13});
    places.Place(progressBar_, {8, 24, 217, 15});
    // The step texts come while a send runs; each is one line of this font.
    places.Require([this](double factor) {
        return textProgress_->fontMetrics().height() <= TFontFit::Scaled(13, factor);
    });
    setFixedSize(TFontFit::Scaled(QSize(235, 52), places.Apply(*this)));
}

void TSendingMailDlg::SetProgressText(const QString& text) { textProgress_->setText(text); }

void TSendingMailDlg::SetProgressPosition(int position) { progressBar_->setValue(position); }

void TSendingMailDlg::ShowProgressWindow() {
    show();
    raise();
}

}  // namespace tesslane
