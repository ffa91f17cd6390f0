// An AUTH whose initial response would make the command's line too long goes in two steps: POP3
// beyond 255 octets (RFC 5034 4), SMTP beyond 512 (RFC 4954 4): the mechanism alone, then the
// response as the answer to the server's empty challenge. OAuth2 tokens are often longer than a
// kilobyte. The secret never reaches the log.

#include <QtTest>
#include <memory>

#include "mail/MailCheck.h"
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
using Script = QList<P::Step>;

namespace {

// A token of `size` characters, as a provider's JSON web token looks.
QByteArray Token(qsizetype size) {
    QByteArray token = "eyJhbGciOiJSUzI1NiJ9.";
    while (token.size() < size) token += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo-_";
    return token.left(size);
}

const QString kPopRefused = QStringLiteral(
    "Server reported error on password.\r\nDissabling interval notify. Error message: ");
const QString kSmtpRefused = QStringLiteral("The SMTP server refused the login: ");
const QString kSendFailed =
    QStringLiteral("Unable to send mail. Please check your setup and net connection.");
// {"status":"invalid_token"} in base 64.
const QByteArray kErrorChallenge = "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=";

struct TPopFixture : TCoreFixture {
    TPopFixture(quint16 port, const QByteArray& security, const QByteArray& auth,
                const QByteArray& secret, const QByteArray& caFile = {}) {
        Start({0, 0, port, 0});
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = security == "0" ? "127.0.0.1" : "localhost";
        s.POPUser = "jd";
        s.POPPasswd = secret;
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

struct TSendFixture : TCoreFixture {
    TSendFixture(int port, const QByteArray& auth, const QByteArray& secret,
                 const QByteArray& caFile) {
        Start({0, 0, 0, 0});
        TSettings& s = state->Settings;
        s.SMTPServer = "localhost";
        s.EMailAddress = kSender;
        s.SMTPSecurity = "1";
        s.SMTPPort = QByteArray::number(port);
        s.SMTPAuth = auth;
        s.SMTPUser = "jd";
        s.SMTPPasswd = secret;
        s.TLSCAFile = caFile;
        desktop.mailEditor = &editor;
        desktop.mailProgress = &progress;
    }
    void Send() {
        core->Guarded([this] { core->MailSend().StartMailSend(kRecipient, "S", {"x"}); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, kTlsPeerWaitMs); }

    TFakeMailEditor editor;
    TFakeMailProgress progress;
};

}  // namespace

class TestTwoStepAuth : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void steps_data();
    void steps();
    void popPlain_data();
    void popPlain();
    void popBearer_data();
    void popBearer();
    void smtp_data();
    void smtp();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestTwoStepAuth::steps_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QByteArray>("first");  // empty: one line
    QTest::addColumn<QByteArray>("response");
    const QByteArray fits253 = "AUTH XOAUTH2 " + QByteArray(240, 'a');
    const QByteArray over254 = "AUTH XOAUTH2 " + QByteArray(241, 'a');
    QTest::newRow("POP3: 255 octets with CR LF, one line")
        << fits253 << kPopCommandLineLimit << QByteArray() << QByteArray();
    QTest::newRow("POP3: 256, two steps")
        << over254 << kPopCommandLineLimit << QByteArray("AUTH XOAUTH2") << QByteArray(241, 'a');
    QTest::newRow("SMTP: the same fits in 512")
        << over254 << kSmtpCommandLineLimit << QByteArray() << QByteArray();
    const QByteArray smtpOver = "AUTH OAUTHBEARER " + QByteArray(494, 'b');
    QTest::newRow("SMTP: 513, two steps") << smtpOver << kSmtpCommandLineLimit
                                          << QByteArray("AUTH OAUTHBEARER") << QByteArray(494, 'b');
    QTest::newRow("SMTP: 512, one line")
        << smtpOver.chopped(1) << kSmtpCommandLineLimit << QByteArray() << QByteArray();
    QTest::newRow("no response: one line")
        << "AUTH " + QByteArray(300, 'M') << kPopCommandLineLimit << QByteArray() << QByteArray();
}

void TestTwoStepAuth::steps() {
    QFETCH(QByteArray, command);
    QFETCH(qsizetype, limit);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, response);
    const std::optional<TAuthSteps> steps = TwoStepAuth(command, limit);
    QCOMPARE(steps.has_value(), !first.isEmpty());
    if (steps) QCOMPARE(*steps, (TAuthSteps{first, response}));
}

// POPAuth "1" with a password long enough to pass the line's limit, on a plain connection.
void TestTwoStepAuth::popPlain_data() {
    QTest::addColumn<Script>("after");  // the server's part after the client's AUTH PLAIN line
    QTest::addColumn<QString>("box");   // empty: counted
    const QByteArray response = SaslPlainResponse("jd", Token(300));
    QTest::newRow("accepted")
        << Script{P::Send("+ \r\n"),     P::Expect(response + "\r\n"), P::Send("+OK logged in\r\n"),
                  P::Expect("STAT\r\n"), P::Send("+OK 2 20\r\n"),      P::Expect("QUIT\r\n")}
        << QString();
    QTest::newRow("the mechanism refused before the response")
        << Script{P::Send("-ERR [AUTH] Unsupported mechanism\r\n")}
        << kPopRefused + QStringLiteral("-ERR [AUTH] Unsupported mechanism\r\n");
    QTest::newRow("the response refused")
        << Script{P::Send("+\r\n"), P::Expect(response + "\r\n"),
                  P::Send("-ERR [AUTH] Authentication failed.\r\n")}
        << kPopRefused + QStringLiteral("-ERR [AUTH] Authentication failed.\r\n");
}

void TestTwoStepAuth::popPlain() {
    QFETCH(Script, after);
    QFETCH(QString, box);
    const QByteArray password = Token(300);
    TScriptedServer peer(Script{P::Send("+OK ready\r\n"), P::Expect("AUTH PLAIN\r\n")} + after);
    TPopFixture f(peer.Port(), "0", "1", password);
    f.Check();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    if (box.isEmpty()) {
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
    } else {
        QCOMPARE(f.boxes.Texts(), QStringList(box));
        QVERIFY(!f.state->Settings.POPIntChecking);
        // Refused before it was asked for, the response is never sent.
        const bool asked = after.size() > 1;
        QCOMPARE(peer.Received().contains(SaslPlainResponse("jd", password)), asked);
    }
    QVERIFY(!f.core->Log().Text().contains(password));
    QVERIFY(!f.core->Log().Text().contains(SaslPlainResponse("jd", password)));
}

// POPAuth "2" with a provider-sized token over TLS.
void TestTwoStepAuth::popBearer_data() {
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OAUTHBEARER, accepted") << QByteArray("OAUTHBEARER") << true;
    QTest::newRow("XOAUTH2, refused with the error challenge") << QByteArray("XOAUTH2") << false;
}

void TestTwoStepAuth::popBearer() {
    QFETCH(QByteArray, mechanism);
    QFETCH(bool, accepted);
    const QByteArray token = Token(1500);
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TPopFixture f(1, "1", "2", token, pki_->CA());
    f.state->Settings.POPPort = QByteArray::number(server.Port());
    f.Check();
    const TBearerMechanism m =
        mechanism == "XOAUTH2" ? TBearerMechanism::XOAuth2 : TBearerMechanism::OAuthBearer;
    const QByteArray response = BearerResponse(m, "jd", "localhost", server.Port(), token);
    server.Send("+OK ready\r\n");
    QVERIFY2(server.WaitFor("CAPA\r\n"), server.Output().constData());
    server.Send("+OK\r\nSASL " + mechanism + "\r\n.\r\n");
    QByteArray sent = "AUTH " + mechanism + "\r\n";
    QVERIFY2(server.WaitFor(sent), server.Output().constData());
    QVERIFY(!server.Output().contains("AUTH " + mechanism + " "));
    server.Send("+ \r\n");
    sent += response + "\r\n";
    QVERIFY2(server.WaitFor(sent), server.Output().constData());
    if (accepted) {
        server.Send("+OK\r\n");
        QVERIFY2(server.WaitFor("STAT\r\n"), server.Output().constData());
        server.Send("+OK 3 30\r\n");
        f.WaitForEnd();
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(f.state->LastMessageCount, std::uint16_t{3});
    } else {
        server.Send("+ " + kErrorChallenge + "\r\n");
        QVERIFY2(server.WaitFor(sent + BearerErrorAnswer(m) + "\r\n"), server.Output().constData());
        server.Send("-ERR [AUTH] Invalid token\r\n");
        f.WaitForEnd();
        QCOMPARE(f.boxes.Texts(),
                 QStringList(kPopRefused + QStringLiteral("-ERR [AUTH] Invalid token\r\n")));
    }
    QVERIFY(!f.core->Log().Text().contains(token));
    QVERIFY(!f.core->Log().Text().contains(response));
}

// SMTP over TLS: a long token, and a long password with PLAIN.
void TestTwoStepAuth::smtp_data() {
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("mechanism");
    // The server's answers: to the mechanism alone, then to the response; its last ends the
    // login.
    QTest::addColumn<QByteArrayList>("answers");
    QTest::addColumn<QString>("box");  // empty: sent
    const QByteArrayList ok{"334 \r\n", "235 2.7.0 Authentication successful\r\n"};
    QTest::newRow("OAUTHBEARER, a 1500-byte token")
        << QByteArray("2") << Token(1500) << QByteArray("OAUTHBEARER") << ok << QString();
    QTest::newRow("XOAUTH2 refused with the error challenge")
        << QByteArray("2") << Token(1200) << QByteArray("XOAUTH2")
        << QByteArrayList{"334 \r\n", "334 " + kErrorChallenge + "\r\n",
                          "535 5.7.8 Username and Password not accepted\r\n"}
        << kSmtpRefused + QStringLiteral("535 5.7.8 Username and Password not accepted");
    QTest::newRow("PLAIN, a 400-byte password")
        << QByteArray("1") << Token(400) << QByteArray("PLAIN") << ok << QString();
    QTest::newRow("the mechanism refused before the response")
        << QByteArray("2") << Token(1500) << QByteArray("OAUTHBEARER")
        << QByteArrayList{"504 5.5.4 Unrecognized authentication type\r\n"}
        << kSmtpRefused + QStringLiteral("504 5.5.4 Unrecognized authentication type");
}

void TestTwoStepAuth::smtp() {
    QFETCH(QByteArray, auth);
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArrayList, answers);
    QFETCH(QString, box);
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() > 0);
    TSendFixture f(server.Port(), auth, secret, pki_->CA());
    f.Send();
    server.Send("220 localhost ready\r\n");
    QVERIFY2(server.WaitFor("EHLO tesslane.invalid\r\n"), server.Output().constData());
    server.Send("250-localhost\r\n250 AUTH " + mechanism + "\r\n");
    QByteArray response;
    if (mechanism == "PLAIN") {
        response = SaslPlainResponse("jd", secret);
    } else {
        const TBearerMechanism m =
            mechanism == "XOAUTH2" ? TBearerMechanism::XOAuth2 : TBearerMechanism::OAuthBearer;
        response = BearerResponse(m, "jd", "localhost", server.Port(), secret);
    }
    QByteArray sent = "AUTH " + mechanism + "\r\n";
    QVERIFY2(server.WaitFor(sent), server.Output().constData());
    QVERIFY(!server.Output().contains("AUTH " + mechanism + " "));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        server.Send(answers[i]);
        if (!answers[i].startsWith("334 ")) break;
        sent += i == 0 ? response + "\r\n" : BearerErrorAnswer(TBearerMechanism::XOAuth2) + "\r\n";
        QVERIFY2(server.WaitFor(sent), server.Output().constData());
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
        QCOMPARE(f.boxes.Texts(), QStringList({box, kSendFailed}));
        QVERIFY(!server.Output().contains("MAIL FROM"));
    }
    QVERIFY(!f.core->Log().Text().contains(secret));
    QVERIFY(!f.core->Log().Text().contains(response));
}

QTEST_MAIN(TestTwoStepAuth)
#include "tst_TwoStepAuth.moc"
