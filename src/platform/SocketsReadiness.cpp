// TSockets' readiness: what each connection is watched for, and what is done when the kernel
// says it can be read or written.
#include <sys/socket.h>

#include <QPointer>
#include <cerrno>

#include "platform/SocketConnection.h"
#include "platform/SocketPoller.h"
#include "platform/Sockets.h"
#include "platform/SocketsLimits.h"

namespace tesslane {

using namespace sockets_limits;

namespace {

using Phase = TSocketConnection::Phase;

// A connection's key in the poller: its descriptor, and its serial number's low half, so an event
// for a connection gone meanwhile never reaches one that got the same number since.
std::uint64_t PollKey(const TSocketConnection& connection) {
    return (static_cast<std::uint64_t>(connection.serial) << 32) |
           static_cast<std::uint32_t>(connection.fd.Get());
}

}  // namespace

TSocketPoller* TSockets::Poller() {
    if (!poller_)
        poller_ = std::make_unique<TSocketPoller>(
            this, [this](std::uint64_t key, bool readable, bool writable) {
                Ready(key, readable, writable);
            });
    return poller_.get();
}

TSocketPoller* TSockets::Endings() {
    if (!endings_)
        endings_ = std::make_unique<TSocketPoller>(
            this,
            [this](std::uint64_t key, bool, bool) {
                TSocketConnection* connection = Watched(key);
                if (connection && !connection->Visible()) Drain(*connection);
            },
            false);
    return endings_.get();
}

void TSockets::AwaitEnd(TSocketConnection& connection) {
    if (connection.awaitingEnd) return;
    Watch(connection, 0);
    // Not watched at all when that fails: the sweep ends it in time.
    connection.awaitingEnd = Endings()->Set(connection.fd.Get(), PollKey(connection),
                                            connection.watched, TSocketPoller::kRead) == 0;
    if (connection.awaitingEnd) ++awaitingEnds_;
}

void TSockets::ReapEnded() {
    // An empty set is not asked: that would be a system call per closing connection for nothing.
    if (endings_ && awaitingEnds_ > 0) endings_->Poll();
}

void TSockets::WatchReadable(TSocketConnection& connection, bool on) {
    Watch(connection, on ? connection.watched | TSocketPoller::kRead
                         : connection.watched & ~std::uint32_t{TSocketPoller::kRead});
}

void TSockets::WatchWritable(TSocketConnection& connection, bool on) {
    Watch(connection, on ? connection.watched | TSocketPoller::kWrite
                         : connection.watched & ~std::uint32_t{TSocketPoller::kWrite});
}

void TSockets::Watch(TSocketConnection& connection, std::uint32_t wanted) {
    if (connection.awaitingEnd) {
        // Watched for more than its end again: back to the poller that wakes the loop.
        endings_->Set(connection.fd.Get(), 0, connection.watched, 0);
        connection.awaitingEnd = false;
        --awaitingEnds_;
    }
    if (wanted == connection.watched) return;
    const int error =
        Poller()->Set(connection.fd.Get(), PollKey(connection), connection.watched, wanted);
    // An open connection that cannot be watched would wait for ever: it fails. A closing one is
    // ended by the sweep in time.
    if (error != 0 && connection.phase == Phase::Open) FailConnection(connection, error);
}

TSocketConnection* TSockets::Watched(std::uint64_t key) {
    const auto it = connections_.find(static_cast<int>(static_cast<std::uint32_t>(key)));
    return it != connections_.end() && static_cast<std::uint32_t>(it->second->serial) ==
                                           static_cast<std::uint32_t>(key >> 32)
               ? it->second.get()
               : nullptr;
}

void TSockets::Ready(std::uint64_t key, bool readable, bool writable) {
    TSocketConnection* connection = Watched(key);
    if (connection && readable && (connection->watched & TSocketPoller::kRead)) {
        const QPointer<TSockets> alive(this);
        Readable(connection->fd.Get(), connection->serial);
        if (!alive) return;
    }
    // Reading, or the handler it raised, may have closed it.
    connection = Watched(key);
    if (connection && writable && (connection->watched & TSocketPoller::kWrite))
        Writable(connection->fd.Get(), connection->serial);
}

void TSockets::Readable(int socket, quint64 serial) {
    TSocketConnection* connection = Find(socket, serial);
    if (!connection) return;
    if (!connection->Visible()) {
        Drain(*connection);
        return;
    }
    if (connection->phase != Phase::Open) {
        WatchReadable(*connection, false);
        return;
    }
    if (connection->tls) {
        SecureReadable(*connection);
        return;
    }
    if (connection->announced) {
        // Level-triggered, but silent until the program has read. The watch is dropped only
        // now: a handler that reads at once, as most do, is spared dropping and renewing it.
        WatchReadable(*connection, false);
        return;
    }
    // A peek leaves the program's bytes for GetText and still tells data from an orderly end.
    char probe = 0;
    const ssize_t n = ::recv(socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && WouldBlock(errno)) return;
    if (n < 0) {
        FailConnection(*connection, errno);
        return;
    }
    if (n > 0) {
        connection->announced = true;
        AnnounceData(*connection);
    } else {
        WatchReadable(*connection, false);
        connection->phase = Phase::PeerClosed;
        Announce(*connection, &TSockets::OnSessionClosed);
    }
}

void TSockets::Writable(int socket, quint64 serial) {
    TSocketConnection* connection = Find(socket, serial);
    if (!connection) return;
    if (connection->Visible() && connection->tls &&
        connection->tls->CurrentStage() == TSocketTls::Stage::Handshaking) {
        ContinueHandshake(*connection);
        return;
    }
    Flush(*connection);
}

TSocketOutput::Result TSockets::Flush(TSocketConnection& connection) {
    const bool secure =
        connection.tls && connection.tls->CurrentStage() == TSocketTls::Stage::Established;
    // A closing connection's bytes may wait for its end; so may those an accepted connection's
    // data handler writes, which nearly always closes it next. The program's own client
    // dialogues are never held: their handlers may wait for the answer before returning.
    const bool more = connection.phase == Phase::Flushing ||
                      (connection.accepted && connection.fd.Get() == corking_);
    const auto result = secure ? connection.tls->Write(connection.output)
                               : connection.output.WriteTo(connection.fd.Get(), more);
    if (more && !secure && result.written > 0 && connection.phase == Phase::Open)
        connection.corked = true;
    const bool closing = !connection.Visible();
    if (closing && result.written > 0) {
        connection.deadline.setRemainingTime(stallMs_);
        connection.sendQueue = -1;
    }
    if (result.error == EAGAIN) {
        WatchWritable(connection, true);
        return result;
    }
    WatchWritable(connection, false);
    if (result.error != 0) {
        // Closing never raises an error of its own.
        if (closing)
            Close(connection);
        else if (result.error == TSocketTls::kFailedWrite)
            FailSecure(connection);
        else
            FailConnection(connection, result.error);
        return result;
    }
    // The clear text queued before StartTls has gone: the handshake's turn.
    if (connection.phase == Phase::Open && connection.tls &&
        connection.tls->CurrentStage() == TSocketTls::Stage::AwaitingClear)
        ContinueHandshake(connection);
    if (connection.phase == Phase::Flushing) ShutDownAndDrain(connection);
    return result;
}

}  // namespace tesslane
