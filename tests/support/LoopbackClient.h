#pragma once

#include <sys/socket.h>

#include <QByteArray>

namespace tesslane::test {

// A plain TCP client on the loopback address, on its own descriptor, as a finger, daytime or
// mail client is to the program's servers. It reads only when told, so it can be as slow as a
// test needs; ReadUntilClosed runs the event loop meanwhile, for a server in the same thread.
class TLoopbackClient {
  public:
    struct Options {
        int family = AF_INET;
        // Finish the handshake before the constructor returns (the kernel does it without the
        // server's help); else WaitConnected waits for it.
        bool waitConnected = true;
        // The receive buffer's size, 0 for the system's.
        int receiveBuffer = 0;
        // The IPv4 address to connect from, in host order (any of 127.0.0.0/8 is this machine's
        // loopback), so a test can be several peers; 0 for the system's choice.
        quint32 fromAddress = 0;
    };

    explicit TLoopbackClient(int port) : TLoopbackClient(port, Options{}) {}
    TLoopbackClient(int port, Options options);
    ~TLoopbackClient() { Close(); }
    TLoopbackClient(const TLoopbackClient&) = delete;
    TLoopbackClient& operator=(const TLoopbackClient&) = delete;

    // The handshake is done (at once when the constructor waited for it).
    bool WaitConnected(int ms = 5000);
    // The connect call's error, 0 when it succeeded or is under way.
    int ConnectError() const { return connectError_; }
    int LocalPort() const;

    // Small texts only: they must fit into the kernel's buffers. False when they could not go.
    bool Send(const QByteArray& bytes);
    // Reads what is there, at most budget bytes; true once the end (or an error) was seen.
    bool Read(qsizetype budget = 1 << 20);
    // Everything until the server's end, running the event loop meanwhile; what came so far on
    // time-out (Closed() then tells).
    QByteArray ReadUntilClosed(int ms = 5000);

    const QByteArray& Received() const { return received_; }
    // The server closed its end (all it sent read), or the connection failed.
    bool Closed() const { return eof_ || readError_ != 0; }
    bool Eof() const { return eof_; }
    int ReadError() const { return readError_; }

    // Closes the sending side only; the client still reads.
    void ShutdownWrite();
    // Ends with a reset instead of a close.
    void Reset();
    void Close();

  private:
    int fd_ = -1;
    int connectError_ = 0;
    QByteArray received_;
    bool eof_ = false;
    int readError_ = 0;
};

// A socket bound to a loopback port, listening (and never accepting) or, to make a port nobody
// answers on, not.
class TLoopbackPort {
  public:
    TLoopbackPort(int family, bool listen);
    ~TLoopbackPort();
    TLoopbackPort(const TLoopbackPort&) = delete;
    TLoopbackPort& operator=(const TLoopbackPort&) = delete;

    bool Ok() const { return ok_; }
    int Port() const;

  private:
    int fd_;
    bool ok_ = false;
};

// The loopback address of the family (AF_INET or AF_INET6) with the port, and its length.
sockaddr_storage LoopbackAddress(int family, int port, socklen_t& length);
// The port a socket is bound to, -1 if none.
int BoundPort(int fd);

}  // namespace tesslane::test
