/*
 * Makes one outgoing connection without blocking. Start puts a numeric address straight into the
 * candidate list or asks Qt's resolver, whose answer arrives in Resolved; both then enter TryNext.
 * TryNext walks the list until a connect succeeds, fails for the last address or is left pending,
 * in which case AttemptEnded takes the outcome and, on failure, goes back to TryNext for the next
 * address. Each path ends by calling done_, after connected_ or error_ has been set.
 */
#include "platform/SocketConnector.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>
#include <cerrno>

#include "platform/SocketErrors.h"

namespace tesslane {

namespace {

// Names under .invalid never exist; asking a resolver about them only risks a slow or
// "try again" answer where the honest one is "no such host".
bool IsReservedInvalid(const QString& host) {
    QString name = host.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"));
}

}  // namespace

TSocketConnector::TSocketConnector(const QString& host, quint16 port, std::function<void()> done)
    : host_(host), port_(port), done_(std::move(done)) {}

TSocketConnector::~TSocketConnector() {
    // A lookup still running would otherwise go on for a result nobody wants; -1 means none is
    // running.
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
}

void TSocketConnector::Start() {
    // Opened before the host is looked at, so that a failed lookup already has a socket number to
    // report. The family does not matter yet, as TryNext puts a socket of the right one under this
    // number.
    reserved_ = TSocketFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    tried_ = reserved_.Get();
    if (auto numeric = NumericAddress(host_, port_)) {
        candidates_.push_back(*numeric);
        TryNext();
        return;
    }
    if (host_.trimmed().isEmpty() || IsReservedInvalid(host_)) {
        Fail(wsa::HostNotFound);
        return;
    }
    lookupId_ = QHostInfo::lookupHost(host_.trimmed(), this,
                                      [this](const QHostInfo& info) { Resolved(info); });
}

void TSocketConnector::Resolved(const QHostInfo& info) {
    lookupId_ = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // Qt folds every resolver failure but "no such name" into UnknownError, which is mostly a
        // server that did not answer: the WinSock "try again" case.
        const bool absent =
            info.error() == QHostInfo::HostNotFound || info.error() == QHostInfo::NoError;
        Fail(absent ? wsa::HostNotFound : wsa::TryAgain);
        return;
    }
    for (const QHostAddress& address : info.addresses()) {
        const auto protocol = address.protocol();
        if (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol)
            candidates_.push_back(FromHostAddress(address, port_));
    }
    TryNext();
}

void TSocketConnector::TryNext() {
    while (next_ < candidates_.size()) {
        // The index moves on before the attempt, so that a later call from AttemptEnded starts
        // with the following address.
        const TSocketAddress& candidate = candidates_[next_++];
        TSocketFd fd(::socket(candidate.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) {
            error_ = WinsockCode(errno);
            continue;
        }
        // dup3 closes the old socket and puts the new one under its number in one step. The move
        // then closes the extra descriptor, leaving the socket open under the reserved number.
        // Close-on-exec belongs to the descriptor and must be given again; non-blocking mode is
        // shared by both.
        if (reserved_.Valid() && ::dup3(fd.Get(), reserved_.Get(), O_CLOEXEC) >= 0) {
            fd = std::move(reserved_);
        } else {
            tried_ = fd.Get();
        }
        if (::connect(fd.Get(), candidate.Raw(), candidate.length) == 0) {
            connected_ = std::move(fd);
            peer_ = candidate;
            done_();
            return;
        }
        // An interrupted connect goes on in the background just like one in progress, so both wait
        // until the socket turns writable.
        if (errno == EINPROGRESS || errno == EINTR) {
            attempt_ = std::move(fd);
            peer_ = candidate;
            attemptWatcher_ = MakeNotifier(attempt_.Get(), QSocketNotifier::Write, this);
            connect(attemptWatcher_.get(), &QSocketNotifier::activated, this,
                    [this] { AttemptEnded(); });
            return;
        }
        error_ = WinsockCode(errno);
        reserved_ = std::move(fd);
    }
    // No attempt left an error, as when the resolver's list held no IPv4 or IPv6 address.
    if (error_ == 0) error_ = wsa::HostNotFound;
    done_();
}

void TSocketConnector::AttemptEnded() {
    // Switched off before the descriptor is moved on, as its number may soon stand for another
    // socket.
    attemptWatcher_.reset();
    int failure = 0;
    socklen_t length = sizeof failure;
    // Writable only says that the attempt has ended; SO_ERROR tells how, with 0 for connected.
    if (::getsockopt(attempt_.Get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure == 0) {
        connected_ = std::move(attempt_);
        done_();
        return;
    }
    // The number is kept for the next address.
    reserved_ = std::move(attempt_);
    error_ = WinsockCode(failure);
    TryNext();
}

void TSocketConnector::Fail(int code) {
    error_ = code;
    done_();
}

}  // namespace tesslane
