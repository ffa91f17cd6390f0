#include "platform/PasswordCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/ProcessGroupEnd.h"
#include "platform/SocketFd.h"
#include "platform/SocketNotifier.h"

// The C library's header of this one lacks the C++ guard.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace tesslane {

namespace {

// One output of the command: read as it comes, its first bytes kept.
struct TCommandOutput {
    TSocketFd fd;
    TNotifierPtr watch;
    QByteArray kept;

    enum class TRead { Got, Empty, Ended };

    TRead ReadPiece() {
        std::array<char, 16 * 1024> buffer;
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n > 0) {
            const qsizetype room = TPasswordCommand::kMaxKeptOutput - kept.size();
            kept.append(buffer.data(), std::min(room, static_cast<qsizetype>(n)));
            return TRead::Got;
        }
        if (n < 0 && errno == EINTR) return TRead::Got;
        if (n < 0 && errno == EAGAIN) return TRead::Empty;
        return TRead::Ended;
    }

    // Reads what is there now and is still to be kept: all the shell wrote before it exited. A
    // child it left behind may keep the pipe open and go on writing, so the end is not awaited.
    void Drain() {
        while (fd.Valid() && kept.size() < TPasswordCommand::kMaxKeptOutput &&
               ReadPiece() == TRead::Got) {
        }
    }

    void Watch(QObject* context) {
        watch = MakeNotifier(fd.Get(), QSocketNotifier::Read, context);
        QObject::connect(watch.get(), &QSocketNotifier::activated, context, [this] {
            if (ReadPiece() != TRead::Ended) return;
            watch.reset();
            fd.Reset();
        });
    }
};

// The first line of an output, without its line end (LF or CR LF).
QByteArray FirstLine(const QByteArray& text) {
    const qsizetype end = text.indexOf('\n');
    QByteArray line = end < 0 ? text : text.first(end);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Starts /bin/sh -c `commandLine` in a process group of its own, with /dev/null as input, the
// two pipes as its outputs and nothing else of the program's open; returns 0 or the error.
int Spawn(const QByteArray& commandLine, int outputEnd, int errorEnd, pid_t* leader) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
    if (const int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorEnd, STDERR_FILENO);
    // The program's sockets and files are none of the command's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Signals the program handles or ignores (the end of the session, SIGPIPE) take their
    // default course in the command, and none is blocked there.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The group exists before the shell runs: posix_spawn returns once the shell is executing.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes,
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    QByteArray line = commandLine;
    char name[] = "sh";  // what the shell calls itself in its messages
    char option[] = "-c";
    char* arguments[] = {name, option, line.data(), nullptr};
    const int error = posix_spawn(leader, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// A pipe whose read end the program watches without blocking.
int OpenPipe(TSocketFd& readEnd, TSocketFd& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    readEnd = TSocketFd(ends[0]);
    writeEnd = TSocketFd(ends[1]);
    const int flags = ::fcntl(readEnd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(readEnd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
}

}  // namespace

struct TPasswordCommand::TRun {
    pid_t leader = -1;
    TSocketFd exitFd;  // the shell's pidfd: readable once it has exited
    TNotifierPtr exitWatch;
    TCommandOutput output;
    TCommandOutput errors;
    QTimer limit;
};

TPasswordCommand::TPasswordCommand(QObject* parent) : QObject(parent) {
    report_.setSingleShot(true);
    connect(&report_, &QTimer::timeout, this, &TPasswordCommand::Deliver);
}

TPasswordCommand::~TPasswordCommand() { Cancel(); }

void TPasswordCommand::Start(const QByteArray& commandLine, std::chrono::milliseconds limit) {
    Cancel();
    auto run = std::make_unique<TRun>();
    TSocketFd outputEnd;
    TSocketFd errorEnd;
    int error = OpenPipe(run->output.fd, outputEnd);
    if (error == 0) error = OpenPipe(run->errors.fd, errorEnd);
    if (error == 0) error = Spawn(commandLine, outputEnd.Get(), errorEnd.Get(), &run->leader);
    outputEnd.Reset();
    errorEnd.Reset();
    if (error != 0) {
        ReportFailure(QStringLiteral("could not be started (%1)").arg(ErrorText(error)), {});
        return;
    }
    run->exitFd = TSocketFd(pidfd_open(run->leader, 0));
    if (!run->exitFd.Valid()) {
        error = errno;
        EndProcessGroup(run->leader, TSocketFd());
        ReportFailure(QStringLiteral("could not be started (%1)").arg(ErrorText(error)), {});
        return;
    }
    run->exitWatch = MakeNotifier(run->exitFd.Get(), QSocketNotifier::Read, this);
    connect(run->exitWatch.get(), &QSocketNotifier::activated, this,
            &TPasswordCommand::ShellExited);
    run->output.Watch(this);
    run->errors.Watch(this);
    run->limit.setSingleShot(true);
    connect(&run->limit, &QTimer::timeout, this, &TPasswordCommand::LimitReached);
    run->limit.start(limit);
    run_ = std::move(run);
}

void TPasswordCommand::Cancel() {
    report_.stop();
    secret_.clear();
    failure_.clear();
    if (run_) EndRun();
}

bool TPasswordCommand::Running() const { return run_ != nullptr || report_.isActive(); }

void TPasswordCommand::ShellExited() {
    siginfo_t info{};
    // Looked at, not reaped: the shell's number names the group until the group is ended.
    if (::waitid(P_PID, static_cast<id_t>(run_->leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // Not ours to wait for after all: the limit ends the run.
        run_->exitWatch.reset();
        return;
    }
    if (info.si_pid == 0) return;
    run_->output.Drain();
    run_->errors.Drain();
    const QByteArray output = run_->output.kept;
    const QByteArray errors = run_->errors.kept;
    EndRun();
    if (info.si_code != CLD_EXITED) {
        ReportFailure(QStringLiteral("killed by signal %1").arg(info.si_status), errors);
    } else if (info.si_status != 0) {
        ReportFailure(QStringLiteral("exit status %1").arg(info.si_status), errors);
    } else if (const QByteArray secret = FirstLine(output); secret.isEmpty()) {
        ReportFailure(QStringLiteral("no output"), errors);
    } else {
        ReportSuccess(secret);
    }
}

void TPasswordCommand::LimitReached() {
    run_->errors.Drain();
    const QByteArray errors = run_->errors.kept;
    EndRun();
    ReportFailure(QStringLiteral("timed out"), errors);
}

void TPasswordCommand::EndRun() {
    std::unique_ptr<TRun> run = std::move(run_);
    const pid_t leader = run->leader;
    TSocketFd exitFd = std::move(run->exitFd);
    run.reset();  // its notifiers off and its pipes closed before the group is told to go
    EndProcessGroup(leader, std::move(exitFd));
}

void TPasswordCommand::ReportSuccess(const QByteArray& secret) {
    succeeded_ = true;
    secret_ = secret;
    failure_.clear();
    report_.start(0);
}

void TPasswordCommand::ReportFailure(const QString& what, const QByteArray& errorOutput) {
    succeeded_ = false;
    secret_.clear();
    failure_ = QLatin1String(kPasswordCommandFailedText) + what;
    if (const QByteArray line = FirstLine(errorOutput); !line.isEmpty())
        failure_ += QLatin1String(": ") + QString::fromLocal8Bit(line);
    report_.start(0);
}

void TPasswordCommand::Deliver() {
    const bool succeeded = succeeded_;
    const QByteArray secret = std::exchange(secret_, {});
    const QString failure = std::exchange(failure_, {});
    if (succeeded)
        emit Succeeded(secret);
    else
        emit Failed(failure);
}

}  // namespace tesslane
