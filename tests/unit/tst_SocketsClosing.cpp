// How an accepted connection ends when the program closes it: at once for a client that has said
// nothing (with CloseSilentAtOnce), after the client's own end for one that has, and always with
// the whole reply and without a reset that could destroy it; a reply that cannot be finished ends
// with a reset, and the replies waiting for slow peers are bounded in memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

using tesslane::TSockets;

namespace {

constexpr int kWaitMs = 10000;

bool RunUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QTest::qWait(1);
    return done();
}

// A raw IPv4 client: unlike the shared loopback client it tells a reset from an orderly end, and
// can go on sending once the server has ended.
class RawClient {
  public:
    explicit RawClient(int port, int receiveBuffer = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<quint16>(port));
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }

    // Small texts only; false once the connection is gone (a reset seen).
    bool Send(const QByteArray& text) {
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, 2000) != 1) return false;
        return ::send(fd_, text.constData(), static_cast<size_t>(text.size()), MSG_NOSIGNAL) ==
               text.size();
    }

    // Reads what is there, at most budget bytes; true once the end or an error was seen.
    bool Read(qsizetype budget = qsizetype{1} << 30) {
        char buffer[65536];
        while (!eof && readError == 0 && budget > 0) {
            const ssize_t n = ::recv(
                fd_, buffer,
                static_cast<size_t>(std::min<qsizetype>(qsizetype{sizeof buffer}, budget)), 0);
            if (n > 0) {
                received.append(buffer, n);
                budget -= n;
            } else if (n == 0) {
                eof = true;
            } else if (errno != EAGAIN) {
                readError = errno;
            } else {
                break;
            }
        }
        return eof || readError != 0;
    }

    // Whether the server's side is gone for good: what is sent now is answered with a reset.
    bool SeesReset() {
        return RunUntil(
            [&] {
                if (!Send("late\r\n")) return true;
                QTest::qWait(5);
                char byte = 0;
                return ::recv(fd_, &byte, 1, MSG_DONTWAIT) < 0 && errno != EAGAIN;
            },
            200);
    }

    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    int Fd() const { return fd_; }

    void Close() {
        ::close(fd_);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }

    QByteArray received;
    bool eof = false;
    int readError = 0;

  private:
    int fd_;
    bool connected_ = false;
};

QByteArray Pattern(qsizetype size) {
    QByteArray text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

bool DescriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A listening component that answers every connection with one text and closes it, from the
// handler of what the client sent (replyOnData) or at once on accepting it.
struct Server {
    Server(bool closeSilentAtOnce, QByteArray text, bool replyOnData) : reply(std::move(text)) {
        sockets.SetCloseSilentAtOnce(closeSilentAtOnce);
        sockets.SetPort(QStringLiteral("0"));
        sockets.Listen();
        QObject::connect(&sockets, &TSockets::OnSessionAvailable, &sockets, [this](int) {
            const int socket = sockets.Accept();
            // A small send buffer stands for a large one with a slower reader: the kernel asks
            // for more only after a long while.
            if (socket >= 0 && sendBuffer > 0)
                ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        });
        QObject::connect(&sockets,
                         replyOnData ? &TSockets::OnDataAvailable : &TSockets::OnDataNeeded,
                         &sockets, [this, replyOnData](int socket) {
                             sockets.SetCurrent(socket);
                             if (replyOnData) heard += sockets.GetText();
                             sockets.SetText(reply);
                             sockets.Disconnect();
                             closed = socket;
                             served.push_back(socket);
                             openAfterClose = DescriptorOpen(socket);
                         });
        QObject::connect(&sockets, &TSockets::OnErrorOccurred, &sockets,
                         [this](int, int, const QByteArray&) { ++errors; });
    }
    int Port() const { return sockets.ListeningPort(); }

    TSockets sockets;
    QByteArray reply;
    QByteArray heard;
    int sendBuffer = 0;
    int closed = -1;
    std::vector<int> served;  // the connections answered, in order
    bool openAfterClose = false;
    int errors = 0;
};

// Reads from the client in a thread of its own, chunk bytes every 10 ms, so its pace holds
// whatever the event loop does; after stopAfter bytes (-1: never) it reads no more until told to
// take the rest.
class PacedReader {
  public:
    PacedReader(RawClient& client, qsizetype chunk, qsizetype stopAfter)
        : client_(client), thread_([this, chunk, stopAfter] { Run(chunk, stopAfter); }) {}
    ~PacedReader() {
        takeTheRest = true;
        quit_ = true;
        thread_.join();
    }
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    std::atomic<bool> takeTheRest{false};
    std::atomic<bool> ended{false};  // the end or an error was seen

  private:
    void Run(qsizetype chunk, qsizetype stopAfter) {
        while (!quit_ && !ended) {
            const bool stopped = stopAfter >= 0 && client_.received.size() >= stopAfter;
            if (!stopped || takeTheRest)
                ended = client_.Read(takeTheRest ? qsizetype{1} << 30 : chunk);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    RawClient& client_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

class TestSocketsClosing : public QObject {
    Q_OBJECT

  private slots:
    void replyArrivesWholeWithAnOrderlyEnd_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("replyOnData");
        QTest::addColumn<qsizetype>("replySize");
        QTest::addColumn<bool>("waitsForClient");
        // A silent client has nothing a reset could cost it: its connection ends with the close.
        QTest::newRow("silent client, closed at once")
            << true << QByteArray() << false << qsizetype{26} << false;
        // More than the kernel takes at once: the end follows the last byte, not the close call.
        QTest::newRow("silent client, 4 MB reply, closed once it has gone")
            << true << QByteArray() << false << (qsizetype{4} << 20) << false;
        // Its request came before the reply, unread when the handler closes: a close now would be
        // a reset, so it is waited for.
        QTest::newRow("request unread at the close")
            << true << QByteArray("request\r\n") << false << qsizetype{26} << true;
        QTest::newRow("request read, reply to it")
            << true << QByteArray("request\r\n") << true << qsizetype{26} << true;
        QTest::newRow("request read, 4 MB reply")
            << true << QByteArray("request\r\n") << true << (qsizetype{4} << 20) << true;
        QTest::newRow("silent client, component that waits for every client")
            << false << QByteArray() << false << qsizetype{26} << true;
    }

    void replyArrivesWholeWithAnOrderlyEnd() {
        QFETCH(bool, atOnce);
        QFETCH(QByteArray, request);
        QFETCH(bool, replyOnData);
        QFETCH(qsizetype, replySize);
        QFETCH(bool, waitsForClient);
        const QByteArray reply = Pattern(replySize);
        Server server(atOnce, reply, replyOnData);
        // A small receive buffer keeps a large reply waiting in the program for a while.
        RawClient client(server.Port(), replySize > 65536 ? 8192 : 0);
        QVERIFY(client.Connected());
        if (!request.isEmpty()) QVERIFY(client.Send(request));

        QVERIFY(RunUntil([&] { return client.Read(); }));
        QCOMPARE(client.readError, 0);
        QVERIFY(client.eof);
        QCOMPARE(client.received.size(), reply.size());
        QCOMPARE(client.received, reply);
        QCOMPARE(server.errors, 0);
        if (replyOnData) QCOMPARE(server.heard, request);
        if (replySize <= 65536) QCOMPARE(server.openAfterClose, waitsForClient);
        // Waited for, what the client still sends is taken in silence; closed, it is reset.
        QCOMPARE(!client.SeesReset(), waitsForClient);
        if (waitsForClient) {
            QVERIFY(DescriptorOpen(server.closed));
            client.Close();
            QVERIFY(RunUntil([&] { return !DescriptorOpen(server.closed); }));
        } else {
            QVERIFY(!DescriptorOpen(server.closed));
        }
    }

    // A client that ended its side before the reply has said nothing and left nothing to read:
    // either way its connection ends as the handler closes it, with the whole reply.
    void clientThatEndedFirst_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("closed at once") << true;
        QTest::newRow("component that waits for every client") << false;
    }

    void clientThatEndedFirst() {
        QFETCH(bool, atOnce);
        Server server(atOnce, "reply\r\n", false);
        RawClient client(server.Port());
        QVERIFY(client.Connected());
        client.ShutdownWrite();
        QVERIFY(RunUntil([&] { return client.Read(); }));
        QCOMPARE(client.received, QByteArray("reply\r\n"));
        QCOMPARE(client.readError, 0);
        QVERIFY(client.eof);
        QVERIFY(!server.openAfterClose);
        QCOMPARE(server.errors, 0);
    }

    // A closing connection waits as long as its peer keeps reading, however seldom the kernel
    // asks the program for more: the peer's progress is the send queue shrinking. A reply that
    // cannot be finished, for a peer that stopped or for the limit of the whole close, ends with
    // a reset, so the client can tell it was cut.
    void replyEndsWholeOrWithAReset_data() {
        QTest::addColumn<qsizetype>("stopAfter");  // bytes the client reads before it stops
        QTest::addColumn<int>("limitMs");          // the closing limit in all
        QTest::addColumn<bool>("whole");
        QTest::newRow("steady reader, slower than the stall limit")
            << qsizetype{-1} << 60000 << true;
        QTest::newRow("reader that stops") << qsizetype{32768} << 60000 << false;
        QTest::newRow("reader that never reads") << qsizetype{0} << 60000 << false;
        QTest::newRow("steady reader past the closing limit") << qsizetype{-1} << 600 << false;
    }

    void replyEndsWholeOrWithAReset() {
        QFETCH(qsizetype, stopAfter);
        QFETCH(int, limitMs);
        QFETCH(bool, whole);
        constexpr int kStallMs = 200;
        // 100 KB a second: the kernel, with room for 128 KB, asks for more about every 400 ms.
        constexpr qsizetype kChunk = 1024;
        const QByteArray reply = Pattern(256 << 10);
        Server server(false, reply, false);
        server.sockets.SetClosingLimits(kStallMs, limitMs);
        server.sendBuffer = 65536;
        RawClient client(server.Port(), 4096);
        QVERIFY(client.Connected());
        {
            PacedReader reader(client, kChunk, stopAfter);
            QVERIFY(RunUntil([&] { return server.closed >= 0; }));
            // A stopped reader takes what came once the server is done with it.
            QVERIFY(RunUntil([&] {
                if (!DescriptorOpen(server.closed)) reader.takeTheRest = true;
                return reader.ended.load();
            }));
        }
        QVERIFY(client.received == reply.left(client.received.size()));
        if (whole) {
            QCOMPARE(client.readError, 0);
            QVERIFY(client.eof);
            QCOMPARE(client.received.size(), reply.size());
        } else {
            QCOMPARE(client.readError, ECONNRESET);
            QVERIFY(!client.eof);
            QVERIFY(client.received.size() < reply.size());
        }
        QCOMPARE(server.errors, 0);
    }

    // Peers that never read: the texts waiting for them are counted once each however many
    // connections share them, and together they never hold more than the cap. A new text that
    // would take them over it resets the connection that has waited longest first, and says so.
    void waitingTextsAreCountedOnceAndCapped_data() {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("shed");  // connections reset to make room, the oldest ones
        QTest::newRow("one text for every client") << true << 0;
        // Eight fill the cap exactly.
        QTest::newRow("a text of its own each") << false << 4;
    }

    void waitingTextsAreCountedOnceAndCapped() {
        QFETCH(bool, shared);
        QFETCH(int, shed);
        constexpr int kClients = 12;
        constexpr qsizetype kText = TSockets::kMaxHeldOutput / 8;
        const QByteArray text = Pattern(kText);
        Server server(false, text, false);
        // Not the stall limit: only room may end these connections here.
        server.sockets.SetClosingLimits(60000, 60000);
        QSignalSpy shedSpy(&server.sockets, &TSockets::OnOutputShed);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            if (!shared) {
                server.reply = text;
                server.reply[0] = static_cast<char>('A' + i);  // bytes of its own
            }
            clients.push_back(std::make_unique<RawClient>(server.Port(), 4096));
            QVERIFY(clients.back()->Connected());
            QVERIFY(RunUntil([&] { return server.served.size() == std::size_t(i + 1); }));
            const qint64 held = server.sockets.HeldOutputBytes();
            QVERIFY2(held <= (shared ? kText : TSockets::kMaxHeldOutput),
                     qPrintable(QString::number(held)));
            QVERIFY(held >= kText);
        }
        server.reply.clear();
        QVERIFY(RunUntil([&] { return shedSpy.size() >= shed; }));
        QTest::qWait(50);
        QCOMPARE(shedSpy.size(), shed);
        for (int i = 0; i < shed; ++i) {
            QCOMPARE(shedSpy[i][0].toInt(), server.served[std::size_t(i)]);
            const qint64 unsent = shedSpy[i][1].toLongLong();
            QVERIFY(unsent > 0 && unsent <= kText);
            // Its client sees the reset after what had reached it.
            QVERIFY(RunUntil([&] { return clients[std::size_t(i)]->Read(); }));
            QCOMPARE(clients[std::size_t(i)]->readError, ECONNRESET);
        }
        // The others still wait for their clients: the oldest of them and the newest.
        QVERIFY(!clients[std::size_t(shed)]->SeesReset());
        QVERIFY(!clients.back()->SeesReset());
        QCOMPARE(server.errors, 0);
        clients.clear();
        QVERIFY(RunUntil([&] { return server.sockets.HeldOutputBytes() == 0; }));
    }
};

QTEST_GUILESS_MAIN(TestSocketsClosing)
#include "tst_SocketsClosing.moc"
