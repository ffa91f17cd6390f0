// TLS on client connections of TSockets against the distribution's `openssl s_server` on
// loopback, with a test CA and certificates made here at run time by the openssl command.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SocketErrors.h"
#include "platform/Sockets.h"

using tesslane::TSockets;

namespace {

constexpr int kWaitMs = 20000;
// Sent by the program once it has asked for TLS; must never reach the server in clear, nor at all
// when the handshake fails.
const QByteArray kSecret = "PASS never-in-clear-4711\r\n";

// Runs the event loop until done() holds or the time is up.
QStringList Args(const QByteArrayList& args) {
    QStringList list;
    for (const QByteArray& arg : args) list << QString::fromLocal8Bit(arg);
    return list;
}

QString Text(const QByteArray& text) { return QString::fromLocal8Bit(text); }

bool RunUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

struct Event {
    QByteArray kind;
    int socket = -1;
    int error = 0;
    QByteArray text;
};

// Everything the client component raises, in order, and every byte it was given.
class Client : public QObject {
  public:
    Client() {
        Watch(&TSockets::OnSessionConnected, "connected");
        Watch(&TSockets::OnSecured, "secured");
        Watch(&TSockets::OnSessionClosed, "closed");
        connect(&sockets, &TSockets::OnDataAvailable, this, [this](int socket) {
            events.push_back({"data", socket, 0, {}});
            if (hasInputAtData < 0) hasInputAtData = sockets.HasInput(socket) ? 1 : 0;
            received += sockets.GetText();
        });
        connect(&sockets, &TSockets::OnErrorOccurred, this,
                [this](int socket, int error, const QByteArray& text) {
                    events.push_back({"error", socket, error, text});
                });
    }

    int Count(const QByteArray& kind) const {
        int n = 0;
        for (const auto& event : events) n += event.kind == kind ? 1 : 0;
        return n;
    }
    // The first event of that kind; an empty one if none came.
    Event First(const QByteArray& kind) const {
        for (const auto& event : events)
            if (event.kind == kind) return event;
        return {};
    }
    // The kinds in order, runs of data events as one.
    QByteArray Story() const {
        QByteArrayList kinds;
        for (const auto& event : events)
            if (kinds.isEmpty() || kinds.last() != event.kind || event.kind != "data")
                kinds << event.kind;
        return kinds.join(' ');
    }
    bool WaitFor(const QByteArray& text) {
        return RunUntil([&] { return received.contains(text); });
    }

    TSockets sockets;
    std::vector<Event> events;
    QByteArray received;
    int hasInputAtData = -1;

  private:
    void Watch(void (TSockets::*signal)(int), const char* kind) {
        connect(&sockets, signal, this, [this, kind](int socket) {
            events.push_back({QByteArray(kind), socket, 0, {}});
        });
    }
};

// A test CA and server certificates in a temporary folder.
class Pki {
  public:
    Pki() {
        ok_ = dir_.isValid() &&
              Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Tesslane Test CA", "-days",
                   "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"}) &&
              Issue("localhost", "DNS:localhost,IP:127.0.0.1") &&
              Issue("other", "DNS:other.test") && Issue("dnsonly", "DNS:localhost");
    }
    bool Ok() const { return ok_; }
    QByteArray Path(const QByteArray& name) const {
        return dir_.filePath(Text(name)).toLocal8Bit();
    }
    QByteArray CA() const { return Path("ca.pem"); }
    QByteArray Log() const { return log_; }

  private:
    bool Run(const QByteArrayList& args) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir_.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), Args(args));
        const bool done = openssl.waitForFinished(60000);
        log_ += openssl.readAll();
        return done && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }
    bool Issue(const QByteArray& name, const QByteArray& altNames) {
        QFile ext(Text(Path(name + ".ext")));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=" + altNames + "\nextendedKeyUsage=serverAuth\n");
        ext.close();
        return Run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}) &&
               Run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out",
                    name + ".pem"});
    }

    QTemporaryDir dir_;
    bool ok_ = false;
    QByteArray log_;
};

// `openssl s_server` on a free loopback port. It prints what the client sends (with its own
// status lines) and sends what is written to its standard input.
class Server {
  public:
    Server(const Pki& pki, const QByteArray& cert, const QByteArrayList& extra = {}) {
        QByteArrayList args{"s_server",
                            "-accept",
                            "127.0.0.1:0",
                            "-cert",
                            pki.Path(cert + ".pem"),
                            "-key",
                            pki.Path(cert + ".key")};
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("openssl"), Args(args + extra));
        const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(kWaitMs);
        while (port_ == 0 && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            output_ += process_.readAll();
            const auto match = accept.match(QString::fromLatin1(output_));
            if (match.hasMatch()) port_ = match.captured(1).toInt();
        }
    }
    ~Server() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int Port() const { return port_; }
    QByteArray Output() {
        output_ += process_.readAll();
        return output_;
    }
    bool WaitFor(const QByteArray& text) {
        return RunUntil([&] { return Output().contains(text); });
    }
    void Send(const QByteArray& text) { process_.write(text); }

  private:
    QProcess process_;
    QByteArray output_;
    int port_ = 0;
};

// A loopback peer in front of the TLS server, on a thread of its own: optionally a clear
// preamble (a greeting, then the upgrade command and its go-ahead), then either a plain relay to
// the TLS server, garbage instead of a handshake, or a close as soon as the client's hello came.
// It keeps every byte the client sent after the preamble.
class Front {
  public:
    enum class Then { Relay, Garbage, CloseAfterHello, ResetAfterHello };
    static constexpr const char* kGreeting = "+OK ready\r\n";
    static constexpr const char* kUpgrade = "STLS\r\n";
    static constexpr const char* kGoAhead = "+OK begin TLS\r\n";

    // goAhead false: the client starts TLS right after its upgrade command, unasked.
    Front(bool preamble, Then then, int serverPort = 0, bool goAhead = true) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, preamble, then, serverPort, goAhead] {
            Serve(preamble, then, serverPort, goAhead);
        });
    }
    ~Front() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    QByteArray FromClient() {
        std::lock_guard lock(mutex_);
        return fromClient_;
    }
    QByteArray Preamble() {
        std::lock_guard lock(mutex_);
        return preamble_;
    }
    bool Done() const { return done_; }
    // Ends the client's connection with a reset at the next turn of the relay.
    void ResetClient() { reset_ = true; }

  private:
    // Waits for fd to become readable; false when stopped or out of time.
    bool WaitReadable(int fd, const QDeadlineTimer& deadline) {
        while (!stop_ && !deadline.hasExpired()) {
            pollfd one{fd, POLLIN, 0};
            if (::poll(&one, 1, 20) == 1) return true;
        }
        return false;
    }

    void Keep(QByteArray& into, const char* data, ssize_t n) {
        std::lock_guard lock(mutex_);
        into.append(data, n);
    }

    void Serve(bool preamble, Then then, int serverPort, bool goAhead) {
        const QDeadlineTimer deadline(kWaitMs);
        if (!WaitReadable(listener_, deadline)) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        char buffer[16384];
        if (preamble) {
            ::send(client, kGreeting, std::strlen(kGreeting), MSG_NOSIGNAL);
            while (!Preamble().endsWith(kUpgrade) && WaitReadable(client, deadline)) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                Keep(preamble_, buffer, n);
            }
            if (goAhead) ::send(client, kGoAhead, std::strlen(kGoAhead), MSG_NOSIGNAL);
        }
        if (then == Then::Garbage) {
            const char garbage[] = "220 this is no TLS server at all, just text\r\n";
            ::send(client, garbage, sizeof garbage - 1, MSG_NOSIGNAL);
        }
        int server = -1;
        if (then == Then::Relay) {
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<quint16>(serverPort));
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                server = -1;
            }
        }
        bool clientOpen = true;
        bool serverOpen = server >= 0;
        while (!stop_ && !deadline.hasExpired() && clientOpen && !reset_) {
            pollfd fds[2] = {{client, POLLIN, 0},
                             {server, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
            if (::poll(fds, server >= 0 ? 2 : 1, 20) <= 0) continue;
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    clientOpen = false;
                    if (server >= 0) ::shutdown(server, SHUT_WR);
                    break;
                }
                Keep(fromClient_, buffer, n);
                if (then == Then::ResetAfterHello) reset_ = true;
                if (then == Then::CloseAfterHello || reset_) break;
                if (server >= 0) ::send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (server >= 0 && fds[1].revents != 0) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    serverOpen = false;
                    ::shutdown(client, SHUT_WR);
                } else {
                    ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
            }
        }
        if (reset_) {
            const linger abort{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (server >= 0) ::close(server);
        ::close(client);
        done_ = true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> reset_{false};
    std::mutex mutex_;
    QByteArray fromClient_;
    QByteArray preamble_;
};

// Takes a client through the clear preamble and asks for TLS; the secret is queued at once.
bool Upgrade(Client& client, const QByteArray& host, int port) {
    client.sockets.SetIPAddr(Text(host));
    client.sockets.SetPort(QString::number(port));
    client.sockets.SConnect();
    if (!client.WaitFor(Front::kGreeting)) return false;
    client.sockets.SetText(Front::kUpgrade);
    if (!client.WaitFor(Front::kGoAhead)) return false;
    client.received.clear();
    client.sockets.StartTls();
    client.sockets.SetText(kSecret);
    return true;
}

}  // namespace

class TstSocketTls : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        pki_ = std::make_unique<Pki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }

    // A round trip from the first byte: what the server's certificate must show for the host as
    // typed, the reply read in small pieces, and an orderly close_notify at Disconnect.
    void implicitRoundTrip_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArrayList>("serverArgs");
        // Without SNI the server would show the certificate for another name.
        QTest::newRow("DNS name, sent as SNI")
            << QByteArray("localhost")
            << QByteArrayList{"-servername", "localhost",
                              "-cert2",      pki_->Path("localhost.pem"),
                              "-key2",       pki_->Path("localhost.key")};
        QTest::newRow("IP address against the IP entry")
            << QByteArray("127.0.0.1") << QByteArrayList{};
    }

    void implicitRoundTrip() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArrayList, serverArgs);
        Server server(*pki_, serverArgs.isEmpty() ? "localhost" : "other", serverArgs);
        QVERIFY(server.Port() > 0);
        Client client;
        client.sockets.SetMaximumReceiveLength(5);
        client.sockets.SetCAFile(Text(pki_->CA()));
        client.sockets.SetIPAddr(Text(host));
        client.sockets.SetPort(QString::number(server.Port()));
        client.sockets.SConnectSecure();
        QVERIFY2(RunUntil([&] { return client.Count("connected") + client.Count("error") > 0; }),
                 client.Story());
        QCOMPARE(client.Story(), QByteArray("connected"));
        const int socket = client.First("connected").socket;
        QCOMPARE(client.sockets.Current(), socket);
        QVERIFY(client.sockets.IsSecure(socket));

        int count = 0;
        client.sockets.SSend(socket, "USER someone\r\n", 4, &count);
        QCOMPARE(count, 14);
        QVERIFY(server.WaitFor("USER someone\r\n"));
        const QByteArray reply = "+OK a reply longer than one read of five bytes\n";
        server.Send(reply);
        QVERIFY(client.WaitFor(reply));
        QCOMPARE(client.received, reply);
        // Read five bytes at a time, the rest waited inside the TLS layer and was announced anyway.
        QCOMPARE(client.hasInputAtData, 1);
        QVERIFY(!client.sockets.HasInput(socket));

        client.sockets.Disconnect();
        QVERIFY(server.WaitFor("DONE"));
        QVERIFY2(!server.Output().contains("ERROR"), server.Output().constData());
        QCOMPARE(client.Story(), QByteArray("connected data"));
    }

    // The server ends the session: what it sent before is read, then the close is announced.
    void serverCloseAfterData() {
        Server server(*pki_, "localhost");
        QVERIFY(server.Port() > 0);
        Client client;
        client.sockets.SetCAFile(Text(pki_->CA()));
        client.sockets.SetIPAddr(QStringLiteral("localhost"));
        client.sockets.SetPort(QString::number(server.Port()));
        client.sockets.SConnectSecure();
        QVERIFY(RunUntil([&] { return client.Count("connected") > 0; }));
        server.Send("+OK bye\n");
        QVERIFY(client.WaitFor("+OK bye\n"));
        server.Send("q\n");
        QVERIFY2(RunUntil([&] { return client.Count("closed") > 0; }), client.Story());
        QCOMPARE(client.Story(), QByteArray("connected data closed"));
        QCOMPARE(client.received, QByteArray("+OK bye\n"));
        client.sockets.Disconnect();
    }

    // A plain exchange, the upgrade, and the dialogue going on encrypted: the text queued right
    // after StartTls waited for the handshake and never crossed in clear.
    void upgradeAfterPlainExchange() {
        Server server(*pki_, "localhost");
        QVERIFY(server.Port() > 0);
        Front front(true, Front::Then::Relay, server.Port());
        QVERIFY(front.Port() > 0);
        Client client;
        client.sockets.SetCAFile(Text(pki_->CA()));
        QVERIFY(Upgrade(client, "localhost", front.Port()));
        QVERIFY2(RunUntil([&] { return client.Count("secured") + client.Count("error") > 0; }),
                 client.Story());
        QCOMPARE(client.Story(), QByteArray("connected data secured"));
        const int socket = client.First("secured").socket;
        QCOMPARE(socket, client.First("connected").socket);
        QVERIFY(client.sockets.IsSecure(socket));
        QVERIFY(server.WaitFor(kSecret));
        server.Send("+OK logged in\n");
        QVERIFY(client.WaitFor("+OK logged in\n"));
        QCOMPARE(client.received, QByteArray("+OK logged in\n"));
        QCOMPARE(front.Preamble(), QByteArray(Front::kUpgrade));
        QVERIFY(!front.FromClient().isEmpty());
        QVERIFY(!front.FromClient().contains("PASS"));
        client.sockets.Disconnect();
        QVERIFY(server.WaitFor("DONE"));
    }

    // Clear text still queued when TLS is asked for goes out whole before the handshake's first
    // byte; what follows it goes out encrypted.
    void upgradeWaitsForQueuedClearText() {
        Server server(*pki_, "localhost");
        QVERIFY(server.Port() > 0);
        Front front(true, Front::Then::Relay, server.Port(), false);
        Client client;
        client.sockets.SetCAFile(Text(pki_->CA()));
        client.sockets.SetIPAddr(QStringLiteral("localhost"));
        client.sockets.SetPort(QString::number(front.Port()));
        client.sockets.SConnect();
        QVERIFY(client.WaitFor(Front::kGreeting));
        // More than the kernel takes at once, so part of it is still queued at StartTls.
        const QByteArray clear = QByteArray(16 << 20, 'c') + Front::kUpgrade;
        client.sockets.SetText(clear);
        client.sockets.StartTls();
        client.sockets.SetText(kSecret);
        QVERIFY2(RunUntil([&] { return client.Count("secured") + client.Count("error") > 0; }),
                 client.Story());
        QCOMPARE(client.Story(), QByteArray("connected data secured"));
        QVERIFY(server.WaitFor(kSecret));
        QVERIFY(front.Preamble() == clear);
        client.sockets.Disconnect();
    }

    // A text far larger than a TLS record and the kernel's buffer arrives whole, and Disconnect
    // right after it still delivers it all before close_notify.
    void largeTextThenDisconnect() {
        Server server(*pki_, "localhost");
        QVERIFY(server.Port() > 0);
        Client client;
        client.sockets.SetCAFile(Text(pki_->CA()));
        client.sockets.SetIPAddr(QStringLiteral("localhost"));
        client.sockets.SetPort(QString::number(server.Port()));
        client.sockets.SConnectSecure();
        QVERIFY(RunUntil([&] { return client.Count("connected") > 0; }));
        QByteArray text;
        for (int line = 0; text.size() < (4 << 20); ++line)
            text += "line " + QByteArray::number(line) + " of a long text\n";
        text += "END-OF-TEXT\n";
        client.sockets.SetText(text);
        client.sockets.Disconnect();
        QVERIFY(server.WaitFor("DONE"));
        QVERIFY(server.Output().contains(text));
        QVERIFY(!server.Output().contains("ERROR"));
    }

    // Each failure ends the attempt with the TLS code and the library's reason, from the first
    // byte (socket -1, nothing left open) and as an upgrade (the connection's own socket), and
    // nothing queued after asking for TLS was sent, in clear or at all.
    void failures_data() {
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<QByteArray>("cert");
        QTest::addColumn<QByteArrayList>("serverArgs");
        QTest::addColumn<int>("then");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("caFile");
        QTest::addColumn<QByteArray>("reason");
        const int relay = static_cast<int>(Front::Then::Relay);
        const QByteArray ca = pki_->CA();
        for (const bool upgrade : {false, true}) {
            const char* mode = upgrade ? "upgrade: " : "first byte: ";
            auto row = [&](const char* name) {
                return &QTest::newRow((QByteArray(mode) + name).constData());
            };
            *row("CA file not given")
                << upgrade << QByteArray("localhost") << QByteArrayList{} << relay
                << QByteArray("localhost") << QByteArray()
                << QByteArray(
                       "^certificate verify failed: unable to get local issuer "
                       "certificate$");
            *row("certificate for another name")
                << upgrade << QByteArray("other") << QByteArrayList{} << relay
                << QByteArray("localhost") << ca
                << QByteArray("^certificate verify failed: hostname mismatch$");
            *row("IP address, certificate without it")
                << upgrade << QByteArray("dnsonly") << QByteArrayList{} << relay
                << QByteArray("127.0.0.1") << ca
                << QByteArray("^certificate verify failed: IP address mismatch$");
            *row("server offers TLS 1.1 only")
                << upgrade << QByteArray("localhost")
                << QByteArrayList{"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"} << relay
                << QByteArray("localhost") << ca
                << QByteArray("^(unsupported protocol|tlsv1 alert protocol version)$");
            *row("CA file unreadable")
                << upgrade << QByteArray("localhost") << QByteArrayList{} << relay
                << QByteArray("localhost") << pki_->Path("missing.pem")
                << QByteArray("^cannot read the trusted certificates in .*missing\\.pem: ");
            *row("server closes during the handshake")
                << upgrade << QByteArray("localhost") << QByteArrayList{}
                << static_cast<int>(Front::Then::CloseAfterHello) << QByteArray("localhost") << ca
                << QByteArray("^unexpected eof while reading$");
            *row("server resets during the handshake")
                << upgrade << QByteArray("localhost") << QByteArrayList{}
                << static_cast<int>(Front::Then::ResetAfterHello) << QByteArray("localhost") << ca
                << QByteArray("^Connection reset by peer$");
            *row("server sends garbage")
                << upgrade << QByteArray("localhost") << QByteArrayList{}
                << static_cast<int>(Front::Then::Garbage) << QByteArray("localhost") << ca
                << QByteArray("^wrong version number$");
        }
    }

    void failures() {
        QFETCH(bool, upgrade);
        QFETCH(QByteArray, cert);
        QFETCH(QByteArrayList, serverArgs);
        QFETCH(int, then);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, caFile);
        QFETCH(QByteArray, reason);
        Server server(*pki_, cert, serverArgs);
        if (server.Port() == 0 && serverArgs.contains("-tls1_1"))
            QSKIP("the local openssl cannot offer TLS 1.1 any more");
        QVERIFY2(server.Port() > 0, server.Output().constData());
        Front front(upgrade, static_cast<Front::Then>(then), server.Port());
        QVERIFY(front.Port() > 0);
        Client client;
        client.sockets.SetCAFile(Text(caFile));
        int socket = -1;
        if (upgrade) {
            QVERIFY(Upgrade(client, host, front.Port()));
            socket = client.First("connected").socket;
        } else {
            client.sockets.SetIPAddr(Text(host));
            client.sockets.SetPort(QString::number(front.Port()));
            client.sockets.SConnectSecure();
        }
        QVERIFY2(RunUntil([&] { return client.Count("error") > 0; }), client.Story());
        const Event error = client.First("error");
        QVERIFY2(QRegularExpression(Text(reason)).match(Text(error.text)).hasMatch(),
                 error.text.constData());
        QCOMPARE(error.error, tesslane::wsa::TlsFailed);
        QCOMPARE(error.socket, socket);
        QCOMPARE(client.sockets.TakeLastError(), tesslane::wsa::TlsFailed);
        QCOMPARE(client.Story(), QByteArray(upgrade ? "connected data error" : "error"));
        QVERIFY(!client.sockets.IsSecure(socket));
        if (!upgrade) QCOMPARE(client.sockets.Current(), -1);
        // Nothing more is raised, and what the program sends now goes nowhere; from the first
        // byte there is no connection left to send on.
        if (upgrade) client.sockets.SetText(kSecret);
        client.sockets.Disconnect();
        QVERIFY(RunUntil([&] { return front.Done(); }));
        QTest::qWait(100);
        QCOMPARE(client.Story(), QByteArray(upgrade ? "connected data error" : "error"));
        QVERIFY(!front.FromClient().contains("PASS"));
        QVERIFY(!server.Output().contains("PASS"));
    }

    // Once the session is up, a reset beneath it is the system's error, as on a plain connection.
    void resetAfterHandshake() {
        Server server(*pki_, "localhost");
        QVERIFY(server.Port() > 0);
        Front front(false, Front::Then::Relay, server.Port());
        Client client;
        client.sockets.SetCAFile(Text(pki_->CA()));
        client.sockets.SetIPAddr(QStringLiteral("localhost"));
        client.sockets.SetPort(QString::number(front.Port()));
        client.sockets.SConnectSecure();
        QVERIFY(RunUntil([&] { return client.Count("connected") > 0; }));
        front.ResetClient();
        QVERIFY2(RunUntil([&] { return client.Count("error") > 0; }), client.Story());
        QCOMPARE(client.Story(), QByteArray("connected error"));
        QCOMPARE(client.First("error").error, tesslane::wsa::ConnectionReset);
        QCOMPARE(client.First("error").socket, client.First("connected").socket);
        client.sockets.Disconnect();
    }

    // The upgrade is refused for what cannot carry it; nothing is sent for it.
    void startTlsWithoutConnection() {
        Client client;
        client.sockets.StartTls();
        QVERIFY(RunUntil([&] { return client.Count("error") > 0; }));
        QCOMPARE(client.First("error").error, tesslane::wsa::NotConnected);
    }

    // A new connect while the handshake of the last one runs abandons it without an event.
    void newConnectAbandonsHandshake() {
        Front silent(false, Front::Then::Relay, 0);  // accepts, never answers the hello
        Server server(*pki_, "localhost");
        QVERIFY(silent.Port() > 0 && server.Port() > 0);
        Client client;
        client.sockets.SetCAFile(Text(pki_->CA()));
        client.sockets.SetIPAddr(QStringLiteral("localhost"));
        client.sockets.SetPort(QString::number(silent.Port()));
        client.sockets.SConnectSecure();
        QVERIFY(RunUntil([&] { return !silent.FromClient().isEmpty(); }));
        client.sockets.SetPort(QString::number(server.Port()));
        client.sockets.SConnectSecure();
        QVERIFY(RunUntil([&] { return silent.Done(); }));
        QVERIFY(RunUntil([&] { return client.Count("connected") > 0; }));
        QTest::qWait(100);
        QCOMPARE(client.Story(), QByteArray("connected"));
        client.sockets.Disconnect();
    }

  private:
    std::unique_ptr<Pki> pki_;
};

QTEST_GUILESS_MAIN(TstSocketTls)
#include "tst_SocketTls.moc"
