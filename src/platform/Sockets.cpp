#include "platform/Sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/DescriptorLimit.h"
#include "platform/SocketAddress.h"
#include "platform/SocketConnection.h"
#include "platform/SocketConnector.h"
#include "platform/SocketErrors.h"
#include "platform/SocketListener.h"

namespace tesslane {

namespace {

using Phase = TSocketConnection::Phase;

constexpr int kDefaultReceiveLength = 8192;
// How long a closing connection waits for a peer that stops reading or never closes its side.
constexpr int kCloseGraceMs = 5000;
// How often closing connections are checked against that: one timer for all of them, since a
// timer per connection costs every other timer a longer insertion under load.
constexpr int kCloseSweepMs = 1000;
// Reads per wake-up while discarding input, so a peer that never stops sending cannot starve the
// event loop.
constexpr int kDrainReadsPerWake = 16;
// Connections offered per wake-up of the listener at most, so a flood cannot starve the rest.
constexpr int kOffersPerWake = 32;
// Closing connections kept at most; a peer that opens many and never closes them cannot hold
// more.
constexpr int kMaxClosing = 128;
// How long a closing connection may take at most, however steadily its peer reads.
constexpr int kCloseLimitMs = 60000;
// How long the listener rests after accepting failed for want of descriptors: a failing accept
// would otherwise wake it at once, again and again.
constexpr int kAcceptRestMs = 100;

bool WouldBlock(int posixErrno) {
    return posixErrno == EAGAIN || posixErrno == EWOULDBLOCK || posixErrno == EINTR;
}

}  // namespace

TSockets::TSockets(QObject* parent) : QObject(parent) {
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
    listenerWatcher_.reset();
    listener_.Reset();
}

int TSockets::TakeLastError() { return std::exchange(lastError_, 0); }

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
    // connection; a refusal ends the round.
    for (int offer = 0; offer < kOffersPerWake; ++offer) {
        if (!listener_.Valid() || listenerSerial != listenerSerial_) return;
        std::vector<std::pair<int, quint64>> accepted;
        auto* const outer = std::exchange(acceptedInOffer_, &accepted);
        const QPointer<TSockets> alive(this);
        emit OnSessionAvailable(listener_.Get());
        if (!alive) return;
        acceptedInOffer_ = outer;
        // Raised here, not queued: the connection can be written to now, and a pass of the event
        // loop per connection is what a busy listener cannot afford.
        for (const auto& [socket, serial] : accepted) {
            if (IsLive(socket, serial)) emit OnDataNeeded(socket);
            if (!alive) return;
        }
        if (!listener_.Valid() || listenerSerial != listenerSerial_) return;
        if (accepted.empty()) {
            // Left in the queue it would be offered forever; the refused client gets an orderly
            // close. A listener resting after a failed accept has nothing to take.
            if (acceptRest_.isActive()) break;
            TSocketAddress peer;
            int error = 0;
            const int fd = TakePending(peer, error);
            if (fd >= 0)
                BeginClose(Adopt(TSocketFd(fd), peer));
            else if (IsDescriptorShortage(error))
                Starved(error);
            break;
        }
        pollfd pending{listener_.Get(), POLLIN, 0};
        if (::poll(&pending, 1, 0) != 1) break;
    }
}

int TSockets::TakePending(TSocketAddress& peer, int& error) {
    const auto take = [&] {
        peer.length = sizeof peer.storage;
        return ::accept4(listener_.Get(), peer.Raw(), &peer.length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    };
    int fd = take();
    if (fd < 0 && IsDescriptorShortage(errno) && CloseOldestClosing()) fd = take();
    if (fd < 0) {
        error = errno;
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
        if (CloseOldestClosing()) {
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
    const int fd = TakePending(peer, error);
    if (fd < 0) {
        if (IsDescriptorShortage(error))
            Starved(error);
        else
            Fail(listener_.Get(), WinsockCode(error));
        return -1;
    }
    TSocketConnection& connection = Adopt(TSocketFd(fd), peer);
    current_ = fd;
    if (acceptedInOffer_)
        acceptedInOffer_->emplace_back(fd, connection.serial);
    else
        Announce(connection, &TSockets::OnDataNeeded);
    return fd;
}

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
    QMetaObject::invokeMethod(
        this,
        [this, attempt] {
            if (attempt == connectAttempt_ && connector_) connector_->Start();
        },
        Qt::QueuedConnection);
}

void TSockets::ConnectEnded(quint64 attempt) {
    if (attempt != connectAttempt_ || !connector_) return;
    const std::unique_ptr<TSocketConnector> connector = std::move(connector_);
    TSocketFd fd = connector->TakeSocket();
    if (!fd.Valid()) {
        Fail(connector->TriedSocket(), connector->Error(),
             [this, attempt] { return attempt == connectAttempt_; });
        return;
    }
    TSocketConnection& connection = Adopt(std::move(fd), connector->Peer());
    current_ = connection.fd.Get();
    connection.host = connector->Host();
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
    const int error = errno;
    text.truncate(n > 0 ? n : 0);
    if (connection->phase != Phase::Open) return text;
    if (n < 0 && !WouldBlock(error)) {
        FailConnection(*connection, error);
        return {};
    }
    // Read: the next arrival (or what is still left) may be announced again.
    connection->announced = false;
    connection->reader->setEnabled(true);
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
    connection->output.Append(text, pieceSize);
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
    current_ = -1;
    if (connection) BeginClose(*connection);
}

bool TSockets::HasInput(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    if (connection && connection->tls) return SecureHasInput(*connection);
    char probe = 0;
    return connection && ::recv(connection->fd.Get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

bool TSockets::PeerHasClosed(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    if (!connection) return false;
    if (connection->phase == Phase::PeerClosed) return !HasInput(socket);
    char probe = 0;
    return ::recv(connection->fd.Get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

QByteArray TSockets::PeerAddr(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection ? AddressText(connection->peer) : QByteArray();
}

QByteArray TSockets::PeerPort(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection ? QByteArray::number(AddressPort(connection->peer)) : QByteArray();
}

TSocketConnection& TSockets::Adopt(TSocketFd fd, const TSocketAddress& peer) {
    const int socket = fd.Get();
    const quint64 serial = ++lastSerial_;
    auto connection = std::make_unique<TSocketConnection>(std::move(fd), serial, peer, this);
    connect(connection->reader.get(), &QSocketNotifier::activated, this,
            [this, socket, serial] { Readable(socket, serial); });
    auto& slot = connections_[socket];
    slot = std::move(connection);
    return *slot;
}

TSocketConnection* TSockets::Find(int socket, quint64 serial) {
    const auto it = connections_.find(socket);
    return it != connections_.end() && it->second->serial == serial ? it->second.get() : nullptr;
}

TSocketConnection* TSockets::FindVisible(int socket) const {
    const auto it = connections_.find(socket);
    return it != connections_.end() && it->second->Visible() ? it->second.get() : nullptr;
}

bool TSockets::IsLive(int socket, quint64 serial) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection && connection->serial == serial;
}

void TSockets::Announce(const TSocketConnection& connection, Announcement announcement) {
    const int socket = connection.fd.Get();
    const quint64 serial = connection.serial;
    QMetaObject::invokeMethod(
        this,
        [this, socket, serial, announcement] {
            if (IsLive(socket, serial)) emit(this->*announcement)(socket);
        },
        Qt::QueuedConnection);
}

void TSockets::Fail(int socket, int code, std::function<bool()> stillWanted) {
    lastError_ = code;
    if (quiet_) return;
    QMetaObject::invokeMethod(
        this,
        [this, socket, code, stillWanted = std::move(stillWanted)] {
            if (!stillWanted || stillWanted())
                emit OnErrorOccurred(socket, code, WinsockText(code));
        },
        Qt::QueuedConnection);
}

void TSockets::FailConnection(TSocketConnection& connection, int posixErrno) {
    connection.reader->setEnabled(false);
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

void TSockets::Readable(int socket, quint64 serial) {
    TSocketConnection* connection = Find(socket, serial);
    if (!connection) return;
    if (!connection->Visible()) {
        Drain(*connection);
        return;
    }
    if (connection->phase != Phase::Open) {
        connection->reader->setEnabled(false);
        return;
    }
    if (connection->tls) {
        SecureReadable(*connection);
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
    // Level-triggered, but silent until the program has read.
    connection->reader->setEnabled(false);
    if (n > 0) {
        connection->announced = true;
        Announce(*connection, &TSockets::OnDataAvailable);
    } else {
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
    const auto result = secure ? connection.tls->Write(connection.output)
                               : connection.output.WriteTo(connection.fd.Get());
    const bool closing = !connection.Visible();
    if (closing && result.written > 0) connection.deadline.setRemainingTime(kCloseGraceMs);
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

void TSockets::BeginClose(TSocketConnection& connection) {
    if (connection.phase == Phase::Failed) {
        Close(connection);
        return;
    }
    connection.phase = Phase::Flushing;
    connection.announced = false;
    connection.deadline.setRemainingTime(kCloseGraceMs);
    connection.closingLimit.setRemainingTime(kCloseLimitMs);
    connection.closingOrder = ++lastClosingOrder_;
    if (!closeSweep_.isActive()) closeSweep_.start();
    // Input is dropped from now on: bytes left unread at close() would make the kernel reset the
    // connection and the peer could lose the end of the reply.
    connection.reader->setEnabled(true);
    if (connection.output.Empty())
        ShutDownAndDrain(connection);
    else
        WatchWritable(connection, true);
    // The one just begun is the newest, so it is never the one closed here.
    const auto closing = std::count_if(connections_.begin(), connections_.end(),
                                       [](const auto& entry) { return !entry.second->Visible(); });
    if (closing > kMaxClosing) CloseOldestClosing();
}

void TSockets::WatchWritable(TSocketConnection& connection, bool on) {
    if (connection.writer) {
        connection.writer->setEnabled(on);
        return;
    }
    // Made on first need: most replies fit the kernel's buffer at once, and every notifier costs
    // the event loop work when it is added and again when it goes.
    if (!on) return;
    const int socket = connection.fd.Get();
    const quint64 serial = connection.serial;
    connection.writer = MakeNotifier(socket, QSocketNotifier::Write, this);
    connect(connection.writer.get(), &QSocketNotifier::activated, this,
            [this, socket, serial] { Writable(socket, serial); });
}

void TSockets::ShutDownAndDrain(TSocketConnection& connection) {
    if (connection.tls && !connection.tls->SendCloseNotify()) {
        WatchWritable(connection, true);
        return;
    }
    ::shutdown(connection.fd.Get(), SHUT_WR);
    connection.phase = Phase::Draining;
    connection.deadline.setRemainingTime(kCloseGraceMs);
    connection.reader->setEnabled(true);
    // A peer that has closed already is not waited for: under a burst of such clients their
    // descriptors would pile up until the next pass of the event loop.
    Drain(connection);
}

void TSockets::Drain(TSocketConnection& connection) {
    char sink[16384];
    for (int i = 0; i < kDrainReadsPerWake; ++i) {
        const ssize_t n = ::recv(connection.fd.Get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && WouldBlock(errno)) return;
        if (n == 0 && connection.phase == Phase::Flushing) {
            // The peer has finished sending; the reply still goes out before our side closes.
            connection.reader->setEnabled(false);
            return;
        }
        Close(connection);
        return;
    }
}

void TSockets::SweepClosing() {
    bool closing = false;
    for (auto it = connections_.begin(); it != connections_.end();) {
        const TSocketConnection& connection = *it->second;
        if (!connection.Visible() &&
            (connection.deadline.hasExpired() || connection.closingLimit.hasExpired())) {
            it = connections_.erase(it);
            continue;
        }
        closing = closing || !connection.Visible();
        ++it;
    }
    if (!closing) closeSweep_.stop();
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
    char sink[16384];
    for (int i = 0; i < kDrainReadsPerWake; ++i) {
        if (::recv(connection.fd.Get(), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    }
    Close(connection);
}

void TSockets::Close(TSocketConnection& connection) { connections_.erase(connection.fd.Get()); }

}  // namespace tesslane
