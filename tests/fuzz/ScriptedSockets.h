#pragma once

// The sockets component without sockets, for fuzz targets that list ScriptedSockets.cpp: it
// defines TSockets' client side in place of the real one (the linker then takes nothing of the
// real component), so the service under test runs its own code unchanged while the server's bytes
// come from the input, without a connection, a kernel round trip or a wait per input. Events keep
// the component's rules: each comes from the event loop, never from inside the call that caused
// it and never for a socket the program has disconnected; an arrival is announced once until
// GetText reads, and again while input is left; the peer's close is announced once everything
// it sent has been read; GetText returns at most MaximumReceiveLength bytes. TLS is stood in for:
// the handshake (of SConnectSecure, or of StartTls once the bytes before it are handed over)
// succeeds or fails as the peer is told, without a byte of its own; the peer sees what the client
// wrote in clear apart from all it wrote. One scripted
// connection at a time per process. The server side only refuses (the services linked with the
// client ones need it to link). A member of TSockets that a linked service begins to use needs
// its stand-in here: until then the link fails, naming it, rather than mixing in the real one.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <functional>

#include "ServerEnd.h"

namespace tesslane {
class TSockets;
}

namespace tesslane::fuzz {

class TScriptedPeer final : public IServerEnd {
  public:
    // Forgets the connection and the handlers of the last input.
    void Reset();

    // The client has connected; the peer may send at once.
    std::function<void()> onConnected;
    // Bytes the client wrote, in order, handed over from the event loop.
    std::function<void(const QByteArray&)> onReceived;

    // Bytes that reach the client as one arrival, after those sent before.
    void Send(const QByteArray& bytes) override;
    // The peer closes its sending side after what it sent; it still reads.
    void HalfClose() override;
    // The client sees a close as for HalfClose: the stand-in never rejects what it writes later.
    void Close() override { HalfClose(); }
    // A reset after what was sent; with overtakeUnread, what the client has not read yet is lost.
    void ResetConnection(bool overtakeUnread) override;

    // What the client wrote so far, and whether it has closed (all it wrote handed over first).
    const QByteArray& Received() const { return received_; }
    bool ClientClosed() const { return clientClosed_; }
    // The client's connection reached the peer in this input.
    bool Connected() const { return connected_; }

    // How the next TLS handshake ends: done, or failed with the reason (as the TLS library's).
    void SetHandshake(bool succeeds, const QByteArray& reason = "certificate verify failed");
    // A handshake was begun on this connection; it ended well and TLS is on.
    bool HandshakeBegun() const { return handshakeBegun_; }
    bool Secure() const { return secure_; }
    // What the client wrote before TLS was on.
    const QByteArray& ReceivedInClear() const { return receivedInClear_; }

  private:
    friend class tesslane::TSockets;

    // Starts the next connection, the handlers kept.
    void NewConnection();
    // Has the event loop take the next step soon, once.
    void Kick();
    // One step: the client's bytes to the peer, one arrival, or one event to the program.
    void Step(quint64 serial);
    bool Busy() const;

    TSockets* owner_ = nullptr;
    quint64 serial_ = 0;  // per connection, so a step posted for an earlier one does nothing
    bool stepPosted_ = false;
    int socket_ = -1;
    int nextSocket_ = 100;
    bool clientOpen_ = false;
    bool connected_ = false;
    bool clientClosed_ = false;
    bool disconnectPending_ = false;
    bool announced_ = false;
    bool peerClosing_ = false;
    bool closeAnnounced_ = false;
    bool resetPending_ = false;
    bool resetAnnounced_ = false;
    QList<QByteArray> arrivals_;  // sent by the peer, not arrived yet
    QByteArray input_;            // arrived at the client, not read yet
    QByteArray outgoing_;         // written by the client, not handed to the peer yet
    QByteArray received_;

    bool handshakeSucceeds_ = true;
    QByteArray handshakeReason_;
    bool implicitTls_ = false;     // the connection is SConnectSecure's
    bool upgradePending_ = false;  // StartTls asked for, its handshake not yet done
    bool handshakeBegun_ = false;
    bool secure_ = false;
    bool tlsFailed_ = false;  // nothing more is raised until Disconnect
    QByteArray held_;         // written after StartTls, sent once secured
    QByteArray receivedInClear_;
};

// The peer of the process's scripted connection.
TScriptedPeer& ScriptedPeer();

}  // namespace tesslane::fuzz
