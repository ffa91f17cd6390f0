#pragma once

#include <QByteArrayList>
#include <QTemporaryDir>
#include <memory>

#include "client/ReplyLimits.h"
#include "platform/DataProtection.h"
#include "platform/PlatformServices.h"
#include "platform/StorePaths.h"
#include "settings/ProgramState.h"
#include "shell/ProgramCore.h"
#include "support/FakeDesktop.h"
#include "support/FakeKeyring.h"
#include "support/Fakes.h"

namespace tesslane::test {

// The program without windows: its core on a fake desktop, with fakes for the platform and its
// files in a temporary folder. Create() builds the core; Start() runs the start-up sequence.
class TCoreFixture {
  public:
    TCoreFixture() : paths(TStorePaths::InFolder(dir.path())), protection(paths.keyFile) {}

    void Create(TPorts ports = {0, 0, 0, 0}, TReplyLimits replyLimits = {}) {
        platform = {&boxes,      &shell, &clock,         &sound,  &system,
                    &protection, paths,  &notifications, nullptr, &keyring};
        core = std::make_unique<TProgramCore>(platform, ports, replyLimits);
        state = &core->State();
        core->AttachDesktop(&desktop);
    }
    void Start(TPorts ports = {0, 0, 0, 0}, TReplyLimits replyLimits = {}) {
        Create(ports, replyLimits);
        core->FormCreate();
    }
    ~TCoreFixture() {
        state = nullptr;
        core.reset();
    }

    // Interval checking switched on in the core's state, its check mark shown, as after a click
    // on "Mail &Notify Enabled" (the setting and the timer are the test's).
    void MailNotifyOn() {
        state->MailNotifyEnabled = true;
        desktop.mailNotifyChecked = true;
    }

    // The log's lines without their line ends.
    QByteArrayList LogLines() const {
        QByteArrayList lines = core->Log().Text().split('\n');
        for (QByteArray& l : lines) l.chop(l.endsWith('\r') ? 1 : 0);
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return lines;
    }

    QTemporaryDir dir;
    TStorePaths paths;
    TDataProtection protection;
    TFakeMessageBoxes boxes;
    TFakeShell shell;
    TFakeClock clock;
    TFakeSound sound;
    TFakeNotifications notifications;
    TFakeKeyring keyring;
    TFakeSystemFacts system;
    TFakeDesktop desktop;
    TPlatformServices platform;
    std::unique_ptr<TProgramCore> core;
    TProgramState* state = nullptr;  // the core's
};

}  // namespace tesslane::test
