#pragma once

#include <sys/socket.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

namespace tesslane::test {

// A plain TCP client on loopback that reads until the server closes, as a finger or daytime
// client does.
class TLoopbackClient {
  public:
    explicit TLoopbackClient(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    // The kernel completes the handshake on its own, so this need not run the event loop (and
    // must not: a server that closes at once would make the connected state hard to see).
    bool WaitConnected(int ms = 5000) { return socket_.waitForConnected(ms); }
    void Send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // Everything until the server closes; nullopt-like empty plus closed() false on time-out.
    QByteArray ReadUntilClosed(int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (socket_.state() != QAbstractSocket::UnconnectedState && t.elapsed() < ms) {
            received_ += socket_.readAll();
            QTest::qWait(5);
        }
        received_ += socket_.readAll();
        return received_;
    }
    bool Closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    quint16 LocalPort() const { return socket_.localPort(); }
    // Ends with a reset instead of a close.
    void Reset() {
        const linger noLinger{1, 0};
        ::setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                     sizeof noLinger);
        socket_.abort();
    }
    QTcpSocket& Socket() { return socket_; }

  private:
    QTcpSocket socket_;
    QByteArray received_;
};

}  // namespace tesslane::test
