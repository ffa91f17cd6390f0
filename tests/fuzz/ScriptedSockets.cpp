#include "ScriptedSockets.h"

#include <algorithm>
#include <utility>

#include "platform/SocketConnection.h"
#include "platform/SocketConnector.h"
#include "platform/SocketPoller.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"

namespace tesslane {

namespace {

constexpr int kDefaultReceiveLength = 8192;

}  // namespace

// The newest TSockets becomes the one whose signals the peer emits; there is a single peer for the
// process.
TSockets::TSockets(QObject* parent) : QObject(parent) { fuzz::ScriptedPeer().owner_ = this; }

TSockets::~TSockets() {
    fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    // An older object destroyed after a newer one was made must not take the peer away from it.
    if (peer.owner_ == this) peer.owner_ = nullptr;
}

void TSockets::SConnect() {
    fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    Disconnect();
    peer.NewConnection();
    // Set after NewConnection, which clears it. Each connection gets a fresh number, so calls with
    // an old one fail the comparison with socket_.
    peer.socket_ = peer.nextSocket_++;
    peer.clientOpen_ = true;
    current_ = peer.socket_;
    peer.Kick();
}

// TLS without TLS: the handshake takes one step of the event loop and ends as the peer says.
void TSockets::SConnectSecure() {
    SConnect();
    // Must follow SConnect, which clears the flag through NewConnection. The step already posted
    // runs later from the event loop and so sees it.
    fuzz::ScriptedPeer().implicitTls_ = true;
}

void TSockets::StartTls() {
    fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    if (current_ != peer.socket_ || !peer.clientOpen_ || !peer.connected_ || peer.secure_ ||
        peer.upgradePending_)
        return;
    peer.upgradePending_ = true;
    peer.Kick();
}

bool TSockets::IsSecure(int socket) const {
    const fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    return socket == peer.socket_ && peer.clientOpen_ && peer.secure_;
}

void TSockets::Disconnect() {
    fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    if (current_ == peer.socket_ && peer.clientOpen_) {
        peer.clientOpen_ = false;
        // A connection still being made is abandoned without reaching the peer.
        peer.disconnectPending_ = peer.connected_;
        // Text already in outgoing_ still reaches the peer, since Step handles it before the
        // pending disconnect.
        peer.Kick();
    }
    current_ = -1;
}

QByteArray TSockets::GetText() {
    fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    if (current_ != peer.socket_ || !peer.clientOpen_ || !peer.connected_) {
        lastError_ = wsa::NotConnected;
        return {};
    }
    const int limit = maximumReceiveLength_ > 0 ? maximumReceiveLength_ : kDefaultReceiveLength;
    const qsizetype n = std::min<qsizetype>(limit, peer.input_.size());
    QByteArray text = peer.input_.left(n);
    peer.input_.remove(0, n);
    // Lets what is left be announced again: with 10000 bytes waiting and the default limit, this
    // call returns 8192 and a later step announces the other 1808.
    peer.announced_ = false;
    peer.Kick();
    return text;
}

void TSockets::SetText(const QByteArray& text) { SSend(current_, text, 0, nullptr); }

void TSockets::SSend(int socket, const QByteArray& text, int /*pieceSize*/, int* count) {
    fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    if (count) *count = 0;
    if (socket != peer.socket_ || !peer.clientOpen_ || !peer.connected_) {
        lastError_ = wsa::NotConnected;
        return;
    }
    // The text is dropped with a count of 0 and no error set; the failure itself was already
    // reported by a signal.
    if (peer.resetAnnounced_ || peer.tlsFailed_) return;
    if (peer.upgradePending_) {
        // Counted as sent but kept back until the handshake succeeds, so it never appears among
        // the bytes received in clear.
        peer.held_ += text;
        if (count) *count = static_cast<int>(text.size());
        return;
    }
    peer.outgoing_ += text;
    if (count) *count = static_cast<int>(text.size());
    peer.Kick();
}

bool TSockets::HasInput(int socket) const {
    const fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    return socket == peer.socket_ && peer.clientOpen_ && !peer.input_.isEmpty();
}

bool TSockets::PeerHasClosed(int socket) const {
    // True only after the client has read everything that came before the close, so no data is
    // lost by acting on it.
    const fuzz::TScriptedPeer& peer = fuzz::ScriptedPeer();
    return socket == peer.socket_ && peer.clientOpen_ && peer.peerClosing_ &&
           peer.arrivals_.isEmpty() && peer.input_.isEmpty();
}

int TSockets::TakeLastError() { return std::exchange(lastError_, 0); }

// The server side is not scripted: it is there for the services linked with the client ones,
// and listens nowhere.
void TSockets::Listen() { lastError_ = wsa::InvalidArgument; }
void TSockets::CancelListen() {}
int TSockets::ListeningPort() const { return 0; }
int TSockets::Accept() {
    lastError_ = wsa::InvalidArgument;
    return -1;
}
QByteArray TSockets::PeerAddr(int /*socket*/) const { return {}; }
QByteArray TSockets::PeerPort(int /*socket*/) const { return {}; }
QByteArray TSockets::OfferedPeerAddr() const { return {}; }

}  // namespace tesslane

namespace tesslane::fuzz {

TScriptedPeer& ScriptedPeer() {
    // Built on first use, so it exists whenever a TSockets is constructed.
    static TScriptedPeer peer;
    return peer;
}

// The handlers are cleared here and not in NewConnection, so they survive a reconnect within one
// input. The outcome chosen with SetHandshake survives both.
void TScriptedPeer::Reset() {
    onConnected = nullptr;
    onReceived = nullptr;
    NewConnection();
}

void TScriptedPeer::NewConnection() {
    // Makes a step still in the event queue stale; that is why stepPosted_ can be cleared at once
    // and a new step posted.
    ++serial_;
    stepPosted_ = false;
    socket_ = -1;
    clientOpen_ = connected_ = clientClosed_ = disconnectPending_ = announced_ = false;
    peerClosing_ = closeAnnounced_ = resetPending_ = resetAnnounced_ = false;
    arrivals_.clear();
    input_.clear();
    outgoing_.clear();
    received_.clear();
    implicitTls_ = upgradePending_ = handshakeBegun_ = secure_ = tlsFailed_ = false;
    held_.clear();
    receivedInClear_.clear();
}

void TScriptedPeer::SetHandshake(bool succeeds, const QByteArray& reason) {
    handshakeSucceeds_ = succeeds;
    handshakeReason_ = reason;
}

void TScriptedPeer::Send(const QByteArray& bytes) {
    if (bytes.isEmpty() || peerClosing_ || resetPending_) return;
    // Kept as separate pieces, since Step moves one of them to the client at a time.
    arrivals_ << bytes;
    Kick();
}

void TScriptedPeer::HalfClose() {
    // Pieces sent earlier stay queued; the close is announced only after the client has read them.
    peerClosing_ = true;
    Kick();
}

void TScriptedPeer::ResetConnection(bool overtakeUnread) {
    if (resetPending_) return;
    resetPending_ = true;
    // Without this the client reads everything already sent before it sees the reset; with it,
    // unread bytes are lost, including those not yet announced.
    if (overtakeUnread) {
        arrivals_.clear();
        input_.clear();
    }
    Kick();
}

// Must agree with the branches of Step. True with no branch to match would post steps without end,
// and false for a deliverable event would leave it waiting.
bool TScriptedPeer::Busy() const {
    if (!outgoing_.isEmpty() || disconnectPending_) return true;
    if (!clientOpen_ || tlsFailed_) return false;
    if (upgradePending_) return true;
    // Input that was announced but not read is no work: GetText clears announced_ and kicks, which
    // resumes delivery.
    if (!connected_ || !arrivals_.isEmpty() || (!input_.isEmpty() && !announced_)) return true;
    if (resetPending_ && !resetAnnounced_) return input_.isEmpty();
    return peerClosing_ && !closeAnnounced_ && input_.isEmpty();
}

void TScriptedPeer::Kick() {
    // At most one step is in the queue for a connection.
    if (stepPosted_ || !owner_ || !Busy()) return;
    stepPosted_ = true;
    const quint64 serial = serial_;
    // Queued, so a signal is not emitted from inside the client's own call to GetText or SSend.
    // With owner_ as context, Qt drops the call if that object is destroyed first.
    QMetaObject::invokeMethod(
        owner_, [this, serial] { Step(serial); }, Qt::QueuedConnection);
}

void TScriptedPeer::Step(quint64 serial) {
    if (serial != serial_ || !owner_) return;
    stepPosted_ = false;
    TSockets& sockets = *owner_;
    // Copied because a handler may reconnect and change socket_ before the signal is emitted.
    const int socket = socket_;
    if (!outgoing_.isEmpty()) {
        // A peer that has reset reads nothing more.
        const QByteArray bytes = std::exchange(outgoing_, QByteArray());
        if (!resetPending_) {
            received_ += bytes;
            if (!secure_) receivedInClear_ += bytes;
            if (onReceived) onReceived(bytes);
        }
    } else if (disconnectPending_) {
        disconnectPending_ = false;
        clientClosed_ = true;
    } else if (!clientOpen_ || tlsFailed_) {
        return;
    } else if (!connected_ && implicitTls_ && !handshakeSucceeds_) {
        // The connection reached the peer, but the checked handshake failed: it ends at once.
        connected_ = true;
        handshakeBegun_ = true;
        if (onConnected) onConnected();
        clientOpen_ = false;
        clientClosed_ = true;
        emit sockets.OnErrorOccurred(-1, wsa::TlsFailed, handshakeReason_);
        return;
    } else if (!connected_) {
        connected_ = true;
        handshakeBegun_ = secure_ = implicitTls_;
        if (onConnected) onConnected();
        // onConnected may have led to a disconnect or a new connection, and then this socket must
        // not be announced.
        if (serial == serial_ && clientOpen_) emit sockets.OnSessionConnected(socket);
    } else if (upgradePending_) {
        upgradePending_ = false;
        handshakeBegun_ = true;
        if (!handshakeSucceeds_) {
            // The client's end stays open, unlike after a failed implicit handshake, but nothing
            // more is delivered to it; only its own disconnect is still processed.
            tlsFailed_ = true;
            held_.clear();
            emit sockets.OnErrorOccurred(socket, wsa::TlsFailed, handshakeReason_);
            return;
        }
        secure_ = true;
        // Released after secure_ is set, so it counts as encrypted, and before the signal, so text
        // sent by the handler follows it.
        outgoing_ += std::exchange(held_, QByteArray());
        emit sockets.OnSecured(socket);
    } else if (!arrivals_.isEmpty()) {
        input_ += arrivals_.takeFirst();
        // Pieces arriving before a read are merged under one announcement: 3 bytes and then 5 can
        // come out of one GetText as 8.
        if (!announced_) {
            announced_ = true;
            emit sockets.OnDataAvailable(socket);
        }
    } else if (!input_.isEmpty() && !announced_) {
        announced_ = true;
        emit sockets.OnDataAvailable(socket);
    } else if (resetPending_ && !resetAnnounced_ && input_.isEmpty()) {
        resetAnnounced_ = true;
        input_.clear();
        emit sockets.OnErrorOccurred(socket, wsa::ConnectionReset, "Connection reset by peer");
    } else if (peerClosing_ && !closeAnnounced_ && input_.isEmpty()) {
        closeAnnounced_ = true;
        emit sockets.OnSessionClosed(socket);
    }
    // Remaining events get a step of their own, so other event-loop work can run in between. After
    // a reconnect, SConnect has already kicked for the new serial.
    if (serial == serial_) Kick();
}

}  // namespace tesslane::fuzz
