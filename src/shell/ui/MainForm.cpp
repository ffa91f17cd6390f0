#include "shell/ui/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <exception>

#include <QCoreApplication>

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/RegistryError.h"
#include "platform/Sockets.h"
#include "platform/Sound.h"
#include "platform/SystemFacts.h"
#include "platform/ui/TrayIcon.h"

#include "fingerclient/ui/FingerForm.h"
#include "mail/MailCheck.h"
#include "mail/MailSend.h"
#include "mail/ui/SendMailDialog.h"
#include "mail/ui/SendingMailDlg.h"
#include "services/DaytimeService.h"
#include "services/FingerService.h"
#include "services/ui/StatDialog.h"
#include "settings/ComputerInfo.h"
#include "settings/LoginName.h"
#include "settings/ProgramState.h"
#include "settings/SettingsStore.h"
#include "settings/ui/AskLogin.h"
#include "shell/Launcher.h"
#include "shell/ui/AboutBox.h"
#include "shell/ui/SetupDialog.h"

namespace tesslane {

namespace {

QIcon Picture(const char* name) { return QIcon(QStringLiteral(":/icons/") + QLatin1String(name)); }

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

TMainForm::TMainForm(TProgramState& state, const TPlatformServices& platform, TPorts ports)
    : state_(state), platform_(platform), ports_(ports) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tesslane"));
    idleIcon_ = Picture("main.xpm");
    imageList_ = {Picture("check0.xpm"), Picture("check1.xpm"), Picture("check2.xpm")};
    setWindowIcon(Picture("program32.xpm"));

    menus_ = BuildTrayMenus(this);
    trayIcon_ = NewTrayIcon(this, "TrayIcon", idleIcon_, QStringLiteral("Idle"), menus_.PopupMenu1);
    newMailIcon_ = NewTrayIcon(this, "NewMailIcon", Picture("newmail.xpm"),
                               QStringLiteral("You have new mail !"), menus_.MailPopupMenu);
    programsTrayIcon_ = NewTrayIcon(this, "ProgramsTrayIcon", Picture("programs.xpm"),
                                    QStringLiteral("Internet Programs"), menus_.ProgramsPopupMenu);
    trayIcon_->SetActive(true);

    computerInfo_ = new TComputerInfo(*platform_.system, this);  // owned by the main window

    sockets_ = std::make_unique<TSockets>();
    sockets_->setObjectName(QStringLiteral("Sockets"));
    sockets_->SetPort(QString::number(ports_.finger));
    sockets_->SetMaximumReceiveLength(8192);
    sockets1_ = std::make_unique<TSockets>();
    sockets1_->setObjectName(QStringLiteral("Sockets1"));
    sockets1_->SetPort(QString::number(ports_.daytime));
    sockets1_->SetMaximumReceiveLength(8192);
    finger_ = std::make_unique<TFingerService>(state_, *this, *sockets_);
    daytime_ = std::make_unique<TDaytimeService>(*this, *sockets1_);
    pop3Socket_ = std::make_unique<TSockets>();
    pop3Socket_->setObjectName(QStringLiteral("POP3Socket"));
    pop3Socket_->SetPort(QString::number(ports_.pop3));
    pop3Socket_->SetMaximumReceiveLength(8192);
    mailCheck_ = std::make_unique<TMailCheck>(state_, *this, *pop3Socket_);
    smtpSocket_ = std::make_unique<TSockets>();
    smtpSocket_->setObjectName(QStringLiteral("SMTPSocket"));
    smtpSocket_->SetPort(QString::number(ports_.smtp));
    smtpSocket_->SetMaximumReceiveLength(8192);
    mailSend_ = std::make_unique<TMailSend>(state_, *this, *this, *smtpSocket_);

    timer_.setObjectName(QStringLiteral("Timer"));
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });
    timer_.start();

    ConnectMenus();
}

TMainForm::~TMainForm() = default;

QAction* TMainForm::Item(const char* name) const {
    return findChild<QAction*>(QLatin1String(name));
}

template <typename Handler>
void TMainForm::Guarded(Handler&& handler) {
    // An error raised inside a handler ends that handler; the program goes on.
    try {
        handler();
    } catch (const ERegistryException& e) {
        platform_.boxes->ShowMessage(e.Text());
    } catch (const std::exception& e) {
        platform_.boxes->ShowMessage(QString::fromLocal8Bit(e.what()));
    }
}

void TMainForm::ConnectMenus() {
    // A check mark moves only when its handler says so: undo the toggle the click made.
    for (const char* name : {"MailNotifyEnabled1", "Enabled1"}) {
        QAction* item = Item(name);
        connect(item, &QAction::triggered, this,
                [item](bool checked) { item->setChecked(!checked); });
    }
    const auto bind = [this](const char* name, void (TMainForm::*handler)()) {
        connect(Item(name), &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind("Setup1", &TMainForm::Setup1Click);
    bind("Statistics1", &TMainForm::Statistics1Click);
    bind("Finger1", &TMainForm::Finger1Click);
    bind("CheckMail1", &TMainForm::CheckMail1Click);
    bind("SendEMail1", &TMainForm::SendEMail1Click);
    bind("MailNotifyEnabled1", &TMainForm::MailNotifyEnabled1Click);
    bind("Enabled1", &TMainForm::Enabled1Click);
    bind("About1", &TMainForm::About1Click);
    bind("Exit1", &TMainForm::Exit1Click);
    bind("StartMailReader1", &TMainForm::StartMailReader1Click);
    bind("RemoveIcon1", &TMainForm::RemoveIcon1Click);
    for (const char* name :
         {"WWWBrowser1", "Mail2", "News1", "FTP1", "IRC1", "Talk1", "WWWBrowser2", "MailReader1",
          "NewsReader1", "FTPClient1", "IRCClient1", "Talk2"}) {
        QAction* item = Item(name);
        connect(item, &QAction::triggered, this,
                [this, item] { Guarded([this, item] { ProgramsClick(item->data().toInt()); }); });
    }
    connect(trayIcon_, &TTrayIcon::OnDblClick, this,
            [this] { Guarded([this] { TrayIconDblClick(); }); });
    connect(newMailIcon_, &TTrayIcon::OnDblClick, this,
            [this] { Guarded([this] { NewMailIconDblClick(); }); });
}

void TMainForm::AppendLogLine(const QByteArray& text) {
    if (windows_.stat != nullptr) windows_.stat->AppendLogLine(text);
}

TSettingsStore TMainForm::Store() {
    return {platform_.paths.hiveFile, platform_.protection,
            [this](const QByteArray& line) { AppendLogLine(line); }};
}

void TMainForm::AddQueryRow(const QByteArray& from, const QByteArray& time,
                            const QByteArray& askedFor) {
    if (windows_.stat != nullptr) windows_.stat->AddQueryRow(from, time, askedFor);
}

void TMainForm::SetTrayToolTip(const QString& text) { trayIcon_->SetToolTip(text); }

void TMainForm::ShowMessage(const QString& text) { platform_.boxes->ShowMessage(text); }

void TMainForm::Beep() { platform_.sound->Beep(); }

void TMainForm::ProcessPendingEvents() { QCoreApplication::processEvents(); }

QDateTime TMainForm::Now() const { return platform_.clock->Now(); }

TMachineFacts TMainForm::Machine() const {
    const TComputerInfo& info = *computerInfo_;
    return {info.PlatformString(), info.OsVersionHi(), info.OsVersionLo(), info.BuildVersion(),
            info.ComputerName()};
}

void TMainForm::RequestTermination() {
    state_.TerminationRequested = true;
    emit TerminationRequested();
}

void TMainForm::FormCreate() {
    Guarded([this] {
        state_.FingerBusy = false;
        state_.LastMessageCount = 0;
        state_.LastMailboxSize = 0;
        state_.MinutesSinceCheck = 0;
        state_.MailCheckInProgress = false;

        SettleLoginName();
        LoadSettings(state_.Settings, state_.LoginName, Store());
        if (!state_.Settings.UnreadablePOPPasswd.isEmpty())
            platform_.boxes->ShowMessage(QString::fromLatin1(kUnreadablePasswordText));
        if (!state_.Settings.POPDissabled) WarnIncompletePop();
        StartFingerService();
        StartDaytimeService();
        if (!StartMailSchedule()) return;
        programsTrayIcon_->SetActive(state_.Settings.ProgramsTIcon);
    });
}

void TMainForm::SettleLoginName() {
    const TComputerInfo& info = *computerInfo_;
    if (info.UsrNameError()) {
        state_.LoginName = LoginFromSystemName(info.LoginName());
        return;
    }
    const TStoredLogin stored = ReadStoredLogin(platform_.paths.hiveFile);
    // A stored name the settings store cannot hold counts as none: the prompt asks again.
    if (stored.NoLogin && IsUsableLoginName(stored.LoginNameUsed)) {
        state_.LoginName = stored.LoginNameUsed;
        return;
    }
    TGetLogin* prompt = windows_.getLogin;
    const bool confirmed = prompt->exec() == QDialog::Accepted;
    state_.LoginName = UnderscoreSpaces(prompt->Text());
    if (confirmed) {
        StoreLogin(platform_.paths.hiveFile, state_.LoginName);
    } else {
        RequestTermination();
    }
}

void TMainForm::WarnIncompletePop() {
    const TSettings& s = state_.Settings;
    QString text;
    if (s.POPServer.isEmpty()) text += QStringLiteral("You must specify a POP3 Server to use\r\n");
    if (s.POPUser.isEmpty()) text += QStringLiteral("You must give a POP3 User name\r\n");
    if (s.POPPasswd.isEmpty()) text += QStringLiteral("You must give a POP3 Password\r\n");
    if (!text.isEmpty()) platform_.boxes->ShowMessage(text);
}

void TMainForm::StartFingerService() {
    if (state_.Settings.Enable) {
        if (finger_->QuietOpen() != 0) {
            platform_.boxes->ShowMessage(QStringLiteral("Finger port already in use. Terminating"));
            state_.Settings.Enable = false;
            state_.FingerListening = false;
            RequestTermination();
        } else {
            state_.FingerListening = true;
        }
    } else {
        state_.FingerListening = false;
    }
    Item("Enabled1")->setChecked(state_.FingerListening);
}

void TMainForm::StartDaytimeService() {
    if (!state_.Settings.EnableDayTime) return;
    if (daytime_->QuietOpen() != 0) {
        platform_.boxes->ShowMessage(
            QStringLiteral("DayTime port already in use. Dissabling DayTime."));
        state_.Settings.EnableDayTime = false;
    }
}

bool TMainForm::StartMailSchedule() {
    QAction* notify = Item("MailNotifyEnabled1");
    TSettings& s = state_.Settings;
    if (s.POPDissabled) {
        notify->setChecked(false);
        timer_.stop();
        s.POPIntChecking = false;
        s.POPStartCheck = false;
        return true;
    }
    notify->setChecked(s.POPIntChecking);
    if (s.POPIntChecking) {
        timer_.start();
    } else {
        timer_.stop();
    }
    if (!s.POPStartCheck) return true;
    // Without all three values the start-up sequence ends here, before the programs icon.
    if (s.POPServer.isEmpty() || s.POPUser.isEmpty() || s.POPPasswd.isEmpty()) return false;
    StartMailCheck(true);
    return true;
}

void TMainForm::StartMailCheck(bool lockMenuItems) { mailCheck_->StartMailCheck(lockMenuItems); }

void TMainForm::CloseFingerListener() { finger_->CloseFingerListener(); }

void TMainForm::CloseDaytimeListener() { daytime_->CloseDaytimeListener(); }

void TMainForm::Exit1Click() {
    QAction* exitItem = Item("Exit1");
    exitItem->setEnabled(false);
    // Enabled again however the command ends, so a failed save can be retried.
    struct TReenable {
        QAction* item;
        ~TReenable() { item->setEnabled(true); }
    } reenable{exitItem};

    const bool yes = platform_.boxes->AskYesNo(
        QStringLiteral("Information"),
        QStringLiteral("Finger and E-Mail services will not be available if you exit.\r\n"
                       "Are you sure you wan't to exit ?"));
    if (!yes) return;
    if (state_.FingerListening) CloseFingerListener();
    if (state_.Settings.EnableDayTime) CloseDaytimeListener();
    if (exitSaveFailed_) {
        // The box of the failed save has told the user the settings were not saved; a store
        // that keeps failing must not keep the program from ending.
        try {
            SaveSettings(state_.Settings, state_.LoginName, Store());
        } catch (const std::exception&) {
        }
        RequestTermination();
        return;
    }
    try {
        SaveSettings(state_.Settings, state_.LoginName, Store());
    } catch (...) {
        exitSaveFailed_ = true;
        throw;
    }
    RequestTermination();
}

bool TMainForm::QueryEndSession() {
    platform_.boxes->ShowMessage(QStringLiteral("QEndSession"));
    return true;
}

void TMainForm::EndSession() { close(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, without saving.
    event->accept();
    RequestTermination();
}

void TMainForm::Setup1Click() {
    if (windows_.setup != nullptr) windows_.setup->Open(state_, *this);
}

void TMainForm::Statistics1Click() {
    if (windows_.stat != nullptr) windows_.stat->Statistics1Click();
}

void TMainForm::Finger1Click() {
    TFingerForm* form = windows_.finger;
    if (form == nullptr) return;
    form->Attach(state_, *platform_.boxes, [this](const QByteArray& line) { AppendLogLine(line); });
    // Every way of closing the window offers the command again.
    connect(form, &TFingerForm::Finger1Available, Item("Finger1"), &QAction::setEnabled,
            Qt::UniqueConnection);
    form->Finger1Click();
    Item("Finger1")->setEnabled(false);
}

void TMainForm::CheckMail1Click() {
    const TSettings& s = state_.Settings;
    if (s.POPDissabled) {
        platform_.boxes->ShowMessage(
            QStringLiteral("POP Mail Notify is dissabled. Enable it first."));
    } else if (s.POPServer.isEmpty()) {
        platform_.boxes->ShowMessage(QStringLiteral("You must specify a POP server to use"));
    } else if (s.POPUser.isEmpty()) {
        platform_.boxes->ShowMessage(QStringLiteral("You must specify a POP user name"));
    } else if (s.POPPasswd.isEmpty()) {
        platform_.boxes->ShowMessage(QStringLiteral("You must specify a POP password"));
    } else if (state_.MailCheckInProgress) {
        // A check started by the timer leaves this item enabled; one check at a time.
        platform_.boxes->ShowMessage(QStringLiteral("A mail check is already running."));
    } else {
        StartMailCheck(true);
    }
}

void TMainForm::SendEMail1Click() {
    TSendMailDialog* dialog = windows_.sendMail;
    if (dialog == nullptr) return;
    // The window exists only after the main window; it meets the send here, where it is needed.
    dialog->Attach(state_, *platform_.boxes, *mailSend_);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TMainForm::MailNotifyEnabled1Click() {
    QAction* item = Item("MailNotifyEnabled1");
    TSettings& s = state_.Settings;
    if (s.POPDissabled) {
        platform_.boxes->ShowMessage(QStringLiteral("You must first enable POP Mail notify."));
    } else if (!s.POPServer.isEmpty() && !s.POPUser.isEmpty() && !s.POPPasswd.isEmpty()) {
        const bool on = !item->isChecked();
        item->setChecked(on);
        if (on) {
            timer_.start();
        } else {
            timer_.stop();
        }
        s.POPIntChecking = on;
        return;
    } else {
        platform_.boxes->ShowMessage(
            QStringLiteral("You must first give Server/User/Password information"));
    }
    item->setChecked(false);
    timer_.stop();
}

void TMainForm::Enabled1Click() {
    QAction* item = Item("Enabled1");
    if (item->isChecked()) {
        CloseFingerListener();
        state_.FingerListening = false;
        item->setChecked(false);
        state_.Settings.Enable = false;
    } else {
        // Set even when opening fails: the failure has been shown and logged by then.
        finger_->OpenFingerListener();
        state_.FingerListening = true;
        item->setChecked(true);
        state_.Settings.Enable = true;
    }
}

void TMainForm::About1Click() {
    QAction* item = Item("About1");
    auto* box = new TAboutBox(*platform_.shell, this);  // owned by the main window until it closes
    // However the box closes, one can be opened again.
    connect(box, &QDialog::finished, item, [item] { item->setEnabled(true); });
    item->setEnabled(false);
    box->show();
}

void TMainForm::ProgramsClick(int tag) {
    tesslane::ProgramsClick(state_.Settings, tag, *platform_.shell, *platform_.boxes);
}

void TMainForm::StartMailReader1Click() {
    OpenConfiguredProgram(state_.Settings.ProgramsMail, *platform_.shell, *platform_.boxes);
}

void TMainForm::RemoveIcon1Click() { HideNewMailIcon(); }

void TMainForm::TimerTimer() {
    if (state_.Settings.POPDissabled) {
        Item("MailNotifyEnabled1")->setChecked(false);
        timer_.stop();
        return;
    }
    // Ticks during a check, its new-mail dialog included, are not counted.
    if (state_.MailCheckInProgress) return;
    ++state_.MinutesSinceCheck;
    if (state_.MinutesSinceCheck != state_.Settings.POPInterval) return;
    state_.MinutesSinceCheck = 0;
    trayIcon_->SetIcon(imageList_[1]);
    StartMailCheck(false);
}

void TMainForm::SetCheckStatus(const QString& toolTip, int picture) {
    trayIcon_->SetToolTip(toolTip);
    trayIcon_->SetIcon(picture >= 0 && picture < static_cast<int>(imageList_.size())
                           ? imageList_[static_cast<std::size_t>(picture)]
                           : idleIcon_);
}

void TMainForm::SetCheckItemsEnabled(bool enabled) {
    Item("CheckMail1")->setEnabled(enabled);
    Item("Setup1")->setEnabled(enabled);
}

void TMainForm::NotifyNewMail(std::uint16_t count) {
    const TSettings& s = state_.Settings;
    // A missing file gives silence, as one that cannot be played does.
    if (s.POPSound && QFileInfo(QString::fromLocal8Bit(s.POPSoundPath)).isFile())
        platform_.sound->PlayFileAsync(s.POPSoundPath);
    if (s.POPNDialog)
        platform_.boxes->ShowMessage(QStringLiteral("You have new mail ! (%1)").arg(count));
    if (s.POPTrayIcon) newMailIcon_->SetActive(true);
}

void TMainForm::StopIntervalChecking() {
    state_.Settings.POPIntChecking = false;
    timer_.stop();
    Item("MailNotifyEnabled1")->setChecked(false);
}

void TMainForm::HideNewMailIcon() { newMailIcon_->SetActive(false); }

void TMainForm::OpenDaytimeListener() { daytime_->OpenDaytimeListener(); }

void TMainForm::OpenFingerListener() { finger_->OpenFingerListener(); }

void TMainForm::SetFingerChecked(bool checked) { Item("Enabled1")->setChecked(checked); }

bool TMainForm::MailNotifyChecked() const { return Item("MailNotifyEnabled1")->isChecked(); }

void TMainForm::SetMailNotifyChecked(bool checked) {
    Item("MailNotifyEnabled1")->setChecked(checked);
}

void TMainForm::SetTimerEnabled(bool enabled) {
    // A running timer keeps its rhythm; only switching it on starts it afresh.
    if (!enabled) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        timer_.start();
    }
}

void TMainForm::SetProgramsIconShown(bool shown) { programsTrayIcon_->SetActive(shown); }

void TMainForm::SaveToStore() { SaveSettings(state_.Settings, state_.LoginName, Store()); }
void TMainForm::SetSendControlsEnabled(bool enabled) {
    if (windows_.sendMail != nullptr) windows_.sendMail->SetSendControlsEnabled(enabled);
}

void TMainForm::CloseSendMailWindow() {
    if (windows_.sendMail != nullptr) windows_.sendMail->hide();
}

void TMainForm::SetProgressText(const QString& text) {
    if (windows_.sending != nullptr) windows_.sending->TextProgress()->setText(text);
}

void TMainForm::SetProgressPosition(int position) {
    if (windows_.sending != nullptr) windows_.sending->ProgressBar()->setValue(position);
}

void TMainForm::ShowProgressWindow() {
    if (windows_.sending == nullptr) return;
    windows_.sending->show();
    windows_.sending->raise();
}

void TMainForm::CloseProgressWindow() {
    if (windows_.sending != nullptr) windows_.sending->hide();
}

}  // namespace tesslane
