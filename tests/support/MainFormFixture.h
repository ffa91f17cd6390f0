#pragma once

#include <QTemporaryDir>
#include <memory>

#include "fingerclient/ui/FingerForm.h"
#include "mail/ui/SendMailDialog.h"
#include "mail/ui/SendingMailDlg.h"
#include "platform/DataProtection.h"
#include "platform/PlatformServices.h"
#include "platform/StorePaths.h"
#include "services/ui/StatDialog.h"
#include "settings/ProgramState.h"
#include "settings/ui/AskLogin.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/SetupDialog.h"
#include "support/Fakes.h"

namespace tesslane::test {

// A whole program as main() builds it, with fakes for the desktop and its files in a temporary
// folder. Create() builds the windows in their order; Start() runs the start-up sequence.
class TMainFormFixture {
  public:
    TMainFormFixture() : paths(TStorePaths::InFolder(dir.path())), protection(paths.keyFile) {}

    void Create(TPorts ports = {0, 0, 0, 0}) {
        platform = {&boxes, &shell, &clock, &sound, &system, &protection, paths};
        state = std::make_unique<TProgramState>();
        mainForm = std::make_unique<TMainForm>(*state, platform, ports);
        stat = std::make_unique<TStatDialog>();
        finger = std::make_unique<TFingerForm>();
        setup = std::make_unique<TSetupDialog>();
        sendMail = std::make_unique<TSendMailDialog>();
        getLogin = std::make_unique<TGetLogin>();
        sending = std::make_unique<TSendingMailDlg>();
        mainForm->AttachWindows(
            {stat.get(), finger.get(), setup.get(), sendMail.get(), getLogin.get(), sending.get()});
    }
    void Start(TPorts ports = {0, 0, 0, 0}) {
        Create(ports);
        mainForm->FormCreate();
    }
    // Ends the run as the program does, windows first.
    void Destroy() {
        sending.reset();
        getLogin.reset();
        sendMail.reset();
        setup.reset();
        finger.reset();
        stat.reset();
        mainForm.reset();
        state.reset();
    }
    ~TMainFormFixture() { Destroy(); }

    QTemporaryDir dir;
    TStorePaths paths;
    TDataProtection protection;
    TFakeMessageBoxes boxes;
    TFakeShell shell;
    TFakeClock clock;
    TFakeSound sound;
    TFakeSystemFacts system;
    TPlatformServices platform;
    std::unique_ptr<TProgramState> state;
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TStatDialog> stat;
    std::unique_ptr<TFingerForm> finger;
    std::unique_ptr<TSetupDialog> setup;
    std::unique_ptr<TSendMailDialog> sendMail;
    std::unique_ptr<TGetLogin> getLogin;
    std::unique_ptr<TSendingMailDlg> sending;
};

}  // namespace tesslane::test
