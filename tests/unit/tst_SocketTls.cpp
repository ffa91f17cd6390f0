// TLS on client connections of TSockets against the distribution's `openssl s_server` on
// loopback, with a test CA and certificates made here at run time by the openssl command.

#include <QtTest>
#include <functional>
#include <vector>

#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "support/TlsPeers.h"

using tesslane::TSockets;
using tesslane::test::Text;
using Front = tesslane::test::TTlsFront;
using Pki = tesslane::test::TTestPki;
using Server = tesslane::test::TOpensslServer;

namespace {

constexpr int kWaitMs = 20000;
// Sent by the program once it has asked for TLS; must never reach the server in clear, nor at all
// when the handshake fails.
const QByteArray kSecret = "PASS never-in-clear-4711\r\n";

// Runs the event loop until done() holds or the time is up.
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
        QTest::addColumn<QByteArray>("cert");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArrayList>("serverArgs");
        QTest::addColumn<QByteArray>("caFile");
        // Without SNI the server would show the certificate for another name.
        QTest::newRow("DNS name, sent as SNI")
            << QByteArray("other") << QByteArray("localhost")
            << QByteArrayList{"-servername", "localhost",
                              "-cert2",      pki_->Path("localhost.pem"),
                              "-key2",       pki_->Path("localhost.key")}
            << pki_->CA();
        QTest::newRow("IP address against the IP entry")
            << QByteArray("localhost") << QByteArray("127.0.0.1") << QByteArrayList{} << pki_->CA();
        QTest::newRow("IP address, certificate with the IP entry alone")
            << QByteArray("iponly") << QByteArray("127.0.0.1") << QByteArrayList{} << pki_->CA();
        // A self-hosted server's own certificate, trusted by being the CA file.
        QTest::newRow("self-signed certificate as the trusted one")
            << QByteArray("selfsigned") << QByteArray("localhost") << QByteArrayList{}
            << pki_->Path("selfsigned.pem");
    }

    void implicitRoundTrip() {
        QFETCH(QByteArray, cert);
        QFETCH(QByteArray, host);
        QFETCH(QByteArrayList, serverArgs);
        QFETCH(QByteArray, caFile);
        Server server(*pki_, cert, serverArgs);
        QVERIFY(server.Port() > 0);
        Client client;
        client.sockets.SetMaximumReceiveLength(5);
        client.sockets.SetCAFile(Text(caFile));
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
            // Names are matched against the subjectAltName alone, never the common name.
            *row("name in the common name only")
                << upgrade << QByteArray("cnonly") << QByteArrayList{} << relay
                << QByteArray("localhost") << ca
                << QByteArray("^certificate verify failed: hostname mismatch$");
            *row("name in the common name, the IP entry alone in the subjectAltName")
                << upgrade << QByteArray("iponly") << QByteArrayList{} << relay
                << QByteArray("localhost") << ca
                << QByteArray("^certificate verify failed: hostname mismatch$");
            *row("certificate expired")
                << upgrade << QByteArray("expired") << QByteArrayList{} << relay
                << QByteArray("localhost") << ca
                << QByteArray("^certificate verify failed: certificate has expired$");
            *row("self-signed certificate")
                << upgrade << QByteArray("selfsigned") << QByteArrayList{} << relay
                << QByteArray("localhost") << ca
                << QByteArray("^certificate verify failed: self-signed certificate$");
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
