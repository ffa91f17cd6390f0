#include <QApplication>
#include <QFileSystemWatcher>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>

#include "client/ReplyLimits.h"
#include "mail/ImapIdle.h"
#include "platform/Clock.h"
#include "platform/DataProtection.h"
#include "platform/DescriptorLimit.h"
#include "platform/QtKeyring.h"
#include "platform/SessionEnd.h"
#include "platform/StorePaths.h"
#include "platform/SystemFacts.h"
#include "platform/ui/DesktopNotificationArea.h"
#include "platform/ui/DesktopNotifications.h"
#include "platform/ui/DesktopShell.h"
#include "platform/ui/DesktopSound.h"
#include "platform/ui/QtMessageBoxes.h"
#include "services/FingerService.h"
#include "settings/KeyringPasswords.h"
#include "settings/ProgramState.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/Program.h"
#include "shell/ui/TrayHost.h"

int main(int argc, char* argv[]) {
    using namespace tesslane;

    // Every connection costs a descriptor; the default soft limit is far below what the system
    // allows this process.
    RaiseDescriptorLimit();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tesslane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tesslane"));
    // A resident program: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    TQtMessageBoxes boxes;
    TDesktopShell shell;
    TSystemClock clock;
    TDesktopSound sound;
    TPosixSystemFacts system;
    const TStorePaths paths = TStorePaths::FromEnvironment();
    const TDataProtection protection(paths.keyFile);
    TDesktopNotifications notifications;
    TQtKeyring keyring;
    const std::unique_ptr<INotificationArea> area = WatchNotificationArea();
    const TPlatformServices platform{&boxes,      &shell, &clock,         &sound,     &system,
                                     &protection, paths,  &notifications, area.get(), &keyring};

    TReplyLimits replyLimits;
#ifdef TESSLANE_TEST_HOOKS
    // The password command scenarios bound every wait of a check and a send, the command's own
    // included, to meet a command that hangs within moments.
    if (const int ms = qEnvironmentVariableIntValue("TESSLANE_MAIL_LIMIT_MS"); ms > 0)
        replyLimits = TReplyLimits::AtMost(ms);
#endif
    TProgram program;
    program.Build(platform, TPorts{}, replyLimits);
    TMainForm& mainForm = *program.mainForm;
#ifdef TESSLANE_TEST_HOOKS
    // For the benchmarks only: every window is built and gets its native window at once, so
    // resident memory can be measured with all of them in place.
    if (qEnvironmentVariableIsSet("TESSLANE_BENCH_CREATE_WINDOWS")) {
        for (QWidget* window : program.Windows()) window->winId();
    }
    // For the benchmarks only: each write to this file is a "&Check Mail..." of the running
    // program (none while a check runs), so a resident program's checks can be timed.
    if (const QString path = qEnvironmentVariable("TESSLANE_BENCH_CHECK_FILE"); !path.isEmpty()) {
        auto* trigger = new QFileSystemWatcher({path}, &mainForm);
        QObject::connect(trigger, &QFileSystemWatcher::fileChanged, &mainForm, [&program] {
            if (!program.state->MailCheckInProgress) program.core->CheckMail1Click();
        });
    }
#endif

    TSessionEnd sessionEnd;
    // The end of the session ends the program at once, from any box that may be open.
    QObject::connect(&sessionEnd, &TSessionEnd::EndSession, &mainForm, [&mainForm, &program] {
        mainForm.EndSession();
        QCoreApplication::exit(program.state->ExitStatus);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainForm,
                     [&mainForm](QSessionManager& manager) {
                         if (manager.allowsInteraction()) {
                             mainForm.QueryEndSession();
                             manager.release();
                         }
                     });

#ifdef TESSLANE_TEST_HOOKS
    // Soak tests shorten the finger service's wait for a query; the program never sets this.
    if (const int ms = qEnvironmentVariableIntValue("TESSLANE_FINGER_QUERY_TIMEOUT_MS"); ms > 0)
        program.core->FingerService().SetQueryTimeout(ms);
    // The scenarios without a notification area shorten the wait before the program's window.
    if (const int ms = qEnvironmentVariableIntValue("TESSLANE_NO_AREA_WAIT_MS"); ms > 0)
        mainForm.TrayHost().SetNoAreaWait(std::chrono::milliseconds(ms));
    // The IDLE scenarios and benchmarks shorten the IDLE's renewal and the wait before a next
    // try after a failure (which doubles up to 30 times the first).
    {
        TImapIdle::TTimes times;
        if (const int ms = qEnvironmentVariableIntValue("TESSLANE_IMAP_IDLE_RENEW_MS"); ms > 0)
            times.renewMs = ms;
        if (const int ms = qEnvironmentVariableIntValue("TESSLANE_IMAP_IDLE_RETRY_MS"); ms > 0) {
            times.firstRetryMs = ms;
            times.lastRetryMs = 30 * ms;
        }
        program.core->ImapIdle().SetTimes(times);
    }
    // The keyring scenarios shorten the wait for an unlock, and pause between the two steps of a
    // move, saying so on standard error, to end the program there.
    if (const int ms = qEnvironmentVariableIntValue("TESSLANE_KEYRING_LIMIT_MS"); ms > 0)
        program.core->KeyringPasswords().SetLimit(ms);
    if (const int ms = qEnvironmentVariableIntValue("TESSLANE_KEYRING_STEP_PAUSE_MS"); ms > 0) {
        program.core->KeyringPasswords().SetStepPause(ms, [](const QByteArray& step) {
            fprintf(stderr, "keyring step: %s\n", step.constData());
            fflush(stderr);
        });
    }
#endif

    program.Start();

    // A termination requested during start-up takes effect when the event loop first runs.
    bool loopRunning = false;
    QObject::connect(&mainForm, &TMainForm::TerminationRequested, &app, [&program, &loopRunning] {
        if (loopRunning) QCoreApplication::exit(program.state->ExitStatus);
    });
    QTimer::singleShot(0, &app, [&program, &loopRunning] {
        loopRunning = true;
        if (program.state->TerminationRequested) QCoreApplication::exit(program.state->ExitStatus);
    });
    return QApplication::exec();
}
