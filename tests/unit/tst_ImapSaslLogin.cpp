// The IMAP check's logins by POPAuth through the program core: AUTHENTICATE PLAIN ("1") on the
// command's line or after the continuation, an OAuth2 bearer token ("2") over TLS only
// (OAUTHBEARER, or XOAUTH2 where only that is offered) with its JSON error challenge answered,
// refusals told as a refused password, and the password command giving the secret as for POP3.

#include <QtTest>
#include <memory>

#include "mail/ImapCheck.h"
#include "mail/SaslMechanisms.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/ScriptedServer.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;
using Script = QList<P::Step>;

namespace {

const QByteArray kSecret = "tok-Secret.123";
const QString kRefused = QStringLiteral(
    "Server reported error on password.\r\nDissabling interval notify. Error message: ");
// {"status":"invalid_token"} in base 64.
const QByteArray kErrorChallenge = "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=";

struct TImapSaslFixture : TCoreFixture {
    TImapSaslFixture(quint16 port, const QByteArray& security, const QByteArray& auth,
                     const QByteArray& caFile = {}) {
        Start({0, 0, 0, 0, port});
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.MailProtocol = "1";
        s.POPServer = security == "0" ? "127.0.0.1" : "localhost";
        s.POPUser = "jd";
        s.POPPasswd = kSecret;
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
    QByteArray Log() const { return core->Log().Text(); }
};

}  // namespace

class TestImapSaslLogin : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void plain_data();
    void plain();
    void passwordCommand_data();
    void passwordCommand();
    void bearerNeverGoesInClear();
    void bearer_data();
    void bearer();
    void secondErrorChallenge();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestImapSaslLogin::plain_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<Script>("login");  // from the client's AUTHENTICATE to its completion
    QTest::addColumn<QString>("box");   // empty: counted
    const QByteArray plain = SaslPlainResponse("jd", kSecret);
    QTest::newRow("SASL-IR") << QByteArray("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n")
                             << Script{P::Expect("A1 AUTHENTICATE PLAIN " + plain + "\r\n"),
                                       P::Send("A1 OK logged in\r\n")}
                             << QString();
    QTest::newRow("after the continuation")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n")
        << Script{P::Expect("A1 AUTHENTICATE PLAIN\r\n"), P::Send("+ \r\n"),
                  P::Expect(plain + "\r\n"), P::Send("A1 OK logged in\r\n")}
        << QString();
    QTest::newRow("refused")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n")
        << Script{P::Expect("A1 AUTHENTICATE PLAIN " + plain + "\r\n"),
                  P::Send("A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")}
        << kRefused + QStringLiteral("A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    QTest::newRow("a challenge after the one step")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n")
        << Script{P::Expect("A1 AUTHENTICATE PLAIN " + plain + "\r\n"), P::Send("+ more?\r\n")}
        << kRefused + QStringLiteral("+ more?\r\n");
}

void TestImapSaslLogin::plain() {
    QFETCH(QByteArray, greeting);
    QFETCH(Script, login);
    QFETCH(QString, box);
    Script script = Script{P::Send(greeting)} + login;
    // The capabilities came with the greeting: the login is A1, STATUS A2.
    if (box.isEmpty())
        script << P::Expect("A2 STATUS INBOX (MESSAGES UIDNEXT)\r\n")
               << P::Send("* STATUS INBOX (MESSAGES 2 UIDNEXT 9)\r\nA2 OK done\r\n")
               << P::Expect("A3 LOGOUT\r\n");
    TScriptedServer peer(script);
    TImapSaslFixture f(peer.Port(), "0", "1");
    f.Check();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY(!peer.Received().contains("LOGIN \""));
    if (box.isEmpty()) {
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
        QVERIFY(f.state->Settings.POPIntChecking);
    } else {
        QCOMPARE(f.boxes.Texts(), QStringList(box));
        QVERIFY(!f.state->Settings.POPIntChecking);
        QVERIFY(!f.core->Timer().isActive());
    }
    QVERIFY(!f.Log().contains(kSecret));
}

// The command's first line of output is the secret, taken for each check; a failing command ends
// the check before it connects, as for POP3.
void TestImapSaslLogin::passwordCommand_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("box");  // empty: logged in with the command's secret
    QTest::newRow("prints the secret")
        << QByteArray("printf '%s\\nsecond line\\n' 'cmd-Secret 9'") << QString();
    QTest::newRow("fails") << QByteArray("echo 'no entry' >&2; exit 3")
                           << QStringLiteral(
                                  "The password command failed: exit status 3: no entry");
}

void TestImapSaslLogin::passwordCommand() {
    QFETCH(QByteArray, command);
    QFETCH(QString, box);
    const Script script =
        box.isEmpty() ? Script{P::Send("* OK [CAPABILITY IMAP4rev1] hi\r\n"),
                               P::Expect("A1 LOGIN \"jd\" \"cmd-Secret 9\"\r\n"),
                               P::Send("A1 OK in\r\n"),
                               P::Expect("A2 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
                               P::Send("* STATUS INBOX (MESSAGES 4 UIDNEXT 5)\r\nA2 OK done\r\n"),
                               P::Expect("A3 LOGOUT\r\n")}
                      : Script{};
    TScriptedServer peer(script);
    TImapSaslFixture f(peer.Port(), "0", "0");
    f.state->Settings.POPPasswdCommand = command;
    f.Check();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY(!peer.Received().contains(kSecret));
    if (box.isEmpty()) {
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{4});
        QVERIFY(!f.Log().contains("cmd-Secret"));
    } else {
        QCOMPARE(f.boxes.Texts(), QStringList(box));
        QCOMPARE(peer.Connections(), 0);
        QVERIFY(!f.state->Settings.POPIntChecking);
    }
}

void TestImapSaslLogin::bearerNeverGoesInClear() {
    TScriptedServer peer({});
    TImapSaslFixture f(peer.Port(), "0", "2");
    f.Check();
    f.WaitForEnd();
    const QString text = QStringLiteral("An OAuth2 login needs a secure connection.");
    QCOMPARE(f.boxes.Texts(), QStringList(text));
    QVERIFY(f.Log().contains(text.toLatin1()));
    QCOMPARE(peer.Connections(), 0);
}

void TestImapSaslLogin::bearer_data() {
    QTest::addColumn<QByteArray>("capabilities");  // the answer to CAPABILITY, A1
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<bool>("initialResponse");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OAUTHBEARER preferred, SASL-IR")
        << QByteArray("* CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER\r\n")
        << QByteArray("OAUTHBEARER") << true << true;
    QTest::newRow("only XOAUTH2, after the continuation")
        << QByteArray("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\n") << QByteArray("XOAUTH2") << false
        << true;
    QTest::newRow("refused token, OAUTHBEARER, SASL-IR")
        << QByteArray("* CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER\r\n")
        << QByteArray("OAUTHBEARER") << true << false;
    QTest::newRow("refused token, XOAUTH2, after the continuation")
        << QByteArray("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\n") << QByteArray("XOAUTH2") << false
        << false;
}

void TestImapSaslLogin::bearer() {
    QFETCH(QByteArray, capabilities);
    QFETCH(QByteArray, mechanism);
    QFETCH(bool, initialResponse);
    QFETCH(bool, accepted);
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TImapSaslFixture f(1, "1", "2", pki_->CA());
    f.state->Settings.POPPort = QByteArray::number(server.Port());
    f.Check();
    const TBearerMechanism m =
        mechanism == "XOAUTH2" ? TBearerMechanism::XOAuth2 : TBearerMechanism::OAuthBearer;
    const QByteArray response = BearerResponse(m, "jd", "localhost", server.Port(), kSecret);
    server.Send("* OK ready\r\n");
    QVERIFY2(server.WaitFor("A1 CAPABILITY\r\n"), server.Output().constData());
    server.Send(capabilities + "A1 OK done\r\n");
    QByteArray sent = "A2 AUTHENTICATE " + mechanism;
    if (initialResponse) {
        sent += " " + response + "\r\n";
        QVERIFY2(server.WaitFor(sent), server.Output().constData());
    } else {
        sent += "\r\n";
        QVERIFY2(server.WaitFor(sent), server.Output().constData());
        server.Send("+ \r\n");
        sent += response + "\r\n";
        QVERIFY2(server.WaitFor(sent), server.Output().constData());
    }
    if (accepted) {
        server.Send("A2 OK logged in\r\n");
        QVERIFY2(server.WaitFor("A3 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
                 server.Output().constData());
        server.Send("* STATUS INBOX (MESSAGES 3 UIDNEXT 30)\r\nA3 OK done\r\n");
        f.WaitForEnd();
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{3});
    } else {
        server.Send("+ " + kErrorChallenge + "\r\n");
        QVERIFY2(server.WaitFor(sent + BearerErrorAnswer(m) + "\r\n"), server.Output().constData());
        server.Send("A2 NO [AUTHENTICATIONFAILED] Invalid token\r\n");
        f.WaitForEnd();
        QCOMPARE(f.boxes.Texts(),
                 QStringList(kRefused +
                             QStringLiteral("A2 NO [AUTHENTICATIONFAILED] Invalid token\r\n")));
        QVERIFY(!f.state->Settings.POPIntChecking);
    }
    QVERIFY(!f.Log().contains(kSecret));
    QVERIFY(!f.Log().contains(response));
}

// A server that challenges again after the dummy answer gets no more: the login is refused with
// its words, as POP3's is.
void TestImapSaslLogin::secondErrorChallenge() {
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TImapSaslFixture f(1, "1", "2", pki_->CA());
    f.state->Settings.POPPort = QByteArray::number(server.Port());
    f.Check();
    const QByteArray response =
        BearerResponse(TBearerMechanism::OAuthBearer, "jd", "localhost", server.Port(), kSecret);
    server.Send("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready\r\n");
    const QByteArray sent = "A1 AUTHENTICATE OAUTHBEARER " + response + "\r\n";
    QVERIFY2(server.WaitFor(sent), server.Output().constData());
    server.Send("+ " + kErrorChallenge + "\r\n");
    QVERIFY2(server.WaitFor(sent + BearerErrorAnswer(TBearerMechanism::OAuthBearer) + "\r\n"),
             server.Output().constData());
    server.Send("+ " + kErrorChallenge + "\r\n");
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(),
             QStringList(kRefused + QStringLiteral("+ ") + QString::fromLatin1(kErrorChallenge) +
                         QStringLiteral("\r\n")));
    QVERIFY(!f.state->Settings.POPIntChecking);
}

QTEST_MAIN(TestImapSaslLogin)
#include "tst_ImapSaslLogin.moc"
