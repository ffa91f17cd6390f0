#include "platform/ProcessGroupEnd.h"

#include <sys/wait.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "platform/SocketNotifier.h"

namespace tesslane {

namespace {

void Reap(pid_t leader) {
    while (::waitpid(leader, nullptr, 0) < 0 && errno == EINTR) {
    }
}

class TGroupEnding final : public QObject {
  public:
    TGroupEnding(pid_t leader, TSocketFd exitFd, std::chrono::milliseconds grace, QObject* owner)
        : QObject(owner), leader_(leader), exitFd_(std::move(exitFd)) {
        ::kill(-leader_, SIGTERM);
        grace_.setSingleShot(true);
        connect(&grace_, &QTimer::timeout, this, [this] {
            ::kill(-leader_, SIGKILL);
            killed_ = true;
            FinishWhenDone();
        });
        grace_.start(grace);
        if (exitFd_.Valid()) {
            exitWatch_ = MakeNotifier(exitFd_.Get(), QSocketNotifier::Read, this);
            // The pidfd stays readable until the leader is reaped: one look is enough.
            connect(exitWatch_.get(), &QSocketNotifier::activated, this, [this] {
                exitWatch_.reset();
                exited_ = true;
                FinishWhenDone();
            });
        } else {
            exited_ =
                true;  // no way to watch it: reaped after the SIGKILL, which it cannot outlive
        }
    }

    ~TGroupEnding() override {
        if (reaped_) return;
        if (!killed_) ::kill(-leader_, SIGKILL);
        Reap(leader_);
    }

  private:
    void FinishWhenDone() {
        if (!killed_ || !exited_ || reaped_) return;
        Reap(leader_);
        reaped_ = true;
        deleteLater();
    }

    pid_t leader_;
    TSocketFd exitFd_;
    TNotifierPtr exitWatch_;
    QTimer grace_;
    bool killed_ = false;
    bool exited_ = false;
    bool reaped_ = false;
};

}  // namespace

void EndProcessGroup(pid_t leader, TSocketFd exitFd, std::chrono::milliseconds grace) {
    if (leader <= 0) return;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        ::kill(-leader, SIGKILL);
        Reap(leader);
        return;
    }
    // Owned by the application; it deletes itself once the leader is reaped.
    new TGroupEnding(leader, std::move(exitFd), grace, application);
}

}  // namespace tesslane
