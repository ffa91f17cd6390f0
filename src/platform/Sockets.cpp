// TSockets: the component as the program sees it (connecting, reading, writing, the peer's
// address) and the bookkeeping of its connections and events. Listening and accepting are in
// SocketsAccept.cpp, readiness in SocketsReadiness.cpp, closing in SocketsClose.cpp, TLS in
// SocketsTls.cpp.
#include "platform/Sockets.h"

#include <sys/socket.h>

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "platform/SocketAddress.h"
#include "platform/SocketConnection.h"
#include "platform/SocketConnector.h"
#include "platform/SocketErrors.h"
#include "platform/SocketPoller.h"
#include "platform/SocketsLimits.h"

namespace tesslane {

using namespace sockets_limits;

namespace {

using Phase = TSocketConnection::Phase;

}  // namespace

TSockets::TSockets(QObject* parent)
    : QObject(parent), stallMs_(kCloseGraceMs), closingLimitMs_(kCloseLimitMs) {
    closeSweep_.setInterval(kCloseSweepMs);
    connect(&closeSweep_, &QTimer::timeout, this, [this] { SweepClosing(); });
    acceptRest_.setSingleShot(true);
    acceptRest_.setInterval(kAcceptRestMs);
    connect(&acceptRest_, &QTimer::timeout, this, [this] { ResumeListening(); });
}

TSockets::~TSockets() {
    // Queued events die with this object; only the descriptors need closing, notifiers first.
    connector_.reset();
    connections_.clear();
    endings_.reset();
    poller_.reset();
    listenerWatcher_.reset();
    listener_.Reset();
}

int TSockets::TakeLastError() { return std::exchange(lastError_, 0); }

void TSockets::SetClosingLimits(int stallMs, int limitMs) {
    stallMs_ = stallMs > 0 ? stallMs : kCloseGraceMs;
    closingLimitMs_ = limitMs > 0 ? limitMs : kCloseLimitMs;
    // Looked at often enough that a peer's progress is seen well within the limit.
    closeSweep_.setInterval(std::clamp(stallMs_ / 5, 10, kCloseSweepMs));
}

// Each call takes a new attempt number, which makes the queued steps and errors of earlier
// attempts stale. Two calls in a row get, say, 1 and 2: the start queued for 1 then finds 2 and
// does nothing.
void TSockets::SConnect() {
    connectSecurely_ = false;
    AbandonSecureConnect();
    connector_.reset();
    const quint64 attempt = ++connectAttempt_;
    const auto port = ParsePort(port_);
    if (!port) {
        Fail(-1, wsa::InvalidArgument, [this, attempt] { return attempt == connectAttempt_; });
        return;
    }
    connector_ = std::make_unique<TSocketConnector>(ipAddr_, *port, [this, attempt] {
        // Out of the connector's own call stack, so it may be destroyed when the result is taken.
        QMetaObject::invokeMethod(
            this, [this, attempt] { ConnectEnded(attempt); }, Qt::QueuedConnection);
    });
    // Started from the event loop, so that no outcome can arrive inside SConnect and a Disconnect
    // straight after it still prevents the attempt.
    QMetaObject::invokeMethod(
        this,
        [this, attempt] {
            if (attempt == connectAttempt_ && connector_) connector_->Start();
        },
        Qt::QueuedConnection);
}

void TSockets::ConnectEnded(quint64 attempt) {
    if (attempt != connectAttempt_ || !connector_) return;
    // Moved to a local, so the member is free for a new attempt while this one's result is read;
    // the connector is destroyed on return.
    const std::unique_ptr<TSocketConnector> connector = std::move(connector_);
    TSocketFd fd = connector->TakeSocket();
    if (!fd.Valid()) {
        Fail(connector->TriedSocket(), connector->Error(),
             [this, attempt] { return attempt == connectAttempt_; });
        return;
    }
    TSocketConnection& connection = Adopt(std::move(fd), connector->Peer(), true);
    // Set before the announcement, so GetText and SetText in the handler reach the new connection.
    current_ = connection.fd.Get();
    connection.host = connector->Host();
    // With TLS the connection is not announced here, as the handshake has yet to pass.
    if (connectSecurely_) {
        BeginSecure(connection, true, attempt);
        return;
    }
    Announce(connection, &TSockets::OnSessionConnected);
}

QByteArray TSockets::GetText() {
    TSocketConnection* connection = FindVisible(current_);
    if (!connection) {
        Fail(current_, wsa::NotConnected);
        return {};
    }
    const int limit = maximumReceiveLength_ > 0 ? maximumReceiveLength_ : kDefaultReceiveLength;
    if (connection->tls) return SecureGetText(*connection, limit);
    QByteArray text(limit, Qt::Uninitialized);
    const ssize_t n =
        ::recv(connection->fd.Get(), text.data(), static_cast<size_t>(limit), MSG_DONTWAIT);
    // Kept before truncate and the calls after it can change errno.
    const int error = errno;
    text.truncate(n > 0 ? n : 0);
    if (n > 0) connection->heard = true;
    // After the peer's close, leftover bytes can still be read, but nothing is watched again and
    // an error raises no event.
    if (connection->phase != Phase::Open) return text;
    if (n < 0 && !WouldBlock(error)) {
        FailConnection(*connection, error);
        return {};
    }
    // Read: the next arrival (or what is still left) may be announced again. Within the
    // connection's own handler that waits for the handler's return: most answer and close, and
    // the connection never needs the watch.
    connection->announced = false;
    if (connection->fd.Get() == corking_)
        connection->readWatchDue = true;
    else
        WatchReadable(*connection, true);
    return text;
}

void TSockets::SetText(const QByteArray& text) { SSend(current_, text, 0, nullptr); }

void TSockets::SSend(int socket, const QByteArray& text, int pieceSize, int* count) {
    if (count) *count = 0;
    TSocketConnection* connection = FindVisible(socket);
    if (!connection) {
        Fail(socket, wsa::NotConnected);
        return;
    }
    if (connection->phase == Phase::Failed) return;
    if (connection->tls && connection->tls->CurrentStage() != TSocketTls::Stage::Established) {
        // Nothing goes out in clear once TLS is asked for.
        connection->tls->Held().Append(text, pieceSize);
        if (count) *count = static_cast<int>(text.size());
        return;
    }
    const bool idle = connection->output.Empty();
    if (ledger_.Bytes() + ledger_.Cost(text) > kMaxHeldOutput) ShedWaiting(text);
    connection->output.Append(text, pieceSize);
    if (idle) connection->waitingOrder = ++lastWaitingOrder_;
    qsizetype handedOver = text.size();
    if (idle) {
        const auto result = Flush(*connection);
        if (result.error != 0 && result.error != EAGAIN) handedOver = result.written;
    }
    if (count) *count = static_cast<int>(handedOver);
}

void TSockets::Disconnect() {
    AbandonSecureConnect();
    connector_.reset();
    ++connectAttempt_;
    TSocketConnection* connection = FindVisible(current_);
    // Looked up first and cleared before closing begins, so the program has no current connection
    // from here on.
    current_ = -1;
    if (connection) BeginClose(*connection);
}

bool TSockets::HasInput(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    if (connection && connection->tls) return SecureHasInput(*connection);
    char probe = 0;
    // A peer's close gives 0 and an empty queue -1, so neither counts as input.
    return connection && ::recv(connection->fd.Get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

bool TSockets::PeerHasClosed(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    if (!connection) return false;
    // The end has been noticed already, but bytes that came before it may still be unread.
    if (connection->phase == Phase::PeerClosed) return !HasInput(socket);
    char probe = 0;
    // Peeking gives 0 only when the end is next in line; unread bytes give 1, and an open, silent
    // connection -1.
    return ::recv(connection->fd.Get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

QByteArray TSockets::PeerAddr(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection ? AddressText(connection->peer) : QByteArray();
}

QByteArray TSockets::OfferedPeerAddr() const {
    return offered_.held && offered_.fd.Valid() ? AddressText(offered_.peer) : QByteArray();
}

QByteArray TSockets::PeerPort(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection ? QByteArray::number(AddressPort(connection->peer)) : QByteArray();
}

TSocketConnection& TSockets::Adopt(TSocketFd fd, const TSocketAddress& peer, bool watch) {
    const int socket = fd.Get();
    auto& slot = connections_[socket];
    slot = std::make_unique<TSocketConnection>(std::move(fd), ++lastSerial_, peer, &ledger_);
    if (watch) WatchReadable(*slot, true);
    return *slot;
}

TSocketConnection* TSockets::Find(int socket, quint64 serial) {
    const auto it = connections_.find(socket);
    return it != connections_.end() && it->second->serial == serial ? it->second.get() : nullptr;
}

// Takes no serial, since the program knows only numbers; connections being closed are hidden from
// it.
TSocketConnection* TSockets::FindVisible(int socket) const {
    const auto it = connections_.find(socket);
    return it != connections_.end() && it->second->Visible() ? it->second.get() : nullptr;
}

bool TSockets::IsLive(int socket, quint64 serial) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection && connection->serial == serial;
}

void TSockets::Announce(const TSocketConnection& connection, Announcement announcement) {
    // Number and serial are captured instead of the connection, which may be gone when the event
    // is due.
    const int socket = connection.fd.Get();
    const quint64 serial = connection.serial;
    ++queued_;
    QMetaObject::invokeMethod(
        this,
        [this, socket, serial, announcement] {
            // Counted down before any early return; a missed one would keep AnnounceData from ever
            // raising at once again.
            --queued_;
            if (!IsLive(socket, serial)) return;
            if (announcement == &TSockets::OnDataAvailable) {
                RaiseDataAvailable(socket, serial);
                return;
            }
            // The handler may delete this component, after which no member may be touched.
            const QPointer<TSockets> alive(this);
            ++raising_;
            emit(this->*announcement)(socket);
            if (alive) --raising_;
        },
        Qt::QueuedConnection);
}

void TSockets::AnnounceData(const TSocketConnection& connection) {
    // Raised at once only with no handler of this component running (which it could re-enter)
    // and nothing of it still queued (which it would overtake); otherwise queued like the rest.
    if (raising_ == 0 && queued_ == 0)
        RaiseDataAvailable(connection.fd.Get(), connection.serial);
    else
        Announce(connection, &TSockets::OnDataAvailable);
}

void TSockets::RaiseDataAvailable(int socket, quint64 serial) {
    // A reply to what arrived is most often followed by the close, as in OnDataNeeded.
    const QPointer<TSockets> alive(this);
    // A handler may run an event loop in which another connection's handler starts, so the outer
    // socket is put back afterwards.
    const int outerCork = std::exchange(corking_, socket);
    ++raising_;
    emit OnDataAvailable(socket);
    if (!alive) return;
    --raising_;
    corking_ = outerCork;
    // Looked up anew by number and serial, as the handler may have closed the connection and the
    // number may already belong to another.
    TSocketConnection* reader = Find(socket, serial);
    if (!reader) return;
    RenewDueWatch(*reader);
    if (reader->Visible() && reader->corked) Uncork(*reader);
}

void TSockets::RenewDueWatch(TSocketConnection& connection) {
    // The flag is cleared even when the phase forbids watching, so a put-off watch cannot come
    // back later.
    if (std::exchange(connection.readWatchDue, false) && connection.phase == Phase::Open)
        WatchReadable(connection, true);
}

// The code is recorded at once, the event only queued. stillWanted is asked just before raising,
// so an error whose attempt or connection has gone meanwhile stays silent but can still be read
// with TakeLastError.
void TSockets::Fail(int socket, int code, std::function<bool()> stillWanted) {
    lastError_ = code;
    if (quiet_) return;
    ++queued_;
    QMetaObject::invokeMethod(
        this,
        [this, socket, code, stillWanted = std::move(stillWanted)] {
            --queued_;
            if (stillWanted && !stillWanted()) return;
            const QPointer<TSockets> alive(this);
            ++raising_;
            emit OnErrorOccurred(socket, code, WinsockText(code));
            if (alive) --raising_;
        },
        Qt::QueuedConnection);
}

// Stops both watches and drops unsent output, but keeps the connection in the map, so its number
// stays taken until the program disconnects it. Only a failure from the Open phase is reported: a
// second one, or one after the peer's close, adds no event.
void TSockets::FailConnection(TSocketConnection& connection, int posixErrno) {
    WatchReadable(connection, false);
    WatchWritable(connection, false);
    connection.output.Clear();
    const bool wasOpen = connection.phase == Phase::Open;
    connection.phase = Phase::Failed;
    if (!wasOpen) return;
    const int socket = connection.fd.Get();
    const quint64 serial = connection.serial;
    Fail(socket, WinsockCode(posixErrno),
         [this, socket, serial] { return IsLive(socket, serial); });
}

}  // namespace tesslane
