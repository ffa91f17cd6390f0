#include <QtTest>

#include "client/HandshakeLimit.h"
#include "mail/SmtpSecure.h"
#include "mail/SmtpStages.h"

using namespace tesslane;

using TCaps = TSmtpCapabilities;
Q_DECLARE_METATYPE(TSmtpCapabilities)
Q_DECLARE_METATYPE(TSmtpStage)

class TestSmtpSecure : public QObject {
    Q_OBJECT
  private slots:
    void ports_data();
    void ports();
    void capabilities_data();
    void capabilities();
    void mechanism_data();
    void mechanism();
    void loginCommands();
    void replies_data();
    void replies();
    void addedStages();
    void textAfterTheGoAhead_data();
    void textAfterTheGoAhead();
    void eightBitMime_data();
    void eightBitMime();
};

// Whatever arrives together with the go-ahead was sent before encryption began, so it must be
// noticed and not taken for part of the encrypted dialogue.
void TestSmtpSecure::textAfterTheGoAhead_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("more");
    QTest::newRow("alone") << QByteArray("220 go\r\n") << false;
    // The hyphen after the code announces another line, so the reply ends with the second line and
    // nothing is left over.
    QTest::newRow("several lines, alone") << QByteArray("220-go\r\n220 now\r\n") << false;
    QTest::newRow("a command's answer after it") << QByteArray("220 go\r\n250 extra\r\n") << true;
    QTest::newRow("a partial line after it") << QByteArray("220 go\r\nx") << true;
    QTest::newRow("without line end") << QByteArray("220 go") << false;
}

void TestSmtpSecure::textAfterTheGoAhead() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, more);
    QCOMPARE(HasTextAfterReply(reply), more);
}

void TestSmtpSecure::ports_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QString>("expected");
    // With TLS from the first byte, the handshake's.
    QTest::addColumn<TSmtpStage>("firstStage");
    const TSmtpStage hs = TSmtpStage::Handshake;
    const TSmtpStage greeting = TSmtpStage::Greeting;
    QTest::newRow("plain: the socket's own")
        << QByteArray("0") << QByteArray() << "2525" << greeting;
    QTest::newRow("TLS: 465") << QByteArray("1") << QByteArray() << "465" << hs;
    QTest::newRow("STARTTLS: 587") << QByteArray("2") << QByteArray() << "587" << greeting;
    QTest::newRow("plain, set") << QByteArray("0") << QByteArray("26") << "26" << greeting;
    QTest::newRow("TLS, set") << QByteArray("1") << QByteArray("4650") << "4650" << hs;
    QTest::newRow("STARTTLS, set") << QByteArray("2") << QByteArray("25") << "25" << greeting;
    QTest::newRow("unknown security is plain")
        << QByteArray("7") << QByteArray() << "2525" << greeting;
}

void TestSmtpSecure::ports() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, port);
    QFETCH(QString, expected);
    QFETCH(TSmtpStage, firstStage);
    QCOMPARE(SmtpPortFor(SmtpSecurityOf(security), port, QStringLiteral("2525")), expected);
    QCOMPARE(SmtpFirstStage(SmtpSecurityOf(security)), firstStage);
}

void TestSmtpSecure::capabilities_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<TCaps>("offered");
    QTest::newRow("one line: nothing") << QByteArray("250 mail.test\r\n") << TCaps{};
    // The three flags stand for startTls, authPlain and authLogin, in that order.
    QTest::newRow("STARTTLS last")
        << QByteArray("250-mail.test\r\n250-8BITMIME\r\n250 STARTTLS\r\n")
        << TCaps{true, false, false};
    QTest::newRow("AUTH PLAIN LOGIN")
        << QByteArray("250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n")
        << TCaps{false, true, true};
    // Keywords and mechanisms match in any case, and a mechanism with no flag of its own, such as
    // cram-md5, is passed over.
    QTest::newRow("AUTH LOGIN only, lower case")
        << QByteArray("250-mail.test\r\n250-auth login cram-md5\r\n250 starttls\r\n")
        << TCaps{true, false, true};
    QTest::newRow("old AUTH= form")
        << QByteArray("250-mail.test\r\n250 AUTH=PLAIN\r\n") << TCaps{false, true, false};
    // The server's name is not an extension, whatever it says.
    QTest::newRow("name line ignored")
        << QByteArray("250-STARTTLS AUTH PLAIN\r\n250 SIZE 10\r\n") << TCaps{};
    // Both lines contain a known keyword as part of a longer word, so a plain substring search
    // would wrongly report it.
    QTest::newRow("keyword must be the first word")
        << QByteArray("250-mail.test\r\n250-X-STARTTLS\r\n250 XAUTH PLAIN\r\n") << TCaps{};
    QTest::newRow("PLAIN outside AUTH")
        << QByteArray("250-mail.test\r\n250-PLAIN\r\n250 SIZE\r\n") << TCaps{};
    // A bare line feed ends a line too.
    QTest::newRow("LF only") << QByteArray("250-mail.test\n250 STARTTLS\n") << TCaps{true};
    QTest::newRow("other codes ignored")
        << QByteArray("250-mail.test\r\n220 STARTTLS\r\n") << TCaps{};
}

void TestSmtpSecure::capabilities() {
    QFETCH(QByteArray, reply);
    QFETCH(TCaps, offered);
    const TCaps parsed = ParseEhloReply(reply);
    QCOMPARE(parsed.startTls, offered.startTls);
    QCOMPARE(parsed.authPlain, offered.authPlain);
    QCOMPARE(parsed.authLogin, offered.authLogin);
}

void TestSmtpSecure::mechanism_data() {
    QTest::addColumn<TCaps>("offered");
    QTest::addColumn<bool>("login");
    QTest::newRow("both: PLAIN") << TCaps{false, true, true} << false;
    QTest::newRow("PLAIN") << TCaps{false, true, false} << false;
    QTest::newRow("LOGIN only") << TCaps{false, false, true} << true;
    QTest::newRow("none: PLAIN, the server says why not") << TCaps{} << false;
}

void TestSmtpSecure::mechanism() {
    QFETCH(TCaps, offered);
    QFETCH(bool, login);
    // The result is reduced to "is it Login", so false stands for PLAIN, which is preferred when
    // both are offered and is also the fallback when neither is.
    QCOMPARE(ChooseAuthMechanism(offered) == TSmtpAuthMechanism::Login, login);
}

void TestSmtpSecure::loginCommands() {
    QCOMPARE(EhloCommand(), QByteArray("EHLO tesslane.invalid"));
    // RFC 4616: no authorisation identity, NUL, user, NUL, password.
    const QByteArray plain = AuthPlainCommand("jane", "p\xe4ss word");
    QVERIFY(plain.startsWith("AUTH PLAIN "));
    // The first 11 characters are "AUTH PLAIN ". The expected bytes need their length, 1 + 4 + 1 +
    // 9 = 15, because they begin with a NUL and would otherwise be taken as empty.
    QCOMPARE(QByteArray::fromBase64(plain.mid(11)), QByteArray("\0jane\0p\xe4ss word", 15));
    QCOMPARE(plain, QByteArray("AUTH PLAIN AGphbmUAcORzcyB3b3Jk"));
    // With AUTH LOGIN the user name and the password travel as separate lines, each in base64
    // without a command word.
    QCOMPARE(AuthLoginLine("jane"), QByteArray("amFuZQ=="));
    QCOMPARE(QByteArray(kAuthLoginCommand), QByteArray("AUTH LOGIN"));
    QCOMPARE(QByteArray(kStartTlsCommand), QByteArray("STARTTLS"));
}

void TestSmtpSecure::replies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("goAhead");
    QTest::addColumn<bool>("challenge");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("line");
    QTest::newRow("220") << QByteArray("220 2.0.0 Ready to start TLS\r\n") << true << false << false
                         << "220 2.0.0 Ready to start TLS";
    QTest::newRow("454") << QByteArray("454 TLS not available\r\n") << false << false << false
                         << "454 TLS not available";
    // A 250 means success elsewhere in SMTP, but only 220 allows the handshake to start, so a
    // general test for a positive reply would not do here.
    QTest::newRow("250 is no go-ahead")
        << QByteArray("250 ok\r\n") << false << false << false << "250 ok";
    QTest::newRow("334") << QByteArray("334 VXNlcm5hbWU6\r\n") << false << true << false
                         << "334 VXNlcm5hbWU6";
    QTest::newRow("235") << QByteArray("235 2.7.0 Authentication successful\r\n") << false << false
                         << true << "235 2.7.0 Authentication successful";
    // ReplyLine removes the line end, be it CR LF or a bare line feed as in this row, and returns
    // text without one unchanged.
    QTest::newRow("535") << QByteArray("535 5.7.8 Authentication credentials invalid\n") << false
                         << false << false << "535 5.7.8 Authentication credentials invalid";
    QTest::newRow("without line end") << QByteArray("530") << false << false << false << "530";
}

void TestSmtpSecure::replies() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, goAhead);
    QFETCH(bool, challenge);
    QFETCH(bool, accepted);
    QFETCH(QString, line);
    QCOMPARE(IsStartTlsGoAhead(reply), goAhead);
    QCOMPARE(IsAuthChallenge(reply), challenge);
    QCOMPARE(IsAuthAccepted(reply), accepted);
    QCOMPARE(ReplyLine(reply), line);
}

void TestSmtpSecure::addedStages() {
    const TSmtpStage added[] = {TSmtpStage::EhloAnswer,        TSmtpStage::StartTlsAnswer,
                                TSmtpStage::Handshake,         TSmtpStage::SecureEhloAnswer,
                                TSmtpStage::AuthAnswer,        TSmtpStage::AuthUserAnswer,
                                TSmtpStage::AuthPasswordAnswer};
    int number = 11;
    for (const TSmtpStage stage : added) {
        QVERIFY(IsSecureSmtpStage(stage));
        // Numbered apart from the plain dialogue's stages, 11 to 17, in their order.
        QCOMPARE(SmtpStageNumber(stage), number++);
        // Between the greeting (0) and the answer to MAIL (2): the bar never moves back.
        QCOMPARE(StageBarPosition(stage), 1);
        QCOMPARE(StageReplyLimitMs(stage),
                 stage == TSmtpStage::Handshake ? 60 * 1000 : 5 * 60 * 1000);
        // They show what comes next once their reply is in, nothing as it arrives.
        QCOMPARE(StageText(stage), QString());
    }
    // A handshake that runs out of its limit is told as a failed one.
    QCOMPARE(kSmtpTlsFailedText + HandshakeOverdueReason(StageReplyLimitMs(TSmtpStage::Handshake)),
             QByteArray("Secure connection to the SMTP server failed: the server did not complete "
                        "the secure connection within 60 seconds"));
    const TSmtpStage plain[] = {TSmtpStage::Greeting,   TSmtpStage::HeloAnswer,
                                TSmtpStage::MailAnswer, TSmtpStage::RcptAnswer,
                                TSmtpStage::DataAnswer, TSmtpStage::EndOfDataAnswer};
    for (int n = 0; n < 6; ++n) {
        QVERIFY(!IsSecureSmtpStage(plain[n]));
        QCOMPARE(SmtpStageNumber(plain[n]), n);
        QCOMPARE(StageBarPosition(plain[n]), n);
    }
}

void TestSmtpSecure::eightBitMime_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("offered");
    QTest::newRow("offered") << QByteArray("250-mail.test\r\n250-8BITMIME\r\n250 SIZE 10\r\n")
                             << true;
    QTest::newRow("last, lower case") << QByteArray("250-mail.test\r\n250 8bitmime\r\n") << true;
    QTest::newRow("not offered") << QByteArray("250-mail.test\r\n250 SIZE 10\r\n") << false;
    QTest::newRow("in the name line only") << QByteArray("250-8BITMIME\r\n250 SIZE\r\n") << false;
    QTest::newRow("another keyword") << QByteArray("250-mail.test\r\n250 8BITMIMEX\r\n") << false;
}

void TestSmtpSecure::eightBitMime() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, offered);
    QCOMPARE(ParseEhloReply(reply).eightBitMime, offered);
}

QTEST_GUILESS_MAIN(TestSmtpSecure)
#include "tst_SmtpSecure.moc"
