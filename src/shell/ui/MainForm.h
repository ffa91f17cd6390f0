#pragma once

#include <QByteArray>
#include <QIcon>
#include <QWidget>
#include <array>
#include <memory>

#include "shell/Desktop.h"
#include "shell/Ports.h"
#include "shell/ProgramCore.h"
#include "shell/ui/OnDemand.h"
#include "shell/ui/TrayMenus.h"

namespace tesslane {

class TTrayIcon;
class TTrayHost;
class TStatDialog;
class TFingerForm;
class TSetupDialog;
class TSendMailDialog;
class TGetLogin;
class TSendingMailDlg;

// The other windows, each built the first time it is wanted.
struct TWindows {
    TOnDemand<TStatDialog>* stat = nullptr;
    TOnDemand<TFingerForm>* finger = nullptr;
    TOnDemand<TSetupDialog>* setup = nullptr;
    TOnDemand<TSendMailDialog>* sendMail = nullptr;
    TOnDemand<TGetLogin>* getLogin = nullptr;
    TOnDemand<TSendingMailDlg>* sending = nullptr;
};

// The hidden main window: the tray icons, their menus, and the opening of the other windows. What
// a command decides is the program core's; this window shows the core on the desktop. It is
// never shown itself.
class TMainForm : public QWidget, public IDesktop {
    Q_OBJECT
  public:
    explicit TMainForm(TProgramCore& core);
    ~TMainForm() override;

    void AttachWindows(const TWindows& windows) { windows_ = windows; }
    // The start-up sequence; runs once.
    void FormCreate() { core_.FormCreate(); }

    TTrayIcon* TrayIcon() const { return trayIcon_; }
    TTrayIcon* NewMailIcon() const { return newMailIcon_; }
    TTrayIcon* ProgramsTrayIcon() const { return programsTrayIcon_; }
    TTrayHost& TrayHost() { return *trayHost_; }
    const TTrayMenus& Menus() const { return menus_; }

    // The end of the desktop session.
    bool QueryEndSession() { return core_.QueryEndSession(); }
    void EndSession();

    // The desktop of the program core.
    void SetTrayPicture(int picture) override;
    void SetTrayToolTip(const QString& text) override;
    void SetNewMailIconShown(bool shown) override;
    void SetProgramsIconShown(bool shown) override;
    void SetFingerChecked(bool checked) override;
    void SetMailNotifyChecked(bool checked) override;
    void SetCheckItemsEnabled(bool enabled) override;
    bool AskLoginName(QByteArray& name) override;
    IMailEditor* MailEditor() override;
    IMailProgress* MailProgress() override;

  signals:
    // Termination has been requested; the program ends when its event loop next runs.
    void TerminationRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // What the menu items and the icons' double clicks run.
    void Exit1Click();
    void Setup1Click();
    void TrayIconDblClick() { Setup1Click(); }
    void Statistics1Click();
    void Finger1Click();
    void CheckMail1Click() { core_.CheckMail1Click(); }
    void SendEMail1Click();
    void MailNotifyEnabled1Click() { core_.MailNotifyEnabled1Click(); }
    void Enabled1Click() { core_.Enabled1Click(); }
    void About1Click();
    void ProgramsClick(int tag) { core_.ProgramsClick(tag); }
    void StartMailReader1Click() { core_.StartMailReader1Click(); }
    void RemoveIcon1Click() { core_.RemoveIcon1Click(); }
    void NewMailIconDblClick() { RemoveIcon1Click(); }

    template <typename T>
    static T* Wanted(TOnDemand<T>* window) {
        return window != nullptr ? window->get() : nullptr;
    }
    void ConnectMenus();
    template <typename Handler>
    void Guarded(Handler&& handler) {
        core_.Guarded(std::forward<Handler>(handler));
    }

    TProgramCore& core_;
    TWindows windows_;
    TTrayMenus menus_;
    TTrayIcon* trayIcon_ = nullptr;
    TTrayIcon* newMailIcon_ = nullptr;
    TTrayIcon* programsTrayIcon_ = nullptr;
    std::unique_ptr<TTrayHost> trayHost_;
    std::array<QIcon, 3> imageList_;
    QIcon idleIcon_;
};

}  // namespace tesslane
