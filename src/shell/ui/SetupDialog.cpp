#include "shell/ui/SetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "mail/SmtpSecure.h"
#include "platform/Keyring.h"
#include "platform/RegistryError.h"
#include "platform/ui/QtOpenDialog.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/TitleBarHints.h"
#include "platform/ui/WindowFront.h"
#include "settings/ProgramState.h"
#include "shell/SetupApply.h"
#include "shell/SetupHost.h"

namespace tesslane {

namespace {

constexpr QSize kClientArea(353, 357);
// A fixed border with a system menu and a close box, nothing to minimise or maximise.
constexpr Qt::WindowFlags kDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                         Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// A length limit holds back typing only: a longer text put in by the program (a stored value, a
// path picked) stays whole, so confirming the dialog never cuts a setting short.
void SetWholeText(QLineEdit* edit, int limit, const QString& text) {
    const int own = limit > 0 ? limit : 32767;
    edit->setMaxLength(std::max(own, static_cast<int>(text.size())));
    edit->setText(text);
}

int LimitOf(const TSetupControls& controls, const QLineEdit* edit) {
    for (const TTextControl& t : controls.texts)
        if (t.edit == edit) return t.maxLength;
    return 0;
}

}  // namespace

TSetupDialog::TSetupDialog(QWidget* parent)
    : QDialog(parent, kDialogFlags),
      controls_(BuildSetupPages(this)),
      okButton_(new QPushButton(QStringLiteral("&OK"), this)),
      cancelButton_(new QPushButton(QStringLiteral("&Cancel"), this)),
      helpButton_(new QPushButton(QStringLiteral("&Help"), this)),
      desktopOpenDialog_(std::make_unique<TQtOpenDialog>(this)),
      openDialog_(desktopOpenDialog_.get()) {
    setObjectName(QStringLiteral("SetupDialog"));
    setWindowTitle(QStringLiteral("Tesslane Setup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/program32.xpm")));
    // Five pages of fields in a small fixed window: the desktop's face at a small size.
    QFont small = font();
    small.setPointSizeF(7.5);
    setFont(small);

    okButton_->setObjectName(QStringLiteral("Button1"));
    okButton_->setDefault(true);
    cancelButton_->setObjectName(QStringLiteral("Button2"));
    helpButton_->setObjectName(QStringLiteral("Button3"));
    helpButton_->setEnabled(false);
    connect(okButton_, &QPushButton::clicked, this, &TSetupDialog::Button1Click);
    connect(cancelButton_, &QPushButton::clicked, this, &TSetupDialog::Button2Click);
    for (const TBrowseControl& browse : controls_.browse)
        connect(browse.button, &QPushButton::clicked, this, [this, browse] { Browse(browse); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addWidget(controls_.PageControl1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(helpButton_);
    layout->addLayout(buttons);
    // The fields share what room there is; only a desktop font too large for it makes the window
    // grow.
    setFixedSize(minimumSizeHint().expandedTo(kClientArea));
    KeepTitleBarToFlags(*this);
}

TSetupDialog::~TSetupDialog() = default;

void TSetupDialog::Open(TProgramState& state, ISetupHost& host) {
    state_ = &state;
    host_ = &host;
    FillSetupDialog(state.Settings, state.LoginName);
    controls_.PageControl1->setCurrentIndex(0);
    // The keyring box waits for the Secret Service's answer to this opening; it never holds up
    // the dialog.
    controls_.KeyringBox->setEnabled(false);
    const int probe = ++probes_;
    if (keyring_ != nullptr) {
        keyring_->Probe(this, [this, probe](bool answered) {
            if (probe == probes_) controls_.KeyringBox->setEnabled(answered);
        });
    }
    ShowInFront(*this);
}

void TSetupDialog::FillSetupDialog(const TSettings& settings, const QByteArray& loginName) {
    filled_ = settings;
    controls_.LoginName->setText(QString::fromLocal8Bit(loginName));
    for (const TTextControl& t : controls_.texts)
        SetWholeText(t.edit, t.maxLength, QString::fromLocal8Bit(settings.*t.setting));
    for (const TCheckControl& c : controls_.checks) c.box->setChecked(settings.*c.setting);
    for (const TChoiceControl& c : controls_.choices) {
        bool number = false;
        const int index = (settings.*c.setting).toInt(&number);
        c.box->setCurrentIndex(number && index >= 0 && index < c.box->count() ? index : 0);
    }
    controls_.SpinEdit->setValue(settings.POPInterval);
    controls_.KeyringBox->setChecked(settings.PasswordStore == "1");
    controls_.SmtpAuthBox->setChecked(SmtpAuthOf(settings.SMTPAuth) != TSmtpAuth::None);
}

TSettings TSetupDialog::Boxes() const {
    TSettings boxes = filled_;
    for (const TTextControl& t : controls_.texts) {
        const QString shown = t.edit->text();
        QByteArray& value = boxes.*t.setting;
        // Bytes the locale cannot show come back as they were when the text was not edited.
        if (shown != QString::fromLocal8Bit(value)) value = shown.toLocal8Bit();
    }
    for (const TCheckControl& c : controls_.checks) boxes.*c.setting = c.box->isChecked();
    for (const TChoiceControl& c : controls_.choices)
        boxes.*c.setting = QByteArray::number(c.box->currentIndex());
    boxes.POPInterval = static_cast<std::uint16_t>(controls_.SpinEdit->value());
    boxes.PasswordStore = controls_.KeyringBox->isChecked() ? "1" : "0";
    // The box tells only whether to log in; how stays as it was, the password's way for a new
    // login.
    if (!controls_.SmtpAuthBox->isChecked())
        boxes.SMTPAuth = "0";
    else if (SmtpAuthOf(filled_.SMTPAuth) == TSmtpAuth::None)
        boxes.SMTPAuth = "1";
    return boxes;
}

void TSetupDialog::Button1Click() {
    if (state_ == nullptr || host_ == nullptr) return;
    // An error of the store ends the handler with its text; the dialog stays open.
    try {
        if (ApplySetup(Boxes(), *state_, *host_)) accept();
    } catch (const ERegistryException& e) {
        host_->ShowMessage(e.Text());
    } catch (const std::exception& e) {
        host_->ShowMessage(QString::fromLocal8Bit(e.what()));
    }
}

void TSetupDialog::Button2Click() { reject(); }

void TSetupDialog::Browse(const TBrowseControl& control) {
    const std::optional<QString> file = openDialog_->Execute(QString::fromLatin1(control.filter));
    if (file) SetWholeText(control.edit, LimitOf(controls_, control.edit), *file);
}

void TSetupDialog::showEvent(QShowEvent* event) {
    if (!centred_ && screen() != nullptr) {
        move(screen()->availableGeometry().center() - rect().center());
        centred_ = true;
    }
    QDialog::showEvent(event);
}

}  // namespace tesslane
