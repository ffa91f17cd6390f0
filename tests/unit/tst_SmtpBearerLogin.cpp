// The SMTP send's OAuth2 login (SMTPAuth "2"): the token, typed or from the password command,
// given with OAUTHBEARER or, where EHLO offers only that, XOAUTH2; a refused token's JSON error
// challenge answered so the server ends with its failure reply, told as a refused login; never in
// the clear and never in the log.

#include <QtTest>
#include <memory>

#include "mail/MailSend.h"
#include "mail/SaslMechanisms.h"
#include "support/CoreFixture.h"
#include "support/FakeMailWindows.h"
#include "support/ScriptedServer.h"
#include "support/SendMailTexts.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kToken = "ya29.Tok-Secret_123";
const QString kFailed =
    QStringLiteral("Unable to send mail. Please check your setup and net connection.");
// {"status":"invalid_token","scope":"mail"} in base 64.
const QByteArray kErrorChallenge = "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJtYWlsIn0=";

// The core on a fake desktop, sending over TLS from the first byte with the token login.
struct TBearerFixture : TCoreFixture {
    TBearerFixture(const QByteArray& security, int port, const QByteArray& caFile) {
        Start({0, 0, 0, 0});
        TSettings& s = state->Settings;
        s.SMTPServer = security == "0" ? "127.0.0.1" : "localhost";
        s.EMailAddress = kSender;
        s.SMTPSecurity = security;
        s.SMTPPort = QByteArray::number(port);
        s.SMTPAuth = "2";
        s.SMTPUser = "jd@example.org";
        s.SMTPPasswd = kToken;
        s.TLSCAFile = caFile;
        desktop.mailEditor = &editor;
        desktop.mailProgress = &progress;
    }
    void Send() {
        core->Guarded([this] { core->MailSend().StartMailSend(kRecipient, "S", {"x"}); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, kTlsPeerWaitMs); }
    QByteArray Log() const { return core->Log().Text(); }

    TFakeMailEditor editor;
    TFakeMailProgress progress;
};

}  // namespace

class TestSmtpBearerLogin : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void neverInTheClear();
    void bearer_data();
    void bearer();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestSmtpBearerLogin::neverInTheClear() {
    TScriptedServer peer({});
    TBearerFixture f("0", peer.Port(), {});
    f.Send();
    f.WaitForEnd();
    const QString text = QStringLiteral("An OAuth2 login needs a secure connection.");
    QCOMPARE(f.boxes.Texts(), QStringList({text, kFailed}));
    QVERIFY(f.Log().contains(text.toLatin1()));
    QCOMPARE(peer.Connections(), 0);
}

void TestSmtpBearerLogin::bearer_data() {
    QTest::addColumn<QByteArray>("ehlo");
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QByteArray>("command");  // SMTPPasswdCommand; empty: the typed token
    // The server's answers after the AUTH line; the last is what ends the login.
    QTest::addColumn<QByteArrayList>("answers");
    QTest::addColumn<QString>("box");  // empty: sent
    const QByteArrayList ok{"235 2.7.0 Authentication successful\r\n"};
    const QString refused = QStringLiteral("The SMTP server refused the login: ");
    QTest::newRow("OAUTHBEARER preferred")
        << QByteArray("250-localhost\r\n250-AUTH PLAIN XOAUTH2 OAUTHBEARER\r\n250 8BITMIME\r\n")
        << QByteArray("OAUTHBEARER") << QByteArray() << ok << QString();
    QTest::newRow("only XOAUTH2, the old AUTH= form")
        << QByteArray("250-localhost\r\n250 AUTH=XOAUTH2\r\n") << QByteArray("XOAUTH2")
        << QByteArray() << ok << QString();
    QTest::newRow("no AUTH: OAUTHBEARER, the server says why not")
        << QByteArray("250 localhost\r\n") << QByteArray("OAUTHBEARER") << QByteArray()
        << QByteArrayList{"504 5.5.4 Unrecognized authentication type\r\n"}
        << refused + QStringLiteral("504 5.5.4 Unrecognized authentication type");
    QTest::newRow("the token from the password command")
        << QByteArray("250-localhost\r\n250 AUTH OAUTHBEARER\r\n") << QByteArray("OAUTHBEARER")
        << QByteArray("printf '%s\\n' '" + kToken + "'") << ok << QString();
    QTest::newRow("refused token, OAUTHBEARER's error challenge")
        << QByteArray("250-localhost\r\n250 AUTH OAUTHBEARER\r\n") << QByteArray("OAUTHBEARER")
        << QByteArray()
        << QByteArrayList{"334 " + kErrorChallenge + "\r\n", "535 5.7.8 Invalid token\r\n"}
        << refused + QStringLiteral("535 5.7.8 Invalid token");
    QTest::newRow("refused token, XOAUTH2's error challenge")
        << QByteArray("250-localhost\r\n250 AUTH XOAUTH2\r\n") << QByteArray("XOAUTH2")
        << QByteArray()
        << QByteArrayList{"334 " + kErrorChallenge + "\r\n",
                          "535 5.7.8 Username and Password "
                          "not accepted\r\n"}
        << refused + QStringLiteral("535 5.7.8 Username and Password not accepted");
    QTest::newRow("refused at once")
        << QByteArray("250-localhost\r\n250 AUTH OAUTHBEARER\r\n") << QByteArray("OAUTHBEARER")
        << QByteArray() << QByteArrayList{"535 5.7.8 no\r\n"}
        << refused + QStringLiteral("535 5.7.8 no");
}

void TestSmtpBearerLogin::bearer() {
    QFETCH(QByteArray, ehlo);
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArray, command);
    QFETCH(QByteArrayList, answers);
    QFETCH(QString, box);
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TBearerFixture f("1", server.Port(), pki_->CA());
    if (!command.isEmpty()) {
        f.state->Settings.SMTPPasswd.clear();
        f.state->Settings.SMTPPasswdCommand = command;
    }
    f.Send();
    server.Send("220 localhost ready\r\n");
    QVERIFY2(server.WaitFor("EHLO tesslane.invalid\r\n"), server.Output().constData());
    server.Send(ehlo);
    const TBearerMechanism m =
        mechanism == "XOAUTH2" ? TBearerMechanism::XOAuth2 : TBearerMechanism::OAuthBearer;
    QByteArray expected = "AUTH " + mechanism + " " +
                          BearerResponse(m, "jd@example.org", "localhost", server.Port(), kToken) +
                          "\r\n";
    QVERIFY2(server.WaitFor(expected), server.Output().constData());
    for (qsizetype i = 0; i < answers.size(); ++i) {
        server.Send(answers[i]);
        if (answers[i].startsWith("334 ")) {
            // The dummy response: ^A for OAUTHBEARER, an empty line for XOAUTH2.
            expected += BearerErrorAnswer(m) + "\r\n";
            QVERIFY2(server.WaitFor(expected), server.Output().constData());
        }
    }
    if (box.isEmpty()) {
        QVERIFY2(server.WaitFor("MAIL FROM:<" + kSender + ">\r\n"), server.Output().constData());
        server.Send("250 ok\r\n");
        QVERIFY2(server.WaitFor("RCPT TO:<" + kRecipient + ">\r\n"), server.Output().constData());
        server.Send("250 ok\r\n");
        QVERIFY2(server.WaitFor("DATA\r\n"), server.Output().constData());
        server.Send("354 go\r\n");
        QVERIFY2(server.WaitFor("\r\n.\r\n"), server.Output().constData());
        server.Send("250 queued\r\n");
        f.WaitForEnd();
        QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("E-Mail message sent succesfully !")));
    } else {
        f.WaitForEnd();
        QCOMPARE(f.boxes.Texts(), QStringList({box, kFailed}));
        QVERIFY(f.Log().contains(box.toLatin1()));
        QVERIFY(!server.Output().contains("MAIL FROM"));
    }
    QVERIFY(!f.Log().contains(kToken));
    QVERIFY(!f.Log().contains(kToken.toBase64()));
    QVERIFY(
        !f.Log().contains(BearerResponse(m, "jd@example.org", "localhost", server.Port(), kToken)));
}

QTEST_MAIN(TestSmtpBearerLogin)
#include "tst_SmtpBearerLogin.moc"
