#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "ServerEnd.h"

namespace tesslane::fuzz {

// A server on 127.0.0.1 for the loopback targets, one connection per input, on plain
// descriptors: what it sends is handed to the kernel at once, and it needs no event-loop pass of
// its own between an arrival and its answer, so an input's time is the client's. The client's
// bytes are read, and handed over, from the event loop; when the client closes, its end is closed
// too, as a server does.
class TLoopbackPeer final : public IServerEnd {
  public:
    TLoopbackPeer();
    ~TLoopbackPeer() override;
    TLoopbackPeer(const TLoopbackPeer&) = delete;
    TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

    quint16 Port() const { return port_; }

    // Forgets the connection and the handlers of the last input; connections still waiting to
    // be accepted belong to no input and are closed.
    void Reset();

    // A connection was accepted; the peer may send at once. Later ones in the same input are
    // closed unread.
    std::function<void()> onConnected;
    // Bytes the client wrote, in order.
    std::function<void(const QByteArray&)> onReceived;

    void Send(const QByteArray& bytes) override;
    void HalfClose() override;
    void Close() override;
    // The kernel decides what the client loses; overtakeUnread changes nothing here.
    void ResetConnection(bool overtakeUnread) override;

    // The client's connection reached the peer in this input.
    bool Connected() const { return connected_; }
    // That connection is over: the client closed or reset it, or the peer closed or reset it.
    bool Ended() const { return connected_ && fd_ < 0; }
    // The client closed (or reset) its end.
    bool ClientClosed() const { return clientClosed_; }
    const QByteArray& Received() const { return received_; }

  private:
    void Accept();
    void Readable();
    void Writable();
    // Hands what is queued to the kernel; false when the connection failed.
    bool Flush();
    // Runs the close asked for once everything queued is out.
    void FinishWhenFlushed();
    void CloseConnection();

    int listener_ = -1;
    quint16 port_ = 0;
    std::unique_ptr<QSocketNotifier> accepting_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> reading_;
    std::unique_ptr<QSocketNotifier> writing_;
    bool connected_ = false;
    bool clientClosed_ = false;
    enum class TClosing { None, Half, Full, Reset } closing_ = TClosing::None;
    bool halfClosed_ = false;
    QByteArray outgoing_;
    QByteArray received_;
};

}  // namespace tesslane::fuzz
