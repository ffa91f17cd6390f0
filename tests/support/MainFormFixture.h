#pragma once

#include <QTemporaryDir>
#include <memory>

#include "fingerclient/ui/FingerForm.h"
#include "mail/ui/SendMailDialog.h"
#include "mail/ui/SendingMailDlg.h"
#include "client/ReplyLimits.h"
#include "platform/DataProtection.h"
#include "platform/PlatformServices.h"
#include "platform/StorePaths.h"
#include "services/ui/StatDialog.h"
#include "settings/ProgramState.h"
#include "settings/ui/AskLogin.h"
#include "shell/ProgramCore.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/Program.h"
#include "shell/ui/SetupDialog.h"
#include "support/FakeNotificationArea.h"
#include "support/FakeKeyring.h"
#include "support/Fakes.h"

namespace tesslane::test {

// A whole program as main() builds it, with fakes for the desktop and its files in a temporary
// folder. Create() builds the core and the main window (the others are built when first
// wanted); Start() runs the start-up sequence.
class TMainFormFixture : public TProgram {
  public:
    TMainFormFixture() : paths(TStorePaths::InFolder(dir.path())), protection(paths.keyFile) {}

    void Create(TPorts ports = {0, 0, 0, 0}, TReplyLimits replyLimits = {}) {
        platform = {&boxes,      &shell, &clock,         &sound, &system,
                    &protection, paths,  &notifications, &area, keyringInUse};
        Build(platform, ports, replyLimits);
    }
    void Start(TPorts ports = {0, 0, 0, 0}, TReplyLimits replyLimits = {}) {
        Create(ports, replyLimits);
        TProgram::Start();
    }
    ~TMainFormFixture() { Destroy(); }

    QTemporaryDir dir;
    TStorePaths paths;
    TDataProtection protection;
    TFakeMessageBoxes boxes;
    TFakeShell shell;
    TFakeClock clock;
    TFakeSound sound;
    TFakeNotifications notifications;
    TFakeKeyring keyring;
    // A test with a real keyring puts it here before Create().
    IKeyring* keyringInUse = &keyring;
    TFakeSystemFacts system;
    TFakeNotificationArea area;
    TPlatformServices platform;
};

}  // namespace tesslane::test
