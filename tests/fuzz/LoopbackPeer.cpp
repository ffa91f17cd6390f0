/*
 * Plays the server's side of a real loopback connection, driven by socket notifiers on the event
 * loop. Accept takes the first client and Readable passes its bytes to the handler, which may
 * answer through Send. Outgoing bytes queue up when the kernel is full, and a requested close
 * waits in closing_ until that queue is empty. Reset must run between inputs, because connected_
 * stays set after a connection ends and turns later clients away.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "FuzzSupport.h"

namespace tesslane::fuzz {

TLoopbackPeer::TLoopbackPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address carries port 0, so the kernel picks a free port and getsockname reads it
    // back. The chain stops at the first failure, and Finding does not return.
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Finding("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    accepting_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(accepting_.get(), &QSocketNotifier::activated, accepting_.get(),
                     [this] { Accept(); });
}

TLoopbackPeer::~TLoopbackPeer() {
    CloseConnection();
    // A notifier goes before its descriptor is closed; otherwise it would watch a number that is
    // invalid or already reused.
    accepting_.reset();
    if (listener_ >= 0) ::close(listener_);
}

void TLoopbackPeer::Reset() {
    onConnected = nullptr;
    onReceived = nullptr;
    CloseConnection();
    // The listener is non-blocking, so accept4 returns -1 and ends the loop once no connection is
    // waiting.
    for (int late; (late = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(late);
    connected_ = clientClosed_ = halfClosed_ = false;
    closing_ = TClosing::None;
    outgoing_.clear();
    received_.clear();
}

void TLoopbackPeer::Accept() {
    for (int fd;
         (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
        // Still true after the first connection has ended, so a client that reconnects within the
        // same input is closed too.
        if (connected_) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        connected_ = true;
        reading_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(reading_.get(), &QSocketNotifier::activated, reading_.get(),
                         [this] { Readable(); });
        // Called last, with the descriptor and read notifier in place, so the handler can send or
        // close straight away.
        if (onConnected) onConnected();
    }
}

void TLoopbackPeer::Readable() {
    char buffer[16384];
    // Tested on each pass because onReceived may close the connection, which sets fd_ to -1.
    while (fd_ >= 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Acknowledged at once, as the kernel would not do for a small write: a client that
        // writes in small pieces has the next one held back (Nagle) until the last is
        // acknowledged, and a delayed acknowledgement would make each input wait for its timer.
        const int quick = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
        if (n > 0) {
            const QByteArray bytes(buffer, n);
            received_ += bytes;
            if (onReceived) onReceived(bytes);
            continue;
        }
        // Nothing to read for now; the notifier fires again when bytes are waiting. A result of 0
        // falls through as the client's orderly end.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // The client's end, by a close or a reset: this end goes too.
        clientClosed_ = true;
        CloseConnection();
    }
}

void TLoopbackPeer::Send(const QByteArray& bytes) {
    if (fd_ < 0 || closing_ != TClosing::None) return;
    // Queued behind whatever the kernel has not yet taken, so the order of the bytes is kept.
    outgoing_ += bytes;
    Flush();
}

// True means the connection has not failed, not that everything is out: bytes may still wait for
// Writable, which therefore checks the queue as well.
bool TLoopbackPeer::Flush() {
    while (!outgoing_.isEmpty() && fd_ >= 0) {
        const ssize_t n =
            ::send(fd_, outgoing_.constData(), static_cast<size_t>(outgoing_.size()), MSG_NOSIGNAL);
        if (n > 0) {
            // The kernel may take only part: if it accepts 10000 of 30000 bytes, the next pass
            // offers the remaining 20000.
            outgoing_.remove(0, n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!writing_) {
                writing_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
                QObject::connect(writing_.get(), &QSocketNotifier::activated, writing_.get(),
                                 [this] { Writable(); });
            }
            writing_->setEnabled(true);
            return true;
        }
        // The client is gone; what it wrote before is still read until its end is seen.
        outgoing_.clear();
        return false;
    }
    // A socket with room is always writable, so an enabled notifier with nothing to send would
    // fire on every pass of the event loop.
    if (writing_) writing_->setEnabled(false);
    return fd_ >= 0;
}

void TLoopbackPeer::Writable() {
    if (Flush() && outgoing_.isEmpty()) FinishWhenFlushed();
}

void TLoopbackPeer::HalfClose() {
    if (fd_ < 0 || closing_ != TClosing::None) return;
    closing_ = TClosing::Half;
    FinishWhenFlushed();
}

void TLoopbackPeer::Close() {
    if (fd_ < 0 || closing_ != TClosing::None) return;
    closing_ = TClosing::Full;
    FinishWhenFlushed();
}

void TLoopbackPeer::ResetConnection(bool /*overtakeUnread*/) {
    // Unlike the other two, a reset replaces a half or full close already asked for, but it still
    // waits for queued bytes.
    if (fd_ < 0 || closing_ == TClosing::Reset) return;
    closing_ = TClosing::Reset;
    FinishWhenFlushed();
}

void TLoopbackPeer::FinishWhenFlushed() {
    // With bytes still queued the request stays in closing_, and Writable calls this again after
    // the last one is out.
    if (fd_ < 0 || !outgoing_.isEmpty()) return;
    switch (closing_) {
        case TClosing::None:
            return;
        case TClosing::Half:
            // Only the sending direction ends; the descriptor stays open so the client's remaining
            // bytes and its close are still read.
            if (!halfClosed_) ::shutdown(fd_, SHUT_WR);
            halfClosed_ = true;
            return;
        case TClosing::Full:
            CloseConnection();
            return;
        case TClosing::Reset: {
            // Lingering with a zero timeout makes close send a reset instead of an orderly end.
            const linger hard{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            CloseConnection();
            return;
        }
    }
}

// May be called repeatedly. It leaves connected_ alone, so Ended() turns true once fd_ is -1.
void TLoopbackPeer::CloseConnection() {
    reading_.reset();
    writing_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tesslane::fuzz
