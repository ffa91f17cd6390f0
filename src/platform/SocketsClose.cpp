// TSockets' closing side: the reply goes out first, then the write side is shut and the peer's
// input is dropped until it closes, so no reset can cost it the end of the reply; closing
// connections are few and bounded in time, and one that has to end before its output is all
// written ends with a reset, so the peer can tell its reply was cut.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <QPointer>

#include "platform/SocketConnection.h"
#include "platform/Sockets.h"
#include "platform/SocketsLimits.h"

namespace tesslane {

using namespace sockets_limits;

namespace {

using Phase = TSocketConnection::Phase;

// Bytes the kernel holds for the peer, sent and not yet acknowledged or not yet sent; -1 when it
// cannot tell.
int SendQueue(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// The close that follows resets the connection, dropping what the kernel still holds for it.
void ResetOnClose(int fd) {
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace

void TSockets::BeginClose(TSocketConnection& connection) {
    if (connection.phase == Phase::Failed) {
        Close(connection);
        return;
    }
    if (connection.output.Empty() && CloseIfSilent(connection)) return;
    connection.phase = Phase::Flushing;
    ++closing_;
    connection.announced = false;
    connection.deadline.setRemainingTime(stallMs_);
    connection.closingLimit.setRemainingTime(closingLimitMs_);
    connection.sendQueue = -1;
    connection.closingOrder = ++lastClosingOrder_;
    if (!closeSweep_.isActive()) closeSweep_.start();
    // Input is dropped from now on: bytes left unread at close() would make the kernel reset the
    // connection and the peer could lose the end of the reply.
    if (connection.output.Empty()) {
        ShutDownAndDrain(connection);
    } else {
        WatchReadable(connection, true);
        WatchWritable(connection, true);
    }
    // The one just begun is the newest, so it is never the one closed here.
    if (closing_ > kMaxClosing) MakeRoom();
}

bool TSockets::CloseIfSilent(TSocketConnection& connection) {
    if (!closeSilentAtOnce_ || !connection.accepted || connection.tls || connection.heard)
        return false;
    // Unread bytes at close() would turn the end into a reset, which can cost the client the
    // reply; a peek finds them (or the client's end, which leaves nothing to wait for).
    char probe = 0;
    if (::recv(connection.fd.Get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        connection.heard = true;
        return false;
    }
    // What the handler wrote waits in the kernel (MSG_MORE); the close sends it with the end.
    Close(connection);
    return true;
}

void TSockets::ShutDownAndDrain(TSocketConnection& connection) {
    if (CloseIfSilent(connection)) return;
    if (connection.tls && !connection.tls->SendCloseNotify()) {
        WatchReadable(connection, true);
        WatchWritable(connection, true);
        return;
    }
    ::shutdown(connection.fd.Get(), SHUT_WR);
    connection.phase = Phase::Draining;
    connection.deadline.setRemainingTime(stallMs_);
    // Those that ended before it go now, while its peer reads the reply, not in a pass of their
    // own nor in the way of the next client.
    ReapEnded();
    // A peer that has closed already is not waited for: under a burst of such clients their
    // descriptors would pile up until the next pass of the event loop. The program's own client
    // connections are few, and it may wait for them to end: they are watched as before.
    if (Drain(connection)) return;
    if (connection.accepted)
        AwaitEnd(connection);
    else
        WatchReadable(connection, true);
}

bool TSockets::Drain(TSocketConnection& connection) {
    char sink[16384];
    for (int i = 0; i < kDrainReadsPerWake; ++i) {
        const ssize_t n = ::recv(connection.fd.Get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            connection.heard = true;
            continue;
        }
        if (n < 0 && WouldBlock(errno)) return false;
        if (n == 0 && connection.phase == Phase::Flushing) {
            // The peer has finished sending; the reply still goes out before our side closes.
            WatchReadable(connection, false);
            return false;
        }
        Close(connection);
        return true;
    }
    return false;
}

bool TSockets::MakeRoom() {
    const int before = closing_;
    ReapEnded();
    return closing_ < before || CloseOldestClosing();
}

void TSockets::SweepClosing() {
    ReapEnded();
    for (auto it = connections_.begin(); it != connections_.end();) {
        TSocketConnection& connection = *it->second;
        if (connection.Visible()) {
            ++it;
            continue;
        }
        NoteProgress(connection);
        if (!connection.deadline.hasExpired() && !connection.closingLimit.hasExpired()) {
            ++it;
            continue;
        }
        // A close would end a cut reply as if it were whole. What the kernel holds already it
        // may still deliver after the close, as ever.
        if (!connection.output.Empty()) ResetOnClose(connection.fd.Get());
        it = Erase(it);
    }
    if (closing_ == 0) closeSweep_.stop();
}

void TSockets::NoteProgress(TSocketConnection& connection) {
    // Written bytes renew the deadline themselves; in between, only the peer's reading empties
    // the queue, however seldom the kernel asks for more.
    const int queued = SendQueue(connection.fd.Get());
    if (queued >= 0 && connection.sendQueue >= 0 && queued < connection.sendQueue)
        connection.deadline.setRemainingTime(stallMs_);
    connection.sendQueue = queued;
}

void TSockets::Reset(TSocketConnection& connection) {
    ResetOnClose(connection.fd.Get());
    Close(connection);
}

void TSockets::ShedWaiting(const QByteArray& text) {
    while (ledger_.Bytes() + ledger_.Cost(text) > kMaxHeldOutput) {
        TSocketConnection* oldest = nullptr;
        for (const auto& [socket, connection] : connections_) {
            if (!connection->Visible() && !connection->output.Empty() &&
                (!oldest || connection->waitingOrder < oldest->waitingOrder))
                oldest = connection.get();
        }
        if (!oldest) return;
        const int socket = oldest->fd.Get();
        const qint64 unsent = oldest->output.Unsent();
        Reset(*oldest);
        ++queued_;
        QMetaObject::invokeMethod(
            this,
            [this, socket, unsent] {
                --queued_;
                const QPointer<TSockets> alive(this);
                ++raising_;
                emit OnOutputShed(socket, unsent);
                if (alive) --raising_;
            },
            Qt::QueuedConnection);
    }
}

bool TSockets::CloseOldestClosing() {
    TSocketConnection* oldest = nullptr;
    for (const auto& [socket, connection] : connections_) {
        if (!connection->Visible() && (!oldest || connection->closingOrder < oldest->closingOrder))
            oldest = connection.get();
    }
    if (!oldest) return false;
    Abandon(*oldest);
    return true;
}

void TSockets::Abandon(TSocketConnection& connection) {
    if (!connection.output.Empty()) {
        Reset(connection);
        return;
    }
    char sink[16384];
    for (int i = 0; i < kDrainReadsPerWake; ++i) {
        if (::recv(connection.fd.Get(), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    }
    Close(connection);
}

void TSockets::Close(TSocketConnection& connection) {
    const auto it = connections_.find(connection.fd.Get());
    if (it != connections_.end()) Erase(it);
}

TSockets::TConnections::iterator TSockets::Erase(TConnections::iterator it) {
    TSocketConnection& connection = *it->second;
    if (!connection.Visible()) --closing_;
    if (connection.awaitingEnd) --awaitingEnds_;
    // The close takes it out of its poller's set. A started program that has not yet dropped its
    // copy of the descriptor keeps the entry a moment longer; its key then names no connection.
    return connections_.erase(it);
}

}  // namespace tesslane
