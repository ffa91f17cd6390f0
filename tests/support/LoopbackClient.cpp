#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/RunUntil.h"

namespace tesslane::test {

sockaddr_storage LoopbackAddress(int family, int port, socklen_t& length) {
    sockaddr_storage storage{};
    if (family == AF_INET6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(static_cast<quint16>(port));
        std::memcpy(&storage, &v6, sizeof v6);
        length = sizeof v6;
    } else {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(static_cast<quint16>(port));
        std::memcpy(&storage, &v4, sizeof v4);
        length = sizeof v4;
    }
    return storage;
}

// Gives -1 when the socket has no readable address, as after Close() has set the descriptor to -1.
int BoundPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return -1;
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &storage, sizeof v6);
        return ntohs(v6.sin6_port);
    }
    sockaddr_in v4{};
    std::memcpy(&v4, &storage, sizeof v4);
    return ntohs(v4.sin_port);
}

TLoopbackClient::TLoopbackClient(int port, Options options)
    : fd_(::socket(options.family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (options.receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                     sizeof options.receiveBuffer);
    if (options.fromAddress != 0 && options.family == AF_INET) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(options.fromAddress);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            connectError_ = errno;
            return;
        }
    }
    if (!options.waitConnected) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    socklen_t length = 0;
    const sockaddr_storage address = LoopbackAddress(options.family, port, length);
    const int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), length);
    connectError_ = rc == 0 || errno == EINPROGRESS ? 0 : errno;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

bool TLoopbackClient::WaitConnected(int ms) {
    if (fd_ < 0 || connectError_ != 0) return false;
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, ms) != 1) return false;
    // A socket also turns writable when its connect failed, so only SO_ERROR tells success from
    // refusal.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

int TLoopbackClient::LocalPort() const { return BoundPort(fd_); }

bool TLoopbackClient::Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        pollfd ready{fd_, POLLOUT, 0};
        // The two seconds bound each wait for buffer space, not the whole call, and a false result
        // can follow a partial send.
        if (::poll(&ready, 1, 2000) != 1) return false;
        const ssize_t n = ::send(fd_, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) return false;
        if (n > 0) sent += n;
    }
    return true;
}

// Takes at most budget bytes and leaves the rest in the socket: with 100000 allowed and plenty
// waiting, it asks for 65536 first and 34464 after a full read.
bool TLoopbackClient::Read(qsizetype budget) {
    char buffer[65536];
    while (!eof_ && readError_ == 0 && budget > 0) {
        const auto wanted = std::min<qsizetype>(budget, qsizetype{sizeof buffer});
        const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(wanted), 0);
        if (n > 0) {
            received_.append(buffer, n);
            budget -= n;
        } else if (n == 0) {
            eof_ = true;
        } else if (errno != EAGAIN && errno != ENOTCONN) {
            // EAGAIN and ENOTCONN mean nothing to read yet, so they end this pass without being
            // kept as errors.
            readError_ = errno;
        } else {
            break;
        }
    }
    return Closed();
}

QByteArray TLoopbackClient::ReadUntilClosed(int ms) {
    if (fd_ < 0) return received_;
    // Its own readiness wakes the loop, so what arrives is read at once, not at the next tick.
    const QSocketNotifier readable(fd_, QSocketNotifier::Read);
    RunUntil([this] { return Read(); }, ms);
    return received_;
}

void TLoopbackClient::ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

void TLoopbackClient::Reset() {
    // Lingering for zero seconds makes close() drop unsent data and send a reset instead of an
    // orderly end, so it must be set before Close().
    const linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

void TLoopbackClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TLoopbackPort::TLoopbackPort(int family, bool listen)
    : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    socklen_t length = 0;
    // Port 0 lets the system pick a free port, which Port() reads back; without listen the port
    // stays taken but connections to it are refused.
    const sockaddr_storage address = LoopbackAddress(family, 0, length);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
          (!listen || ::listen(fd_, 8) == 0);
}

TLoopbackPort::~TLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
}

int TLoopbackPort::Port() const { return BoundPort(fd_); }

}  // namespace tesslane::test
