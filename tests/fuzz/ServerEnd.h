#pragma once

#include <QByteArray>

namespace tesslane::fuzz {

// The server's end of the one connection an input plays, as the targets' scripts drive it: the
// scripted stand-in's peer (ScriptedSockets.h) or a real loopback one (LoopbackPeer.h).
class IServerEnd {
  public:
    virtual ~IServerEnd() = default;
    // Bytes that reach the client after those sent before.
    virtual void Send(const QByteArray& bytes) = 0;
    // Closes the sending side after what was sent; what the client writes is still read.
    virtual void HalfClose() = 0;
    // Closes the connection after what was sent.
    virtual void Close() = 0;
    // A reset after what was sent; with overtakeUnread, what the client has not read yet is lost
    // (where the peer can make it so).
    virtual void ResetConnection(bool overtakeUnread) = 0;
};

}  // namespace tesslane::fuzz
