#include "platform/SessionEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace tesslane {

namespace {

// A signal handler can reach nothing but a plain value; this is the write end of the pipe.
std::atomic<int> signalPipeWriteEnd{-1};

extern "C" void OnEndSignal(int) {
    // write may change errno under the interrupted code, so it is put back.
    const int saved = errno;
    const int fd = signalPipeWriteEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TSessionEnd::TSessionEnd(QObject* parent) : QObject(parent) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalPipeWriteEnd.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TSessionEnd::Drain);

    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &oldTerm_);
    sigaction(SIGHUP, &action, &oldHup_);
    // A shell starts a background job with SIGINT ignored, so that Ctrl+C reaches only the
    // foreground; such a start keeps it ignored.
    sigaction(SIGINT, nullptr, &oldInt_);
    if (oldInt_.sa_handler != SIG_IGN) {
        sigaction(SIGINT, &action, nullptr);
        intHandled_ = true;
    }
}

TSessionEnd::~TSessionEnd() {
    if (pipe_[0] < 0) return;
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
    if (intHandled_) sigaction(SIGINT, &oldInt_, nullptr);
    signalPipeWriteEnd.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TSessionEnd::Drain() {
    char buffer[64];
    // Several pending bytes give one EndSession.
    bool any = false;
    while (::read(pipe_[0], buffer, sizeof buffer) > 0) any = true;
    if (any) emit EndSession();
}

}  // namespace tesslane
