#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <utility>

#include "client/ReplyLimits.h"
#include "mail/MailCheckHost.h"
#include "mail/SendMailWindows.h"
#include "platform/MessageBoxes.h"
#include "platform/PlatformServices.h"
#include "platform/TrustStore.h"
#include "services/LogModel.h"
#include "services/QueryTable.h"
#include "settings/ProgramState.h"
#include "settings/SettingsStore.h"
#include "shell/Desktop.h"
#include "shell/Guarded.h"
#include "shell/Ports.h"
#include "shell/SetupHost.h"

namespace tesslane {

class TComputerInfo;
class TSockets;
class TFingerService;
class TDaytimeService;
class TMailCheck;
class TImapCheck;
class TImapIdle;
class TMailSend;
class TKeyringPasswords;
class TFingerQuery;

// The running program without its windows: the program-wide state, the five socket components,
// the finger, daytime, POP3 and SMTP services, the minute timer and its schedule, the log and the
// query table, the finger client's query, and what the start-up sequence and the tray commands
// decide. It reaches the desktop through IDesktop and the platform's seams only.
class TProgramCore : public QObject,
                     public IMailCheckHost,
                     public ISetupHost,
                     public ISendMailWindows {
    Q_OBJECT
  public:
    // The mail check and send wait for each reply within `replyLimits`.
    explicit TProgramCore(const TPlatformServices& platform, TPorts ports = {},
                          TReplyLimits replyLimits = {});
    ~TProgramCore() override;

    // The desktop the core shows itself on; until one is attached (and after it is detached with
    // nullptr), nothing is shown.
    void AttachDesktop(IDesktop* desktop);

    // The start-up sequence; runs once.
    void FormCreate();

    // The tray commands that decide something; the windows' own commands are the main window's.
    void Exit1Click();
    void CheckMail1Click();
    void MailNotifyEnabled1Click();
    void Enabled1Click();
    void ProgramsClick(int tag);
    void StartMailReader1Click();
    void RemoveIcon1Click();
    void TimerTimer();

    // The end of the desktop session: may it end.
    bool QueryEndSession();
    // The desktop session ends: connections kept open are closed cleanly.
    void EndSession();
    // Ends the program when its event loop next runs (or at once, if it runs already).
    void RequestTermination();

    // Runs an event handler, its errors shown in a box.
    template <typename Handler>
    void Guarded(Handler&& handler) {
        RunGuarded(*platform_.boxes, std::forward<Handler>(handler));
    }

    TProgramState& State() { return state_; }
    const TPlatformServices& Platform() const { return platform_; }
    const TPorts& Ports() const { return ports_; }
    const TComputerInfo& ComputerInfo() const { return *computerInfo_; }
    QTimer& Timer() { return timer_; }
    TLogModel& Log() { return log_; }
    TQueryTable& Table() { return table_; }
    TSockets& Sockets() { return *fingerSockets_; }
    TSockets& Sockets1() { return *daytimeSockets_; }
    TFingerService& FingerService() { return *finger_; }
    TDaytimeService& DaytimeService() { return *daytime_; }
    TSockets& POP3Socket() { return *pop3Socket_; }
    TMailCheck& MailCheck() { return *mailCheck_; }
    TSockets& IMAPSocket() { return *imapSocket_; }
    TImapCheck& ImapCheck() { return *imapCheck_; }
    // The IMAP connection kept waiting for news, on a socket component of its own.
    TSockets& IMAPIdleSocket() { return *imapIdleSocket_; }
    TImapIdle& ImapIdle() { return *imapIdle_; }
    TSockets& SMTPSocket() { return *smtpSocket_; }
    TMailSend& MailSend() { return *mailSend_; }
    TKeyringPasswords& KeyringPasswords() { return *keyring_; }
    // The finger client's socket component and its query, which the finger client window shows.
    TSockets& FingerClientSocket() { return *fingerClientSocket_; }
    TFingerQuery& FingerQuery() { return *fingerQuery_; }

    void AppendLogLine(const QByteArray& text) override;
    void AddQueryRow(const QByteArray& from, const QByteArray& time,
                     const QByteArray& askedFor) override;
    void ShowMessage(const QString& text) override;

  signals:
    // Termination has been requested; the program ends when its event loop next runs.
    void TerminationRequested();

  private:
    // What the services need of the program around them.
    void SetTrayToolTip(const QString& text) override;
    void Beep() override;
    void ProcessPendingEvents() override;
    QDateTime Now() const override;
    TMachineFacts Machine() const override;
    void SetCheckStatus(const QString& toolTip, int picture) override;
    void SetCheckItemsEnabled(bool enabled) override;
    void NotifyNewMail(std::uint16_t count) override;
    void StopIntervalChecking() override;
    void HideNewMailIcon() override;

    // What a send changes in the two mail windows.
    void SetSendControlsEnabled(bool enabled) override;
    void CloseSendMailWindow() override;
    void SetProgressText(const QString& text) override;
    void SetProgressPosition(int position) override;
    void ShowProgressWindow() override;
    void CloseProgressWindow() override;

    // What the setup dialog's OK switches.
    void OpenDaytimeListener() override;
    void CloseDaytimeListener() override;
    void OpenFingerListener() override;
    void CloseFingerListener() override;
    void SetFingerChecked(bool checked) override;
    void SetMailNotifyChecked(bool checked) override;
    void SetTimerEnabled(bool enabled) override;
    void SetProgramsIconShown(bool shown) override;
    void SaveToStore() override;

    // The two facts the main menu shows by check marks: set in the state, then shown.
    void SetFingerListening(bool listening);
    void SetMailNotifyEnabled(bool enabled);

    // The steps of the start-up sequence.
    void SettleLoginName();
    // The mail schedule and the programs icon, which follow once the passwords are known.
    void FinishStart();
    void WarnIncompletePop();
    void StartFingerService();
    void StartDaytimeService();
    bool StartMailSchedule();
    void StartMailCheck(bool lockMenuItems);
    // `leaving`: the program ends after this save, so no keyring step can follow it.
    TSettingsStore Store(bool leaving = false);
    // The save a keyring step calls for.
    void SaveForKeyring();
    IDesktop& Desktop() const;

    TProgramState state_;
    TPlatformServices platform_;
    TPorts ports_;
    IDesktop* desktop_ = nullptr;
    std::unique_ptr<IDesktop> noDesktop_;
    TLogModel log_;
    TQueryTable table_;
    TComputerInfo* computerInfo_ = nullptr;
    // Shared by the mail components' TLS sessions; before them, so it outlives them.
    TTrustStore trustStore_;
    std::unique_ptr<TSockets> fingerSockets_;
    std::unique_ptr<TSockets> daytimeSockets_;
    std::unique_ptr<TFingerService> finger_;
    std::unique_ptr<TDaytimeService> daytime_;
    std::unique_ptr<TSockets> pop3Socket_;
    std::unique_ptr<TMailCheck> mailCheck_;
    std::unique_ptr<TSockets> imapSocket_;
    std::unique_ptr<TImapCheck> imapCheck_;
    std::unique_ptr<TSockets> imapIdleSocket_;
    std::unique_ptr<TImapIdle> imapIdle_;
    std::unique_ptr<TSockets> smtpSocket_;
    std::unique_ptr<TMailSend> mailSend_;
    std::unique_ptr<TKeyringPasswords> keyring_;
    std::unique_ptr<TSockets> fingerClientSocket_;
    std::unique_ptr<TFingerQuery> fingerQuery_;
    QTimer timer_;
    // The save of an earlier "E&xit" failed: the next one ends the program whatever the save does.
    bool exitSaveFailed_ = false;
};

}  // namespace tesslane
