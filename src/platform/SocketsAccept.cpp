// TSockets' listening side: the listening socket, offering its clients to the program, and
// accepting them without ever running out of descriptors.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QPointer>
#include <utility>
#include <vector>

#include "platform/DescriptorLimit.h"
#include "platform/SocketAddress.h"
#include "platform/SocketConnection.h"
#include "platform/SocketErrors.h"
#include "platform/SocketListener.h"
#include "platform/Sockets.h"
#include "platform/SocketsLimits.h"

namespace tesslane {

using namespace sockets_limits;

void TSockets::Listen() {
    if (listener_.Valid()) return;
    const auto port = ParsePort(port_);
    if (!port) {
        Fail(-1, wsa::InvalidArgument);
        return;
    }
    int error = 0;
    int tried = -1;
    TSocketFd fd = OpenListeningSocket(*port, error, tried);
    if (!fd.Valid()) {
        Fail(tried, WinsockCode(error));
        return;
    }
    listener_ = std::move(fd);
    listenerSerial_ = ++lastSerial_;
    spare_ = OpenSpareDescriptor();
    descriptorCeiling_ = DescriptorCeiling();
    starved_ = false;
    // Made now, while descriptors are plentiful, not by the first client of a flood (nor by the
    // first that has to be waited for, which may come late when most are closed at once).
    Poller();
    Endings();
    listenerWatcher_ = MakeNotifier(listener_.Get(), QSocketNotifier::Read, this);
    connect(listenerWatcher_.get(), &QSocketNotifier::activated, this,
            [this] { ListenerReadable(); });
}

void TSockets::CancelListen() {
    acceptRest_.stop();
    listenerWatcher_.reset();
    listener_.Reset();
    spare_.Reset();
    starved_ = false;
}

int TSockets::ListeningPort() const { return listener_.Valid() ? BoundPort(listener_.Get()) : 0; }

void TSockets::ListenerReadable() {
    if (offering_) {
        // A nested event loop in a handler: silent until that handler has returned, so the
        // listener is not offered twice at once.
        listenerWatcher_->setEnabled(false);
        return;
    }
    const QPointer<TSockets> alive(this);
    offering_ = true;
    OfferSession(listenerSerial_);
    if (!alive) return;
    offering_ = false;
    ResumeListening();
}

void TSockets::ResumeListening() {
    if (listenerWatcher_ && !offering_ && !acceptRest_.isActive())
        listenerWatcher_->setEnabled(true);
}

void TSockets::OfferSession(quint64 listenerSerial) {
    // A burst of clients is offered in one round, so the event loop is not passed once per
    // connection; a refusal ends the round, and so does an empty queue.
    const bool oneOnly =
        quietRounds_ >= kQuietRoundsBeforeOne && quietRounds_ % kQuietRoundProbe != 0;
    int taken = 0;
    for (int offer = 0; offer < kOffersPerWake; ++offer) {
        if (!listener_.Valid() || listenerSerial != listenerSerial_) return;
        if (offer == 1 && oneOnly) break;
        if (!TakeOffered()) break;
        ++taken;
        std::vector<std::pair<int, quint64>> accepted;
        auto* const outer = std::exchange(acceptedInOffer_, &accepted);
        const QPointer<TSockets> alive(this);
        emit OnSessionAvailable(listener_.Get());
        if (!alive) return;
        acceptedInOffer_ = outer;
        TOffered refused = std::exchange(offered_, {});
        // Raised here, not queued: the connection can be written to now, and a pass of the event
        // loop per connection is what a busy listener cannot afford.
        for (const auto& [socket, serial] : accepted) {
            if (!IsLive(socket, serial)) continue;
            const int outerCork = std::exchange(corking_, socket);
            emit OnDataNeeded(socket);
            if (!alive) return;
            corking_ = outerCork;
            TSocketConnection* connection = Find(socket, serial);
            if (!connection) continue;
            RenewDueWatch(*connection);
            if (connection->Visible() && connection->corked) Uncork(*connection);
        }
        // Watched only now: one the handler has closed already waits for its end elsewhere,
        // and is spared a watch it would drop at once. What the client sent right after
        // connecting has often come already: it is looked for first, so a client answered and
        // closed in that handler is never watched at all.
        for (const auto& [socket, serial] : accepted) {
            TSocketConnection* connection = Find(socket, serial);
            if (!connection || connection->phase != TSocketConnection::Phase::Open ||
                connection->watched != 0)
                continue;
            Readable(socket, serial);
            if (!alive) return;
            connection = Find(socket, serial);
            // One announced and not yet read stays silent until it is read.
            if (connection && connection->phase == TSocketConnection::Phase::Open &&
                connection->watched == 0 && !connection->announced)
                WatchReadable(*connection, true);
        }
        if (!listener_.Valid() || listenerSerial != listenerSerial_) return;
        if (accepted.empty()) {
            // Left in the queue it would be offered forever; the refused client gets an orderly
            // close. One that could not be taken for want of descriptors has been shed.
            if (refused.held && refused.fd.Valid()) {
                TSocketConnection& connection = Adopt(std::move(refused.fd), refused.peer, false);
                connection.accepted = true;
                BeginClose(connection);
            } else if (refused.held && IsDescriptorShortage(refused.error) &&
                       !acceptRest_.isActive()) {
                Starved(refused.error);
            }
            break;
        }
    }
    if (taken > 1)
        quietRounds_ = 0;
    else if (++quietRounds_ >= kQuietRoundsBeforeOne + kQuietRoundProbe)
        quietRounds_ = kQuietRoundsBeforeOne;
}

bool TSockets::TakeOffered() {
    offered_ = {};
    // A listener resting after a failed accept has nothing to take.
    if (acceptRest_.isActive()) return false;
    int error = 0;
    const int fd = TakePending(offered_.peer, error);
    if (fd < 0 && WouldBlock(error)) return false;
    offered_.held = true;
    offered_.fd = TSocketFd(fd);
    offered_.error = error;
    return true;
}

void TSockets::Uncork(TSocketConnection& connection) {
    connection.corked = false;
    // Setting it sends what the kernel holds at once; later replies go out as they are written.
    const int on = 1;
    ::setsockopt(connection.fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int TSockets::TakePending(TSocketAddress& peer, int& error) {
    const auto take = [&] {
        peer.length = sizeof peer.storage;
        return ::accept4(listener_.Get(), peer.Raw(), &peer.length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    };
    int fd = take();
    int takeError = errno;
    if (fd < 0 && IsDescriptorShortage(takeError) && MakeRoom()) {
        fd = take();
        takeError = errno;
    }
    if (fd < 0) {
        error = takeError;
        if (IsDescriptorShortage(error) && spare_.Valid()) {
            // The spare makes room for the pending connection just long enough to close it.
            spare_.Reset();
            const int shed = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (shed >= 0) ::close(shed);
            spare_ = OpenSpareDescriptor();
        }
        return -1;
    }
    if (fd >= descriptorCeiling_) {
        // Room is made below the reserve, and the connection moves there, so no connection ever
        // holds a number above it.
        if (MakeRoom()) {
            const int lower = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (lower >= 0) {
                ::close(fd);
                fd = lower;
            }
        }
        if (fd >= descriptorCeiling_) {
            ::close(fd);
            error = EMFILE;
            return -1;
        }
    }
    starved_ = false;
    return fd;
}

void TSockets::Starved(int posixErrno) {
    if (listenerWatcher_) listenerWatcher_->setEnabled(false);
    acceptRest_.start();
    const int code = WinsockCode(posixErrno);
    if (starved_) {
        lastError_ = code;
        return;
    }
    starved_ = true;
    Fail(listener_.Get(), code);
}

int TSockets::Accept() {
    if (!listener_.Valid()) {
        Fail(-1, wsa::InvalidArgument);
        return -1;
    }
    TSocketAddress peer;
    int error = 0;
    int fd = -1;
    if (offered_.held) {
        // The connection the offer is about, taken (or failed to be) as the offer was made.
        offered_.held = false;
        fd = offered_.fd.Release();
        peer = offered_.peer;
        error = offered_.error;
    } else {
        fd = TakePending(peer, error);
    }
    if (fd < 0) {
        if (IsDescriptorShortage(error))
            Starved(error);
        else
            Fail(listener_.Get(), WinsockCode(error));
        return -1;
    }
    TSocketConnection& connection = Adopt(TSocketFd(fd), peer, acceptedInOffer_ == nullptr);
    connection.accepted = true;
    current_ = fd;
    if (acceptedInOffer_)
        acceptedInOffer_->emplace_back(fd, connection.serial);
    else
        Announce(connection, &TSockets::OnDataNeeded);
    return fd;
}

}  // namespace tesslane
