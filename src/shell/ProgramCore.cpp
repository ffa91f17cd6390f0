#include "shell/ProgramCore.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "fingerclient/FingerQuery.h"
#include "mail/ImapCheck.h"
#include "mail/ImapIdle.h"
#include "mail/MailCheck.h"
#include "mail/MailSend.h"
#include "mail/MailWindows.h"
#include "platform/Clock.h"
#include "platform/Notifications.h"
#include "platform/Sockets.h"
#include "platform/Sound.h"
#include "services/DaytimeService.h"
#include "services/FingerService.h"
#include "settings/ComputerInfo.h"
#include "settings/KeyringPasswords.h"

namespace tesslane {

namespace {

// A check's pictures go to the desktop as the check names them.
static_assert(IDesktop::kIdlePicture == IMailCheckHost::kIdlePicture);

// The desktop before one is attached: nothing to show.
class TNoDesktop final : public IDesktop {
  public:
    void SetTrayPicture(int /*picture*/) override {}
    void SetTrayToolTip(const QString& /*text*/) override {}
    void SetNewMailIconShown(bool /*shown*/) override {}
    void SetProgramsIconShown(bool /*shown*/) override {}
    void SetFingerChecked(bool /*checked*/) override {}
    void SetMailNotifyChecked(bool /*checked*/) override {}
    void SetCheckItemsEnabled(bool /*enabled*/) override {}
    bool AskLoginName(QByteArray& /*name*/) override { return false; }
    IMailEditor* MailEditor() override { return nullptr; }
    IMailProgress* MailProgress() override { return nullptr; }
};

std::unique_ptr<TSockets> NewSockets(const char* name, std::uint16_t port) {
    auto sockets = std::make_unique<TSockets>();
    sockets->setObjectName(QLatin1String(name));
    sockets->SetPort(QString::number(port));
    sockets->SetMaximumReceiveLength(8192);
    return sockets;
}

}  // namespace

TProgramCore::TProgramCore(const TPlatformServices& platform, TPorts ports,
                           TReplyLimits replyLimits)
    : platform_(platform), ports_(ports), noDesktop_(std::make_unique<TNoDesktop>()) {
    computerInfo_ = new TComputerInfo(*platform_.system, this);  // owned by the core

    fingerSockets_ = NewSockets("Sockets", ports_.finger);
    daytimeSockets_ = NewSockets("Sockets1", ports_.daytime);
    finger_ = std::make_unique<TFingerService>(state_, *this, *fingerSockets_);
    daytime_ = std::make_unique<TDaytimeService>(*this, *daytimeSockets_);
    pop3Socket_ = NewSockets("POP3Socket", ports_.pop3);
    pop3Socket_->UseTrustStore(&trustStore_);
    mailCheck_ = std::make_unique<TMailCheck>(state_, *this, *pop3Socket_, replyLimits);
    imapSocket_ = NewSockets("IMAPSocket", ports_.imap);
    imapSocket_->UseTrustStore(&trustStore_);
    imapCheck_ = std::make_unique<TImapCheck>(state_, *this, *imapSocket_, replyLimits);
    imapIdleSocket_ = NewSockets("IMAPIdleSocket", ports_.imap);
    imapIdleSocket_->UseTrustStore(&trustStore_);
    imapIdle_ = std::make_unique<TImapIdle>(state_, *this, *imapIdleSocket_, replyLimits);
    // A check that found IDLE offered leaves a connection waiting for news.
    connect(imapCheck_.get(), &TImapCheck::Checked, this, [this](bool idleOffered) {
        if (idleOffered && TImapIdle::Wanted(state_)) imapIdle_->Start();
    });
    // While news comes by itself the minute timer need not wake the program; down, the schedule
    // runs as it does without IDLE.
    connect(imapIdle_.get(), &TImapIdle::UpChanged, this, [this](bool up) {
        if (up) {
            timer_.stop();
        } else if (state_.MailNotifyEnabled && !state_.Settings.POPDissabled) {
            timer_.start();
        }
    });
    smtpSocket_ = NewSockets("SMTPSocket", ports_.smtp);
    smtpSocket_->UseTrustStore(&trustStore_);
    mailSend_ = std::make_unique<TMailSend>(state_, *this, *this, *smtpSocket_, replyLimits);
    keyring_ = std::make_unique<TKeyringPasswords>(
        platform_.keyring, state_.Settings, state_.LoginName,
        TKeyringPasswords::THost{[this](const QByteArray& line) { AppendLogLine(line); },
                                 [this] { SaveForKeyring(); }});
    // The finger client asks other hosts, always on the finger port, through a component of its
    // own (named Sockets, as the finger service's is).
    fingerClientSocket_ = NewSockets("Sockets", 79);
    fingerQuery_ =
        std::make_unique<TFingerQuery>(state_, *fingerClientSocket_, *platform_.boxes,
                                       [this](const QByteArray& line) { AppendLogLine(line); });

    timer_.setObjectName(QStringLiteral("Timer"));
    timer_.setInterval(60000);
    connect(&timer_, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });
    timer_.start();
}

// Defined here, where the service and socket types are complete: the header only forward-declares
// them, and unique_ptr needs the full type to delete.
TProgramCore::~TProgramCore() = default;

// The pointer is not owned, so the desktop must be detached with nullptr before it is destroyed.
void TProgramCore::AttachDesktop(IDesktop* desktop) { desktop_ = desktop; }

IDesktop& TProgramCore::Desktop() const { return desktop_ != nullptr ? *desktop_ : *noDesktop_; }

TSettingsStore TProgramCore::Store(bool leaving) {
    return {platform_.paths.hiveFile, platform_.protection,
            [this](const QByteArray& line) { AppendLogLine(line); }, keyring_->PopWrite(leaving),
            keyring_->SmtpWrite(leaving)};
}

void TProgramCore::RequestTermination() {
    // Set before the signal, so a directly connected slot already sees the flag.
    state_.TerminationRequested = true;
    emit TerminationRequested();
}

void TProgramCore::AppendLogLine(const QByteArray& text) { log_.Append(text); }

void TProgramCore::AddQueryRow(const QByteArray& from, const QByteArray& time,
                               const QByteArray& askedFor) {
    if (table_.AddQueryRow(from, time, askedFor))
        AppendLogLine("Query table full: the oldest queries are removed.");
}

void TProgramCore::ShowMessage(const QString& text) { platform_.boxes->ShowMessage(text); }

void TProgramCore::SetTrayToolTip(const QString& text) { Desktop().SetTrayToolTip(text); }

void TProgramCore::Beep() { platform_.sound->Beep(); }

// Timer ticks and clicks can run inside this call, so state may have changed when it returns. The
// MailCheckInProgress tests in TimerTimer and CheckMail1Click keep such an event from starting a
// second check.
void TProgramCore::ProcessPendingEvents() { QCoreApplication::processEvents(); }

QDateTime TProgramCore::Now() const { return platform_.clock->Now(); }

TMachineFacts TProgramCore::Machine() const {
    const TComputerInfo& info = *computerInfo_;
    return {info.PlatformString(), info.OsVersionHi(), info.OsVersionLo(), info.BuildVersion(),
            info.ComputerName()};
}

void TProgramCore::SetCheckStatus(const QString& toolTip, int picture) {
    Desktop().SetTrayToolTip(toolTip);
    Desktop().SetTrayPicture(picture);
}

void TProgramCore::SetCheckItemsEnabled(bool enabled) { Desktop().SetCheckItemsEnabled(enabled); }

void TProgramCore::NotifyNewMail(std::uint16_t count) {
    const TSettings& s = state_.Settings;
    // A missing file gives silence, as one that cannot be played does.
    if (s.POPSound && QFileInfo(QString::fromLocal8Bit(s.POPSoundPath)).isFile())
        platform_.sound->PlayFileAsync(s.POPSoundPath);
    // Before the box, which waits for the user: the notification does not.
    if (s.NotifyDesktop && platform_.notifications != nullptr) {
        platform_.notifications->Show({QStringLiteral("You have new mail ! (%1)").arg(count),
                                       QString::fromLocal8Bit(s.POPUser + '@' + s.POPServer),
                                       QStringLiteral("Start Mail Reader"),
                                       [this] { Guarded([this] { StartMailReader1Click(); }); }});
    }
    if (s.POPNDialog)
        platform_.boxes->ShowMessage(QStringLiteral("You have new mail ! (%1)").arg(count));
    if (s.POPTrayIcon) Desktop().SetNewMailIconShown(true);
}

void TProgramCore::StopIntervalChecking() {
    state_.Settings.POPIntChecking = false;
    timer_.stop();
    SetMailNotifyEnabled(false);
}

void TProgramCore::HideNewMailIcon() { Desktop().SetNewMailIconShown(false); }

void TProgramCore::SetSendControlsEnabled(bool enabled) {
    if (IMailEditor* editor = Desktop().MailEditor()) editor->SetSendControlsEnabled(enabled);
}

void TProgramCore::CloseSendMailWindow() {
    if (IMailEditor* editor = Desktop().MailEditor()) editor->CloseSendMailWindow();
}

void TProgramCore::SetProgressText(const QString& text) {
    if (IMailProgress* progress = Desktop().MailProgress()) progress->SetProgressText(text);
}

void TProgramCore::SetProgressPosition(int position) {
    if (IMailProgress* progress = Desktop().MailProgress()) progress->SetProgressPosition(position);
}

void TProgramCore::ShowProgressWindow() {
    if (IMailProgress* progress = Desktop().MailProgress()) progress->ShowProgressWindow();
}

void TProgramCore::CloseProgressWindow() {
    if (IMailProgress* progress = Desktop().MailProgress()) progress->CloseProgressWindow();
}

void TProgramCore::OpenDaytimeListener() { daytime_->OpenDaytimeListener(); }

void TProgramCore::CloseDaytimeListener() { daytime_->CloseDaytimeListener(); }

void TProgramCore::OpenFingerListener() { finger_->OpenFingerListener(); }

void TProgramCore::CloseFingerListener() { finger_->CloseFingerListener(); }

void TProgramCore::SetFingerChecked(bool checked) { Desktop().SetFingerChecked(checked); }

void TProgramCore::SetMailNotifyChecked(bool checked) { Desktop().SetMailNotifyChecked(checked); }

void TProgramCore::SetFingerListening(bool listening) {
    state_.FingerListening = listening;
    Desktop().SetFingerChecked(listening);
}

void TProgramCore::SetMailNotifyEnabled(bool enabled) {
    state_.MailNotifyEnabled = enabled;
    if (!enabled) imapIdle_->Close("Mail Notify is off");
    Desktop().SetMailNotifyChecked(enabled);
}

void TProgramCore::SetTimerEnabled(bool enabled) {
    // A running timer keeps its rhythm; only switching it on starts it afresh.
    if (!enabled) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        // Calling start() on a running QTimer begins the interval again: 40 seconds into a minute,
        // the next tick would come after 60 more seconds rather than 20.
        timer_.start();
    }
}

void TProgramCore::SetProgramsIconShown(bool shown) { Desktop().SetProgramsIconShown(shown); }

void TProgramCore::SaveToStore() {
    // The setup dialog's OK: a connection made for other settings watches what is no longer wanted.
    if (!state_.MailNotifyEnabled) {
        imapIdle_->Close("Mail Notify is off");
    } else if (!TImapIdle::Wanted(state_) || imapIdle_->MadeWithOtherSettings(state_.Settings)) {
        imapIdle_->Close("the mail settings changed");
    }
    SaveSettings(state_.Settings, state_.LoginName, Store());
    keyring_->Saved(true);
}

void TProgramCore::SaveForKeyring() {
    Guarded([this] {
        SaveSettings(state_.Settings, state_.LoginName, Store());
        keyring_->Saved(false);
    });
}

}  // namespace tesslane
