#include "shell/ui/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>

#include "fingerclient/ui/FingerForm.h"
#include "mail/ui/SendMailDialog.h"
#include "mail/ui/SendingMailDlg.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/WindowFront.h"
#include "services/ui/StatDialog.h"
#include "settings/ui/AskLogin.h"
#include "shell/ui/AboutBox.h"
#include "shell/ui/SetupDialog.h"
#include "shell/ui/TrayHost.h"
#include "shell/ui/TrayPictures.h"

namespace tesslane {

namespace {

TTrayIcon* NewTrayIcon(QObject* owner, const char* name, const QIcon& icon, const QString& tip,
                       QMenu* menu) {
    auto* trayIcon = new TTrayIcon(owner);  // owned by the main window
    trayIcon->setObjectName(QLatin1String(name));
    trayIcon->SetIcon(icon);
    trayIcon->SetToolTip(tip);
    trayIcon->SetPopupMenu(menu);
    return trayIcon;
}

}  // namespace

TMainForm::TMainForm(TProgramCore& core) : core_(core) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tesslane"));
    idleIcon_ = TrayPicture(TTrayPicture::Main);
    imageList_ = {TrayPicture(TTrayPicture::Check0), TrayPicture(TTrayPicture::Check1),
                  TrayPicture(TTrayPicture::Check2)};
    setWindowIcon(TrayPicture(TTrayPicture::Program32));

    menus_ = BuildTrayMenus(this);
    trayIcon_ = NewTrayIcon(this, "TrayIcon", idleIcon_, QStringLiteral("Idle"), menus_.PopupMenu1);
    newMailIcon_ = NewTrayIcon(this, "NewMailIcon", TrayPicture(TTrayPicture::NewMail),
                               QStringLiteral("You have new mail !"), menus_.MailPopupMenu);
    programsTrayIcon_ = NewTrayIcon(this, "ProgramsTrayIcon", TrayPicture(TTrayPicture::Programs),
                                    QStringLiteral("Internet Programs"), menus_.ProgramsPopupMenu);
    trayIcon_->SetActive(true);
    trayHost_ =
        std::make_unique<TTrayHost>(core_.Platform().area, menus_,
                                    TTrayHost::TIcons{trayIcon_, newMailIcon_, programsTrayIcon_});

    ConnectMenus();
    connect(&core_, &TProgramCore::TerminationRequested, this, &TMainForm::TerminationRequested);
    core_.AttachDesktop(this);
}

// The core is only referenced and outlives this window, so it must let go of the pointer before
// the window is gone.
TMainForm::~TMainForm() { core_.AttachDesktop(nullptr); }

void TMainForm::ConnectMenus() {
    // A check mark moves only when its handler says so: undo the toggle the click made.
    for (QAction* item : {menus_.MailNotifyEnabled1, menus_.Enabled1}) {
        // Must be connected before the handlers below, because Qt runs slots in the order of
        // connection. Clicking an unmarked item marks it, this unmarks it, and the handler then
        // sees the old state. setChecked() does not emit triggered, so nothing loops.
        connect(item, &QAction::triggered, this,
                [item](bool checked) { item->setChecked(!checked); });
    }
    const auto bind = [this](QAction* item, void (TMainForm::*handler)()) {
        connect(item, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(menus_.Setup1, &TMainForm::Setup1Click);
    bind(menus_.Statistics1, &TMainForm::Statistics1Click);
    bind(menus_.Finger1, &TMainForm::Finger1Click);
    bind(menus_.CheckMail1, &TMainForm::CheckMail1Click);
    bind(menus_.SendEMail1, &TMainForm::SendEMail1Click);
    bind(menus_.MailNotifyEnabled1, &TMainForm::MailNotifyEnabled1Click);
    bind(menus_.Enabled1, &TMainForm::Enabled1Click);
    bind(menus_.About1, &TMainForm::About1Click);
    bind(menus_.Exit1, &TMainForm::Exit1Click);
    bind(menus_.StartMailReader1, &TMainForm::StartMailReader1Click);
    bind(menus_.RemoveIcon1, &TMainForm::RemoveIcon1Click);
    for (QAction* item : menus_.ProgramItems()) {
        // Each program item carries its number as action data, so one handler serves them all.
        connect(item, &QAction::triggered, this,
                [this, item] { Guarded([this, item] { ProgramsClick(item->data().toInt()); }); });
    }
    connect(trayIcon_, &TTrayIcon::OnDblClick, this,
            [this] { Guarded([this] { TrayIconDblClick(); }); });
    connect(newMailIcon_, &TTrayIcon::OnDblClick, this,
            [this] { Guarded([this] { NewMailIconDblClick(); }); });
}

// The item is off while the command runs, so it cannot be chosen twice. The local object's
// destructor turns it on again, on a normal return and when an exception passes through.
void TMainForm::Exit1Click() {
    QAction* exitItem = menus_.Exit1;
    exitItem->setEnabled(false);
    // Enabled again however the command ends, so a failed save can be retried.
    struct TReenable {
        QAction* item;
        ~TReenable() { item->setEnabled(true); }
    } reenable{exitItem};
    core_.Exit1Click();
}

void TMainForm::EndSession() {
    core_.EndSession();
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, without saving.
    event->accept();
    core_.RequestTermination();
}

void TMainForm::Setup1Click() {
    if (TSetupDialog* dialog = Wanted(windows_.setup)) dialog->Open(core_.State(), core_);
}

void TMainForm::Statistics1Click() {
    if (TStatDialog* dialog = Wanted(windows_.stat)) dialog->Statistics1Click();
}

void TMainForm::Finger1Click() {
    TFingerForm* form = Wanted(windows_.finger);
    if (form == nullptr) return;
    // Every way of closing the window offers the command again.
    connect(form, &TFingerForm::Finger1Available, menus_.Finger1, &QAction::setEnabled,
            Qt::UniqueConnection);
    form->Finger1Click();
    menus_.Finger1->setEnabled(false);
}

void TMainForm::SendEMail1Click() {
    TSendMailDialog* dialog = Wanted(windows_.sendMail);
    if (dialog == nullptr) return;
    // The window exists only after the main window; it meets the send here, where it is needed.
    dialog->Attach(core_.State(), *core_.Platform().boxes, core_.MailSend());
    ShowInFront(*dialog);
}

void TMainForm::About1Click() {
    QAction* item = menus_.About1;
    // owned by the main window until it closes
    auto* box = new TAboutBox(*core_.Platform().shell, this);
    // However the box closes, one can be opened again.
    connect(box, &QDialog::finished, item, [item] { item->setEnabled(true); });
    item->setEnabled(false);
    ShowInFront(*box);
}

void TMainForm::SetTrayPicture(int picture) {
    // Numbers 0 to 2 pick a picture; others, such as -1 or 3, give the idle icon. The sign is
    // tested before the cast, which would turn -1 into a huge index.
    trayIcon_->SetIcon(picture >= 0 && picture < static_cast<int>(imageList_.size())
                           ? imageList_[static_cast<std::size_t>(picture)]
                           : idleIcon_);
}

void TMainForm::SetTrayToolTip(const QString& text) { trayIcon_->SetToolTip(text); }

void TMainForm::SetNewMailIconShown(bool shown) { newMailIcon_->SetActive(shown); }

void TMainForm::SetProgramsIconShown(bool shown) { programsTrayIcon_->SetActive(shown); }

void TMainForm::SetFingerChecked(bool checked) { menus_.Enabled1->setChecked(checked); }

// Setting the mark emits no triggered signal, so the core can call this without starting the menu
// command.
void TMainForm::SetMailNotifyChecked(bool checked) {
    menus_.MailNotifyEnabled1->setChecked(checked);
}

void TMainForm::SetCheckItemsEnabled(bool enabled) {
    menus_.CheckMail1->setEnabled(enabled);
    menus_.Setup1->setEnabled(enabled);
}

// The text is handed back on cancel too. With no prompt attached, the name is left alone and the
// result is false, which SettleLoginName() treats as a cancel and answers with a request to
// terminate. The windows must therefore be attached before FormCreate() may need to ask.
bool TMainForm::AskLoginName(QByteArray& name) {
    TGetLogin* prompt = Wanted(windows_.getLogin);
    if (prompt == nullptr) return false;
    const bool confirmed = prompt->exec() == QDialog::Accepted;
    name = prompt->Text();
    return confirmed;
}

// Asking builds the dialog if need be, without showing it here; the result is null when none is
// attached.
IMailEditor* TMainForm::MailEditor() { return Wanted(windows_.sendMail); }

IMailProgress* TMainForm::MailProgress() { return Wanted(windows_.sending); }

}  // namespace tesslane
