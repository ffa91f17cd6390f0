#pragma once

#include <QByteArray>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "mail/MailCheckHost.h"
#include "mail/SendMailWindows.h"
#include "platform/PlatformServices.h"
#include "settings/SettingsStore.h"
#include "shell/SetupHost.h"
#include "shell/ui/TrayMenus.h"

class QAction;

namespace tesslane {

struct TProgramState;
class TTrayIcon;
class TComputerInfo;
class TStatDialog;
class TFingerForm;
class TSetupDialog;
class TSendMailDialog;
class TGetLogin;
class TSendingMailDlg;
class TSockets;
class TFingerService;
class TDaytimeService;
class TMailCheck;
class TMailSend;

// The ports of the services. The program always uses the standard ones; tests pass 0 (any free
// port) so they never need the privileged ones.
struct TPorts {
    std::uint16_t finger = 79;
    std::uint16_t daytime = 13;
    std::uint16_t pop3 = 110;
    std::uint16_t smtp = 25;
};

// The other windows, created after the main window and before its start-up sequence runs.
struct TWindows {
    TStatDialog* stat = nullptr;
    TFingerForm* finger = nullptr;
    TSetupDialog* setup = nullptr;
    TSendMailDialog* sendMail = nullptr;
    TGetLogin* getLogin = nullptr;
    TSendingMailDlg* sending = nullptr;
};

// The hidden main window: it hosts the tray icons, their menus, the minute timer and the
// service components, and routes their events to the services. It is never shown.
class TMainForm : public QWidget,
                  public IMailCheckHost,
                  public ISetupHost,
                  public ISendMailWindows {
    Q_OBJECT
  public:
    TMainForm(TProgramState& state, const TPlatformServices& platform, TPorts ports = {});
    ~TMainForm() override;

    void AttachWindows(const TWindows& windows) { windows_ = windows; }
    // The start-up sequence; runs once, after every window exists.
    void FormCreate();

    TTrayIcon* TrayIcon() const { return trayIcon_; }
    TTrayIcon* NewMailIcon() const { return newMailIcon_; }
    TTrayIcon* ProgramsTrayIcon() const { return programsTrayIcon_; }
    const TTrayMenus& Menus() const { return menus_; }
    QAction* Item(const char* name) const;
    QTimer& Timer() { return timer_; }
    const TComputerInfo& ComputerInfo() const { return *computerInfo_; }
    const TPorts& Ports() const { return ports_; }
    TSockets& Sockets() { return *sockets_; }
    TSockets& Sockets1() { return *sockets1_; }
    TFingerService& FingerService() { return *finger_; }
    TSockets& POP3Socket() { return *pop3Socket_; }
    TMailCheck& MailCheck() { return *mailCheck_; }
    TSockets& SMTPSocket() { return *smtpSocket_; }
    TMailSend& MailSend() { return *mailSend_; }

    // The end of the desktop session.
    bool QueryEndSession();
    void EndSession();

    void Exit1Click();
    void Setup1Click();
    void TrayIconDblClick() { Setup1Click(); }
    void Statistics1Click();
    void Finger1Click();
    void CheckMail1Click();
    void SendEMail1Click();
    void MailNotifyEnabled1Click();
    void Enabled1Click();
    void About1Click();
    void ProgramsClick(int tag);
    void StartMailReader1Click();
    void RemoveIcon1Click();
    void NewMailIconDblClick() { RemoveIcon1Click(); }
    void TimerTimer();

    void AppendLogLine(const QByteArray& text) override;

  signals:
    // Termination has been requested; the program ends when its event loop next runs.
    void TerminationRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void AddQueryRow(const QByteArray& from, const QByteArray& time,
                     const QByteArray& askedFor) override;
    void SetTrayToolTip(const QString& text) override;
    void ShowMessage(const QString& text) override;
    void Beep() override;
    void ProcessPendingEvents() override;
    QDateTime Now() const override;
    TMachineFacts Machine() const override;
    void SetCheckStatus(const QString& toolTip, int picture) override;
    void SetCheckItemsEnabled(bool enabled) override;
    void NotifyNewMail(std::uint16_t count) override;
    void StopIntervalChecking() override;
    void HideNewMailIcon() override;
    void SetSendControlsEnabled(bool enabled) override;
    void CloseSendMailWindow() override;
    void SetProgressText(const QString& text) override;
    void SetProgressPosition(int position) override;
    void ShowProgressWindow() override;
    void CloseProgressWindow() override;

    // What the setup dialog's OK switches.
    void OpenDaytimeListener() override;
    void OpenFingerListener() override;
    void SetFingerChecked(bool checked) override;
    bool MailNotifyChecked() const override;
    void SetMailNotifyChecked(bool checked) override;
    void SetTimerEnabled(bool enabled) override;
    void SetProgramsIconShown(bool shown) override;
    void SaveToStore() override;

    void RequestTermination();
    void SettleLoginName();
    void WarnIncompletePop();
    void StartFingerService();
    void StartDaytimeService();
    bool StartMailSchedule();
    void StartMailCheck(bool lockMenuItems);
    TSettingsStore Store();
    void CloseFingerListener() override;
    void CloseDaytimeListener() override;
    void ConnectMenus();
    template <typename Handler>
    void Guarded(Handler&& handler);

    TProgramState& state_;
    TPlatformServices platform_;
    TPorts ports_;
    TWindows windows_;
    TTrayMenus menus_;
    TTrayIcon* trayIcon_ = nullptr;
    TTrayIcon* newMailIcon_ = nullptr;
    TTrayIcon* programsTrayIcon_ = nullptr;
    TComputerInfo* computerInfo_ = nullptr;
    std::unique_ptr<TSockets> sockets_;
    std::unique_ptr<TSockets> sockets1_;
    std::unique_ptr<TFingerService> finger_;
    std::unique_ptr<TDaytimeService> daytime_;
    std::unique_ptr<TSockets> pop3Socket_;
    std::unique_ptr<TMailCheck> mailCheck_;
    std::unique_ptr<TSockets> smtpSocket_;
    std::unique_ptr<TMailSend> mailSend_;
    QTimer timer_;
    std::array<QIcon, 3> imageList_;
    QIcon idleIcon_;
    // The save of an earlier "E&xit" failed: the next one ends the program whatever the save does.
    bool exitSaveFailed_ = false;
};

}  // namespace tesslane
