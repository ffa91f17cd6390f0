#include "mail/ui/SendMailDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mail/MailSend.h"
#include "mail/SendChecks.h"
#include "mail/ui/MessageField.h"
#include "platform/MessageBoxes.h"
#include "platform/ui/FontFit.h"
#include "platform/ui/TitleBarHints.h"
#include "settings/ProgramState.h"

namespace tesslane {

namespace {

// Both limits count characters of the field's text, before the conversion to 8-bit text, which may
// need more bytes.
constexpr int kFieldLength = 100;
constexpr int kMessageLength = 1024;

}  // namespace

TSendMailDialog::TSendMailDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      toLabel_(new QLabel(QStringLiteral("To:"), this)),
      toEditor_(new QComboBox(this)),
      subjectLabel_(new QLabel(QStringLiteral("Subject:"), this)),
      subjectEditor_(new QLineEdit(this)),
      messageLabel_(new QLabel(QStringLiteral("Message:"), this)),
      msgEditor_(new TMessageField(kMessageLength, this)),
      okBtn_(new QPushButton(QStringLiteral("&Send"), this)),
      cancelBtn_(new QPushButton(QStringLiteral("&Close"), this)) {
    setObjectName(QStringLiteral("SendMailDialog"));
    setWindowTitle(QStringLiteral("Send E-Mail"));
    KeepTitleBarToFlags(*this);

    toLabel_->setObjectName(QStringLiteral("Label1"));
    toEditor_->setObjectName(QStringLiteral("ToEditor"));
    toEditor_->setEditable(true);
    // Its list stays empty: Enter sends, it never keeps what was typed.
    toEditor_->setInsertPolicy(QComboBox::NoInsert);
    toEditor_->lineEdit()->setMaxLength(kFieldLength);

    subjectLabel_->setObjectName(QStringLiteral("Label4"));
    subjectEditor_->setObjectName(QStringLiteral("SubjectEditor"));
    subjectEditor_->setMaxLength(kFieldLength);

    messageLabel_->setObjectName(QStringLiteral("Label2"));
    msgEditor_->setObjectName(QStringLiteral("MsgEditor"));
    msgEditor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    msgEditor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    msgEditor_->setTabChangesFocus(true);
    msgEditor_->setToolTip(QStringLiteral("Type your message here"));

    okBtn_->setObjectName(QStringLiteral("OKBtn"));
    okBtn_->setDefault(true);
    okBtn_->setToolTip(QStringLiteral("Click here to send the message"));
    connect(okBtn_, &QPushButton::clicked, this, &TSendMailDialog::OKBtnClick);

    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->setToolTip(QStringLiteral("Click here to cancel message send"));
    connect(cancelBtn_, &QPushButton::clicked, this, &TSendMailDialog::CancelBtnClick);

    // Each caption has the room above its field.
    TFontFit places;
    places.Label(toLabel_, {8, 8, 337, 16});
    places.Place(toEditor_, {8, 24, 337, 21});
    places.Label(subjectLabel_, {8, 56, 337, 16});
    places.Place(subjectEditor_, {8, 72, 337, 21});
    places.Label(messageLabel_, {8, 104, 337, 16});
    places.Place(msgEditor_, {8, 120, 337, 137});
    places.Place(okBtn_, {192, 264, 75, 25});
    places.Place(cancelBtn_, {272, 264, 75, 25});
    setFixedSize(TFontFit::Scaled(QSize(353, 293), places.Apply(*this)));

    setTabOrder(toEditor_, subjectEditor_);
    setTabOrder(subjectEditor_, msgEditor_);
    setTabOrder(msgEditor_, okBtn_);
    setTabOrder(okBtn_, cancelBtn_);
    toEditor_->setFocus();
}

// Only the addresses are kept, so all three objects must outlive their use by this window. They
// are set together, which is why the handlers test state_ alone before using the others.
void TSendMailDialog::Attach(const TProgramState& state, IMessageBoxes& boxes, TMailSend& send) {
    state_ = &state;
    boxes_ = &boxes;
    send_ = &send;
}

void TSendMailDialog::OKBtnClick() {
    if (state_ == nullptr) return;
    const QString recipient = toEditor_->currentText();
    const QString refusal = SendRefusal(recipient, state_->Settings.SMTPServer);
    if (!refusal.isEmpty()) {
        boxes_->ShowMessage(refusal);
        return;
    }
    // A message outside ASCII goes out labelled as UTF-8, so its texts are made UTF-8 here.
    send_->StartMailSend(recipient.toUtf8(), subjectEditor_->text().toUtf8(), MessageLines());
}

void TSendMailDialog::CancelBtnClick() {
    // Without an attached state no send can have been started from here, so the window just hides.
    if (state_ != nullptr && state_->MailSendInProgress) {
        boxes_->ShowMessage(QStringLiteral("Can not close when sending message !"));
        return;
    }
    hide();
}

void TSendMailDialog::SetSendControlsEnabled(bool enabled) {
    // The list's type is spelled out because the pointers are of different widget classes, from
    // which no common type would be deduced.
    for (QWidget* control :
         std::initializer_list<QWidget*>{okBtn_, cancelBtn_, msgEditor_, toEditor_, subjectEditor_})
        control->setEnabled(enabled);
}

QList<QByteArray> TSendMailDialog::MessageLines() const {
    QList<QByteArray> lines;
    for (const QString& line : msgEditor_->DisplayedLines()) lines.append(line.toUtf8());
    return lines;
}

// QDialog's own handling of Esc would reject the dialog and so hide it without CancelBtnClick's
// check. With Close disabled the key is accepted and does nothing.
void TSendMailDialog::keyPressEvent(QKeyEvent* event) {
    // Esc presses Close, and only while Close can be pressed.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (cancelBtn_->isEnabled()) cancelBtn_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSendMailDialog::closeEvent(QCloseEvent* event) {
    // The close box only hides the window, also while a send runs.
    event->accept();
}

}  // namespace tesslane
