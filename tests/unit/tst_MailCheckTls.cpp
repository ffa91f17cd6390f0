// The POP3 check with a secure connection, against the distribution's `openssl s_server` playing
// the mailbox server on loopback, with a test CA and certificates made here by the openssl
// command: TLS from the first byte, STLS before USER, and every way the securing can fail, in
// none of which USER or PASS is sent.

#include <QtTest>
#include <memory>

#include "mail/MailCheck.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/ScriptedServer.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;
using Front = TTlsFront;

namespace {

const QByteArray kPassword = "pw-tls-secret";

// The program core on a fake desktop with mail notify on and interval checking on, its POP3
// port at `port`; its replies awaited within `replyLimits`.
struct TTlsMailFixture : TCoreFixture {
    TTlsMailFixture(quint16 port, const QByteArray& security, const QByteArray& caFile,
                    TReplyLimits replyLimits = {}) {
        Start({0, 0, port, 0}, replyLimits);
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "localhost";
        s.POPUser = "jd";
        s.POPPasswd = kPassword;
        s.POPSecurity = security;
        s.TLSCAFile = caFile;
        s.POPIntChecking = true;
        MailNotifyOn();
        core->Timer().start();
    }
    void CheckFromMenu() {
        core->Guarded([this] { core->CheckMail1Click(); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, kTlsPeerWaitMs); }
    QString ToolTip() const { return desktop.trayToolTip; }
};

// The mailbox server's side of the dialogue over TLS: one answer per command, as s_server prints
// what it gets and sends what it is given.
bool PlayMailbox(TOpensslServer& server, bool greet) {
    if (greet) server.Send("+OK ready\r\n");
    if (!server.WaitFor("USER jd\r\n")) return false;
    server.Send("+OK\r\n");
    if (!server.WaitFor("PASS " + kPassword + "\r\n")) return false;
    server.Send("+OK\r\n");
    if (!server.WaitFor("STAT\r\n")) return false;
    server.Send("+OK 2 320\r\n");
    return server.WaitFor("QUIT\r\n");
}

}  // namespace

class TestMailCheckTls : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void fromTheFirstByte();
    void stlsBeforeUser();
    void securingFails_data();
    void securingFails();
    void stlsRefused_data();
    void stlsRefused();
    void handshakeHasTheStageLimit_data();
    void handshakeHasTheStageLimit();
    void portsChosenAtEachStart();
    void aCheckEndsOnce();
    void unusableCertificatesStopBeforeConnecting_data();
    void unusableCertificatesStopBeforeConnecting();

  private:
    std::unique_ptr<TTestPki> pki_;
};

// "1": the greeting and everything after it over TLS, to POPPort.
void TestMailCheckTls::fromTheFirstByte() {
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TTlsMailFixture f(1, "1", pki_->CA());
    f.state->Settings.POPPort = QByteArray::number(server.Port());
    f.CheckFromMenu();
    QVERIFY2(PlayMailbox(server, true), server.Output().constData());
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.core->MailCheck().Stage(), TPopStage::Greeting);
}

// "2": the greeting and STLS in clear, the rest only once TLS is up.
void TestMailCheckTls::stlsBeforeUser() {
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    Front front(true, Front::Then::Relay, server.Port());
    QVERIFY(front.Port() > 0);
    TTlsMailFixture f(static_cast<quint16>(front.Port()), "2", pki_->CA());
    f.CheckFromMenu();
    QVERIFY2(PlayMailbox(server, false), server.Output().constData());
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(front.Preamble(), QByteArray(Front::kUpgrade));
    QVERIFY(!front.FromClient().isEmpty());
    QVERIFY(!front.FromClient().contains("USER"));
    QVERIFY(!front.FromClient().contains(kPassword));
}

// A certificate that fails a check, or a server that is no TLS server: the box and the log line
// with the library's reason, "Idle", interval checking left on, and neither USER nor PASS sent.
void TestMailCheckTls::securingFails_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("cert");
    QTest::addColumn<bool>("withCA");
    QTest::addColumn<int>("then");
    QTest::addColumn<QString>("reason");
    const int relay = static_cast<int>(Front::Then::Relay);
    for (const char* security : {"1", "2"}) {
        const QByteArray mode = QByteArray(security) + ": ";
        QTest::newRow(mode + "untrusted")
            << QByteArray(security) << QByteArray("localhost") << false << relay
            << "certificate verify failed: unable to get local "
               "issuer certificate";
        QTest::newRow(mode + "another name")
            << QByteArray(security) << QByteArray("other") << true << relay
            << "certificate verify failed: hostname mismatch";
        QTest::newRow(mode + "the name in the common name only")
            << QByteArray(security) << QByteArray("cnonly") << true << relay
            << "certificate verify failed: hostname mismatch";
        QTest::newRow(mode + "expired")
            << QByteArray(security) << QByteArray("expired") << true << relay
            << "certificate verify failed: certificate has expired";
        QTest::newRow(mode + "self-signed")
            << QByteArray(security) << QByteArray("selfsigned") << true << relay
            << "certificate verify failed: self-signed certificate";
        QTest::newRow(mode + "no TLS server")
            << QByteArray(security) << QByteArray("localhost") << true
            << static_cast<int>(Front::Then::Garbage) << "wrong version number";
    }
}

void TestMailCheckTls::securingFails() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, cert);
    QFETCH(bool, withCA);
    QFETCH(int, then);
    QFETCH(QString, reason);
    TOpensslServer server(*pki_, cert);
    QVERIFY(server.Port() > 0);
    const bool upgrade = security == "2";
    Front front(upgrade, static_cast<Front::Then>(then), server.Port());
    TTlsMailFixture f(static_cast<quint16>(front.Port()), security,
                      withCA ? pki_->CA() : QByteArray());
    // The port of the front, as POPPort, for both.
    f.state->Settings.POPPort = QByteArray::number(front.Port());
    bool inProgressWhileBoxOpen = false;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) {
        inProgressWhileBoxOpen = f.state->MailCheckInProgress;
    });
    f.CheckFromMenu();
    f.WaitForEnd();
    const QString text = QStringLiteral("Secure connection to the POP server failed: ") + reason;
    QCOMPARE(f.boxes.Texts(), QStringList(text));
    QCOMPARE(f.core->Log().Text(), text.toLocal8Bit() + "\r\n");
    // As for every socket error, the box comes before the end.
    QVERIFY(inProgressWhileBoxOpen);
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.core->Timer().isActive());
    QVERIFY(f.desktop.checkItemsEnabled);
    QTRY_VERIFY_WITH_TIMEOUT(front.Done(), kTlsPeerWaitMs);
    QCOMPARE(front.Preamble(), upgrade ? QByteArray(Front::kUpgrade) : QByteArray());
    QVERIFY(!front.FromClient().contains("USER"));
    QVERIFY(!front.FromClient().contains(kPassword));
    QVERIFY(!server.Output().contains("USER"));
}

// A plain server that will not secure the connection: its answer is said and nothing follows.
void TestMailCheckTls::stlsRefused_data() {
    QTest::addColumn<QList<P::Step>>("script");
    QTest::addColumn<QString>("box");
    const QList<P::Step> asked{P::Send("+OK ready\r\n"), P::Expect("STLS\r\n")};
    QTest::newRow("-ERR") << (asked +
                              QList<P::Step>{P::Send("-ERR TLS support isn't enabled.\r\n")})
                          << "The POP server refused STLS: -ERR TLS support isn't enabled.";
    QTest::newRow("no +OK") << (asked + QList<P::Step>{P::Send("what?\r\n")})
                            << "The POP server refused STLS: what?";
    QTest::newRow("answer in two pieces")
        << (asked + QList<P::Step>{P::Send("-ERR not "), P::Pause(200), P::Send("here\r\n")})
        << "The POP server refused STLS: -ERR not here";
    // Clear bytes after the go-ahead would pass for the server's once TLS is up.
    QTest::newRow("more after the go-ahead")
        << (asked + QList<P::Step>{P::Send("+OK begin\r\n+OK logged in\r\n")})
        << "Secure connection to the POP server failed: the server sent more than its reply "
           "before TLS";
    QTest::newRow("greeting refused")
        << QList<P::Step>{P::Send("-ERR busy\r\n")} << "POP Server reported error on connect.";
}

void TestMailCheckTls::stlsRefused() {
    QFETCH(QList<P::Step>, script);
    QFETCH(QString, box);
    TScriptedServer peer(script);
    TTlsMailFixture f(peer.Port(), "2", pki_->CA());
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    const QByteArray log = f.core->Log().Text();
    QVERIFY2(log.contains(box == QStringLiteral("POP Server reported error on connect.")
                              ? QByteArray("POP Error on connect")
                              : box.toLocal8Bit()),
             log.constData());
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.state->Settings.POPIntChecking);
    QTest::qWait(100);
    QVERIFY(!peer.Received().contains("USER"));
    QVERIFY(!peer.Received().contains(kPassword));
}

// A server that takes the connection, or gives the go-ahead, and then never answers the
// handshake: at the handshake's limit the check ends as for a failed handshake, with the box and
// the log line, before USER. One that completes the handshake and then stays silent has the
// greeting's limit, as on a plain connection.
void TestMailCheckTls::handshakeHasTheStageLimit_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<bool>("handshakes");  // the server completes the handshake
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QByteArray>("log");
    const QString failed = QStringLiteral(
        "Secure connection to the POP server failed: the server did not complete the secure "
        "connection within 2 seconds");
    const QByteArray failedLine = failed.toLatin1() + "\r\n";
    QTest::newRow("1: silent handshake")
        << QByteArray("1") << false << QStringList(failed) << failedLine;
    QTest::newRow("2: silent handshake after the go-ahead")
        << QByteArray("2") << false << QStringList(failed) << failedLine;
    QTest::newRow("1: silent greeting after the handshake")
        << QByteArray("1") << true << QStringList()
        << QByteArray("POP server gave no answer within 2 seconds; check ended.\r\n");
}

void TestMailCheckTls::handshakeHasTheStageLimit() {
    QFETCH(QByteArray, security);
    QFETCH(bool, handshakes);
    QFETCH(QStringList, boxes);
    QFETCH(QByteArray, log);
    std::unique_ptr<TOpensslServer> server;
    if (handshakes) {
        server = std::make_unique<TOpensslServer>(*pki_, "localhost");
        QVERIFY(server->Port() > 0);
    }
    // Without a server behind it the front leaves the client's hello unanswered.
    Front front(security == "2", Front::Then::Relay, server ? server->Port() : 0);
    QVERIFY(front.Port() > 0);
    TTlsMailFixture f(static_cast<quint16>(front.Port()), security, pki_->CA(),
                      TReplyLimits::AtMost(2000));
    f.state->Settings.POPPort = QByteArray::number(front.Port());
    TPopStage stageAtBox = TPopStage::Greeting;
    f.boxes.WhileOpen(
        [&](const TFakeMessageBoxes::Box&) { stageAtBox = f.core->MailCheck().Stage(); });
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), boxes);
    if (!boxes.isEmpty()) QCOMPARE(stageAtBox, TPopStage::Handshake);
    QCOMPARE(f.core->Log().Text(), log);
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.desktop.checkItemsEnabled);
    QVERIFY(!front.FromClient().contains("USER"));
    if (server) QVERIFY(!server->Output().contains("USER"));
}

// POPPort when set; else 995 for "1", and the configured port for "0" and "2", also after a
// check that chose another.
void TestMailCheckTls::portsChosenAtEachStart() {
    TScriptedServer peer(
        {P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Send("-ERR no\r\n")});
    // The last check's server expects no STLS and falls silent.
    TTlsMailFixture f(peer.Port(), "1", pki_->CA(), TReplyLimits::AtMost(2000));
    TSockets& socket = f.core->POP3Socket();
    f.CheckFromMenu();
    QCOMPARE(socket.Port(), QStringLiteral("995"));
    f.WaitForEnd();
    f.boxes.Clear();
    f.state->Settings.POPSecurity = "0";
    f.CheckFromMenu();
    QCOMPARE(socket.Port(), QString::number(peer.Port()));
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("User not known to system. Dissabling interval notify.")));
    f.state->Settings.POPSecurity = "2";
    f.state->Settings.POPPort = "1";
    f.CheckFromMenu();
    QCOMPARE(socket.Port(), QStringLiteral("1"));
    f.WaitForEnd();
    f.state->Settings.POPPort.clear();
    f.CheckFromMenu();
    QCOMPARE(socket.Port(), QString::number(peer.Port()));
    f.WaitForEnd();
}

// A server that resets during the handshake ends the check once, with one box; an end asked for
// afterwards finds no check and changes nothing.
void TestMailCheckTls::aCheckEndsOnce() {
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    Front front(true, Front::Then::ResetAfterHello, server.Port());
    TTlsMailFixture f(static_cast<quint16>(front.Port()), "2", pki_->CA());
    f.boxes.KeepOpenFor(200);
    f.CheckFromMenu();
    f.WaitForEnd();
    QTest::qWait(100);
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral(
                 "Secure connection to the POP server failed: Connection reset by peer")));
    QCOMPARE(f.desktop.checkItemsUnlocks, 1);
    f.core->MailCheck().EndMailCheck(QStringLiteral("Ended again"));
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QCOMPARE(f.desktop.checkItemsUnlocks, 1);
    QVERIFY(!front.FromClient().contains("USER"));
}

// A trusted certificates file that cannot be used ends a secure check before it connects, with
// the system's reason, as a failed securing does.
void TestMailCheckTls::unusableCertificatesStopBeforeConnecting_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("reason");
    for (const char* security : {"1", "2"}) {
        const QByteArray mode = QByteArray(security) + ": ";
        QTest::newRow(mode + "missing") << QByteArray(security) << pki_->Path("none.pem")
                                        << QByteArray("No such file or directory");
        QTest::newRow(mode + "a key") << QByteArray(security) << pki_->Path("localhost.key")
                                      << QByteArray("no certificate in it");
    }
}

void TestMailCheckTls::unusableCertificatesStopBeforeConnecting() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, reason);
    TScriptedServer peer({P::Send("+OK ready\r\n"), P::Expect("STLS\r\n"), P::Send("+OK\r\n")});
    TTlsMailFixture f(peer.Port(), security, file);
    f.state->Settings.POPPort = QByteArray::number(peer.Port());
    f.CheckFromMenu();
    f.WaitForEnd();
    const QByteArray text =
        "Secure connection to the POP server failed: cannot read the trusted "
        "certificates in " +
        file + ": " + reason;
    QCOMPARE(f.boxes.Texts(), QStringList(QString::fromLocal8Bit(text)));
    QCOMPARE(f.core->Log().Text(), text + "\r\n");
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.desktop.checkItemsEnabled);
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 0);
}

QTEST_MAIN(TestMailCheckTls)
#include "tst_MailCheckTls.moc"
