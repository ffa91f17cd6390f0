// The POP3 check's SASL logins: AUTH PLAIN in place of USER and PASS, and an OAuth2 bearer token
// over TLS (OAUTHBEARER, or XOAUTH2 where CAPA offers only that), refusals told as a refused
// password, the JSON error challenge answered so the server ends with its failure reply.

#include <QtTest>
#include <memory>

#include "mail/MailCheck.h"
#include "mail/SaslMechanisms.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/ScriptedServer.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kToken = "tok-Secret.123";
const QString kRefused = QStringLiteral(
    "Server reported error on password.\r\nDissabling interval notify. Error message: ");
// {"status":"invalid_token"} in base 64.
const QByteArray kErrorChallenge = "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=";

struct TSaslFixture : TCoreFixture {
    TSaslFixture(quint16 port, const QByteArray& security, const QByteArray& auth,
                 const QByteArray& caFile = {}) {
        Start({0, 0, port, 0});
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = security == "0" ? "127.0.0.1" : "localhost";
        s.POPUser = "jd";
        s.POPPasswd = kToken;
        s.POPSecurity = security;
        s.POPAuth = auth;
        s.TLSCAFile = caFile;
        s.POPIntChecking = true;
        MailNotifyOn();
        core->Timer().start();
    }
    void Check() {
        core->Guarded([this] { core->CheckMail1Click(); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, kTlsPeerWaitMs); }
};

}  // namespace

class TestPopSaslLogin : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void plain_data();
    void plain();
    void bearerNeverGoesInClear();
    void bearer_data();
    void bearer();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestPopSaslLogin::plain_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("box");
    QTest::newRow("accepted") << QByteArray("+OK logged in\r\n") << QString();
    QTest::newRow("refused") << QByteArray("-ERR [AUTH] Authentication failed.\r\n")
                             << kRefused + QStringLiteral("-ERR [AUTH] Authentication failed.\r\n");
}

void TestPopSaslLogin::plain() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    QList<P::Step> script{P::Send("+OK ready\r\n"),
                          P::Expect("AUTH PLAIN " + SaslPlainResponse("jd", kToken) + "\r\n"),
                          P::Send(answer)};
    if (box.isEmpty())
        script << P::Expect("STAT\r\n") << P::Send("+OK 1 5\r\n") << P::Expect("QUIT\r\n");
    TScriptedServer peer(script);
    TSaslFixture f(peer.Port(), "0", "1");
    f.Check();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY(!peer.Received().contains("USER"));
    if (box.isEmpty()) {
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{1});
        QVERIFY(f.state->Settings.POPIntChecking);
    } else {
        QCOMPARE(f.boxes.Texts(), QStringList(box));
        QVERIFY(!f.state->Settings.POPIntChecking);
        QVERIFY(!f.core->Timer().isActive());
    }
}

void TestPopSaslLogin::bearerNeverGoesInClear() {
    TScriptedServer peer({});
    TSaslFixture f(peer.Port(), "0", "2");
    f.Check();
    f.WaitForEnd();
    const QString text = QStringLiteral("An OAuth2 login needs a secure connection.");
    QCOMPARE(f.boxes.Texts(), QStringList(text));
    QVERIFY(f.core->Log().Text().contains(text.toLatin1()));
    QCOMPARE(peer.Connections(), 0);
}

void TestPopSaslLogin::bearer_data() {
    QTest::addColumn<QByteArray>("capa");
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OAUTHBEARER preferred")
        << QByteArray("+OK\r\nUSER\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\n.\r\n")
        << QByteArray("OAUTHBEARER") << true;
    QTest::newRow("only XOAUTH2") << QByteArray("+OK\r\nSASL XOAUTH2\r\nUIDL\r\n.\r\n")
                                  << QByteArray("XOAUTH2") << true;
    QTest::newRow("no CAPA: OAUTHBEARER, the server says why not")
        << QByteArray("-ERR unknown command\r\n") << QByteArray("OAUTHBEARER") << true;
    QTest::newRow("refused token, OAUTHBEARER")
        << QByteArray("+OK\r\nSASL OAUTHBEARER\r\n.\r\n") << QByteArray("OAUTHBEARER") << false;
    QTest::newRow("refused token, XOAUTH2")
        << QByteArray("+OK\r\nSASL XOAUTH2\r\n.\r\n") << QByteArray("XOAUTH2") << false;
}

void TestPopSaslLogin::bearer() {
    QFETCH(QByteArray, capa);
    QFETCH(QByteArray, mechanism);
    QFETCH(bool, accepted);
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TSaslFixture f(1, "1", "2", pki_->CA());
    f.state->Settings.POPPort = QByteArray::number(server.Port());
    f.Check();
    const TBearerMechanism m =
        mechanism == "XOAUTH2" ? TBearerMechanism::XOAuth2 : TBearerMechanism::OAuthBearer;
    server.Send("+OK ready\r\n");
    QVERIFY2(server.WaitFor("CAPA\r\n"), server.Output().constData());
    server.Send(capa);
    const QByteArray auth = "AUTH " + mechanism + " " +
                            BearerResponse(m, "jd", "localhost", server.Port(), kToken) + "\r\n";
    QVERIFY2(server.WaitFor(auth), server.Output().constData());
    if (accepted) {
        server.Send("+OK\r\n");
        QVERIFY2(server.WaitFor("STAT\r\n"), server.Output().constData());
        server.Send("+OK 3 30\r\n");
        f.WaitForEnd();
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{3});
        return;
    }
    server.Send("+ " + kErrorChallenge + "\r\n");
    QVERIFY2(server.WaitFor(auth + BearerErrorAnswer(m) + "\r\n"), server.Output().constData());
    server.Send("-ERR [AUTH] Invalid token\r\n");
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(),
             QStringList(kRefused + QStringLiteral("-ERR [AUTH] Invalid token\r\n")));
    QVERIFY(!f.state->Settings.POPIntChecking);
    QVERIFY(!f.core->Log().Text().contains(kToken));
}

QTEST_MAIN(TestPopSaslLogin)
#include "tst_PopSaslLogin.moc"
