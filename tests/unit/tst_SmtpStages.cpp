#include <QtTest>

#include "mail/SaslMechanisms.h"
#include "mail/SendChecks.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpStages.h"

using namespace tesslane;

Q_DECLARE_METATYPE(TSmtpStage)
Q_DECLARE_METATYPE(TSmtpSecurity)
Q_DECLARE_METATYPE(TSmtpAuthMechanism)

class TestSmtpStages : public QObject {
    Q_OBJECT
  private slots:
    void stages_data();
    void stages();
    void ways_data();
    void ways();
    void commands_data();
    void commands();
    void stageRefusals_data();
    void stageRefusals();
    void awaitedTexts_data();
    void awaitedTexts();
    void refusals_data();
    void refusals();
    void sendChecks_data();
    void sendChecks();
    void lineBreaks_data();
    void lineBreaks();
    void completeReplies_data();
    void completeReplies();
    void bearerLogin_data();
    void bearerLogin();
    void bearerReplies_data();
    void bearerReplies();
};

void TestSmtpStages::stages_data() {
    QTest::addColumn<TSmtpStage>("stage");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("command");  // the command whose answer the stage awaits
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("limitMinutes");
    QTest::newRow("greeting") << TSmtpStage::Greeting << 0 << "Saying Hello to server"
                              << QByteArray() << "SMTP Server reported error on connect." << 5;
    QTest::newRow("HELO") << TSmtpStage::HeloAnswer << 1 << "Starting mail send"
                          << QByteArray("HELO tesslane.invalid") << "HELO didn't work:501 bad\r\n"
                          << 5;
    QTest::newRow("MAIL") << TSmtpStage::MailAnswer << 2 << "Sending recipient data"
                          << QByteArray("MAIL FROM:<f@x.invalid>") << "MAIL not accepted" << 5;
    QTest::newRow("RCPT") << TSmtpStage::RcptAnswer << 3 << "Starting data transfer"
                          << QByteArray("RCPT TO:<r  x>") << "RCPT not accepted" << 5;
    QTest::newRow("DATA") << TSmtpStage::DataAnswer << 4 << "Sending data" << QByteArray("DATA")
                          << "DATA not accepted" << 2;
    // The message goes instead of a command.
    QTest::newRow("end of data") << TSmtpStage::EndOfDataAnswer << 5 << "Closing connection"
                                 << QByteArray() << "Something sucked..." << 10;
}

void TestSmtpStages::stages() {
    QFETCH(TSmtpStage, stage);
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(QByteArray, command);
    QFETCH(QString, refusal);
    QFETCH(int, limitMinutes);
    QVERIFY(!IsSecureSmtpStage(stage));
    QCOMPARE(SmtpStageNumber(stage), number);
    QCOMPARE(StageText(stage), text);
    QCOMPARE(StageCommand(stage, {.sender = "f@x.invalid", .recipient = "r  x"}), command);
    QCOMPARE(StageRefusal(stage, "501 bad\r\n"), refusal);
    QCOMPARE(StageReplyLimitMs(stage), limitMinutes * 60 * 1000);
    // The sender goes in as set, even empty.
    if (stage == TSmtpStage::MailAnswer)
        QCOMPARE(StageCommand(stage, {.recipient = "r"}), QByteArray("MAIL FROM:<>"));
}

void TestSmtpStages::ways_data() {
    QTest::addColumn<TSmtpSecurity>("security");
    QTest::addColumn<bool>("logIn");
    QTest::addColumn<TSmtpAuthMechanism>("mechanism");
    // From the first stage to the last, each accepted.
    QTest::addColumn<QList<TSmtpStage>>("way");
    using S = TSmtpStage;
    const TSmtpAuthMechanism plainAuth = TSmtpAuthMechanism::Plain;
    const TSmtpAuthMechanism loginAuth = TSmtpAuthMechanism::Login;
    const QList<S> rest{S::RcptAnswer, S::DataAnswer, S::EndOfDataAnswer};
    QTest::newRow("plain") << TSmtpSecurity::Plain << false << plainAuth
                           << (QList<S>{S::Greeting, S::HeloAnswer, S::MailAnswer} + rest);
    const QList<S> upgrade{S::Greeting, S::EhloAnswer, S::StartTlsAnswer, S::Handshake,
                           S::SecureEhloAnswer};
    QTest::newRow("STARTTLS") << TSmtpSecurity::StartTls << false << plainAuth
                              << (upgrade + QList<S>{S::MailAnswer} + rest);
    QTest::newRow("STARTTLS, PLAIN") << TSmtpSecurity::StartTls << true << plainAuth
                                     << (upgrade + QList<S>{S::AuthAnswer, S::MailAnswer} + rest);
    QTest::newRow("STARTTLS, LOGIN")
        << TSmtpSecurity::StartTls << true << loginAuth
        << (upgrade +
            QList<S>{S::AuthAnswer, S::AuthUserAnswer, S::AuthPasswordAnswer, S::MailAnswer} +
            rest);
    const QList<S> implicit{S::Handshake, S::Greeting, S::EhloAnswer};
    QTest::newRow("TLS") << TSmtpSecurity::Implicit << false << plainAuth
                         << (implicit + QList<S>{S::MailAnswer} + rest);
    QTest::newRow("TLS, PLAIN") << TSmtpSecurity::Implicit << true << plainAuth
                                << (implicit + QList<S>{S::AuthAnswer, S::MailAnswer} + rest);
    QTest::newRow("TLS, LOGIN") << TSmtpSecurity::Implicit << true << loginAuth
                                << (implicit +
                                    QList<S>{S::AuthAnswer, S::AuthUserAnswer,
                                             S::AuthPasswordAnswer, S::MailAnswer} +
                                    rest);
}

void TestSmtpStages::ways() {
    QFETCH(TSmtpSecurity, security);
    QFETCH(bool, logIn);
    QFETCH(TSmtpAuthMechanism, mechanism);
    QFETCH(QList<TSmtpStage>, way);
    QList<TSmtpStage> taken{SmtpFirstStage(security)};
    while (taken.size() < way.size())
        taken << SmtpStageAfter(taken.back(), security, logIn, mechanism);
    QCOMPARE(taken, way);
    // The answer to the end of the data is the last.
    QCOMPARE(SmtpStageAfter(way.back(), security, logIn, mechanism), way.back());
}

void TestSmtpStages::commands_data() {
    QTest::addColumn<TSmtpStage>("awaited");
    QTest::addColumn<TSmtpAuthMechanism>("mechanism");
    QTest::addColumn<bool>("eightBit");
    QTest::addColumn<QByteArray>("command");
    using S = TSmtpStage;
    const TSmtpAuthMechanism plainAuth = TSmtpAuthMechanism::Plain;
    const TSmtpAuthMechanism loginAuth = TSmtpAuthMechanism::Login;
    QTest::newRow("greeting: none") << S::Greeting << plainAuth << false << QByteArray();
    QTest::newRow("handshake: none") << S::Handshake << plainAuth << false << QByteArray();
    QTest::newRow("EHLO") << S::EhloAnswer << plainAuth << false
                          << QByteArray("EHLO tesslane.invalid");
    QTest::newRow("EHLO once secured")
        << S::SecureEhloAnswer << plainAuth << false << QByteArray("EHLO tesslane.invalid");
    QTest::newRow("STARTTLS") << S::StartTlsAnswer << plainAuth << false << QByteArray("STARTTLS");
    // RFC 4616: no authorisation identity, the user, the password, each after a NUL.
    QTest::newRow("AUTH PLAIN") << S::AuthAnswer << plainAuth << false
                                << QByteArray("AUTH PLAIN AGpkAHB3IDE=");
    QTest::newRow("AUTH LOGIN") << S::AuthAnswer << loginAuth << false << QByteArray("AUTH LOGIN");
    QTest::newRow("LOGIN's user") << S::AuthUserAnswer << loginAuth << false << QByteArray("amQ=");
    QTest::newRow("LOGIN's password")
        << S::AuthPasswordAnswer << loginAuth << false << QByteArray("cHcgMQ==");
    QTest::newRow("MAIL, 8BITMIME")
        << S::MailAnswer << plainAuth << true << QByteArray("MAIL FROM:<f@x> BODY=8BITMIME");
}

void TestSmtpStages::commands() {
    QFETCH(TSmtpStage, awaited);
    QFETCH(TSmtpAuthMechanism, mechanism);
    QFETCH(bool, eightBit);
    QFETCH(QByteArray, command);
    QCOMPARE(StageCommand(awaited, {.sender = "f@x",
                                    .recipient = "r@x",
                                    .user = "jd",
                                    .password = "pw 1",
                                    .mechanism = mechanism,
                                    .eightBit = eightBit}),
             command);
}

void TestSmtpStages::stageRefusals_data() {
    QTest::addColumn<TSmtpStage>("stage");
    QTest::addColumn<TSmtpAuthMechanism>("mechanism");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("logLine");  // besides the reply itself
    using S = TSmtpStage;
    const TSmtpAuthMechanism plainAuth = TSmtpAuthMechanism::Plain;
    const TSmtpAuthMechanism loginAuth = TSmtpAuthMechanism::Login;
    QTest::newRow("greeting 421") << S::Greeting << plainAuth << QByteArray("421 bye\r\n") << true
                                  << "SMTP Server reported error on connect."
                                  << QByteArray("SMTP Error on connect");
    QTest::newRow("greeting 220") << S::Greeting << plainAuth << QByteArray("220 hi\r\n") << false
                                  << "" << QByteArray();
    QTest::newRow("HELO 501") << S::HeloAnswer << plainAuth << QByteArray("501 bad\r\n") << true
                              << "HELO didn't work:501 bad\r\n"
                              << QByteArray();
    QTest::newRow("RCPT 550") << S::RcptAnswer << plainAuth << QByteArray("550 no\r\n") << true
                              << "RCPT not accepted" << QByteArray();
    QTest::newRow("EHLO 554, the reply whole")
        << S::EhloAnswer << plainAuth << QByteArray("554 no\r\n") << true
        << "EHLO didn't work:554 no\r\n"
        << QByteArray("EHLO didn't work:554 no\r\n");
    QTest::newRow("EHLO again 250")
        << S::SecureEhloAnswer << plainAuth << QByteArray("250 mail.test\r\n") << false << ""
        << QByteArray();
    QTest::newRow("STARTTLS 454, its line")
        << S::StartTlsAnswer << plainAuth << QByteArray("454 TLS not available\r\n") << true
        << "The SMTP server refused STARTTLS: 454 TLS not available"
        << QByteArray("The SMTP server refused STARTTLS: 454 TLS not available");
    QTest::newRow("STARTTLS 250 is no go-ahead")
        << S::StartTlsAnswer << plainAuth << QByteArray("250 ok\r\n") << true
        << "The SMTP server refused STARTTLS: 250 ok"
        << QByteArray("The SMTP server refused STARTTLS: 250 ok");
    QTest::newRow("STARTTLS 220") << S::StartTlsAnswer << plainAuth << QByteArray("220 go\r\n")
                                  << false << "" << QByteArray();
    QTest::newRow("AUTH PLAIN 235")
        << S::AuthAnswer << plainAuth << QByteArray("235 ok\r\n") << false << "" << QByteArray();
    QTest::newRow("AUTH PLAIN 334") << S::AuthAnswer << plainAuth << QByteArray("334 \r\n") << true
                                    << "The SMTP server refused the login: 334 "
                                    << QByteArray("The SMTP server refused the login: 334 ");
    QTest::newRow("AUTH LOGIN 334")
        << S::AuthAnswer << loginAuth << QByteArray("334 VXNlcm5hbWU6\r\n") << false << ""
        << QByteArray();
    QTest::newRow("AUTH LOGIN 235") << S::AuthAnswer << loginAuth << QByteArray("235 ok\r\n")
                                    << true << "The SMTP server refused the login: 235 ok"
                                    << QByteArray("The SMTP server refused the login: 235 ok");
    QTest::newRow("LOGIN's user 535") << S::AuthUserAnswer << loginAuth << QByteArray("535 no\r\n")
                                      << true << "The SMTP server refused the login: 535 no"
                                      << QByteArray("The SMTP server refused the login: 535 no");
    QTest::newRow("LOGIN's password 235")
        << S::AuthPasswordAnswer << loginAuth << QByteArray("235 2.7.0 ok\r\n") << false << ""
        << QByteArray();
    QTest::newRow("LOGIN's password 535")
        << S::AuthPasswordAnswer << loginAuth << QByteArray("535 5.7.8 bad\r\n") << true
        << "The SMTP server refused the login: 535 5.7.8 bad"
        << QByteArray("The SMTP server refused the login: 535 5.7.8 bad");
    QTest::newRow("anything during the handshake")
        << S::Handshake << plainAuth << QByteArray("220 hi\r\n") << true << "" << QByteArray();
}

void TestSmtpStages::stageRefusals() {
    QFETCH(TSmtpStage, stage);
    QFETCH(TSmtpAuthMechanism, mechanism);
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QFETCH(QString, box);
    QFETCH(QByteArray, logLine);
    QCOMPARE(IsStageRefusal(stage, reply, mechanism), refused);
    if (!refused || stage == TSmtpStage::Handshake) return;
    QCOMPARE(StageRefusal(stage, reply), box);
    QCOMPARE(StageRefusalLogLine(stage, reply), logLine);
}

void TestSmtpStages::awaitedTexts_data() {
    QTest::addColumn<TSmtpStage>("awaited");
    QTest::addColumn<QString>("text");
    using S = TSmtpStage;
    QTest::newRow("STARTTLS") << S::StartTlsAnswer << "Securing connection...";
    QTest::newRow("EHLO once secured") << S::SecureEhloAnswer << "Saying Hello to server";
    QTest::newRow("AUTH") << S::AuthAnswer << "Logging in...";
    QTest::newRow("LOGIN's user") << S::AuthUserAnswer << "Logging in...";
    QTest::newRow("LOGIN's password") << S::AuthPasswordAnswer << "Logging in...";
    QTest::newRow("MAIL after the login") << S::MailAnswer << "Starting mail send";
    // The greeting after the first byte's handshake, and the handshake, keep what is shown.
    QTest::newRow("greeting") << S::Greeting << "";
    QTest::newRow("handshake") << S::Handshake << "";
}

void TestSmtpStages::awaitedTexts() {
    QFETCH(TSmtpStage, awaited);
    QFETCH(QString, text);
    QCOMPARE(StageAwaitedText(awaited), text);
}

// The first character decides: 4 or 5 is a refusal, anything else is not. The code is not compared
// with the one the stage expects, so 354 passes at any stage, and so does text without a code.
void TestSmtpStages::refusals_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::newRow("220") << QByteArray("220 ready\r\n") << false;
    QTest::newRow("220-, first of several") << QByteArray("220-hello\r\n") << false;
    QTest::newRow("250") << QByteArray("250 ok\r\n") << false;
    QTest::newRow("354") << QByteArray("354 go ahead\r\n") << false;
    QTest::newRow("421") << QByteArray("421 closing\r\n") << true;
    QTest::newRow("450") << QByteArray("450 busy\r\n") << true;
    QTest::newRow("550") << QByteArray("550 no such user\r\n") << true;
    QTest::newRow("554 without line end") << QByteArray("554") << true;
    QTest::newRow("anything else") << QByteArray("hello") << false;
    // Leading blanks are not skipped, so the 5 is not the first character and the reply does not
    // count as a refusal.
    QTest::newRow("blank first") << QByteArray(" 550 x\r\n") << false;
}

void TestSmtpStages::refusals() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QCOMPARE(IsSmtpRefusal(reply), refused);
}

// The order of the checks shows in the rows with two faults: an empty recipient is reported first,
// then one shorter than five characters, and a missing server last.
void TestSmtpStages::sendChecks_data() {
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("refusal");
    const QString empty = QStringLiteral("\"To\" field can not be empty.");
    const QString invalid = QStringLiteral("Invalid entry in \"To\" field.");
    const QString noServer = QStringLiteral("You must first specify a SMTP server to use in setup");
    QTest::newRow("empty") << QString() << QByteArray("mail") << empty;
    QTest::newRow("empty, no server either") << QString() << QByteArray() << empty;
    QTest::newRow("four characters") << QStringLiteral("a@bc") << QByteArray("mail") << invalid;
    QTest::newRow("five characters") << QStringLiteral("a@b.c") << QByteArray("mail") << QString();
    // Only the length is checked, not the form of the address, so even five blanks pass.
    QTest::newRow("five blanks") << QStringLiteral("     ") << QByteArray("mail") << QString();
    QTest::newRow("no server") << QStringLiteral("a@b.c") << QByteArray() << noServer;
    QTest::newRow("four, no server") << QStringLiteral("abcd") << QByteArray() << invalid;
}

void TestSmtpStages::sendChecks() {
    QFETCH(QString, recipient);
    QFETCH(QByteArray, server);
    QFETCH(QString, refusal);
    QCOMPARE(SendRefusal(recipient, server), refusal);
}

void TestSmtpStages::lineBreaks_data() {
    QTest::addColumn<QByteArray>("recipient");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QString>("refusal");
    const QString to = QStringLiteral("The \"To\" field can not contain a line break.");
    const QString subject = QStringLiteral("The \"Subject\" field can not contain a line break.");
    const QString sender =
        QStringLiteral("Your E-Mail address in setup can not contain a line break.");
    QTest::newRow("clean") << QByteArray("r@x") << QByteArray("s") << QByteArray("f@x")
                           << QString();
    // The recipient is placed inside a command line. A line break would end that line early, and
    // the rest would reach the server as a second command, here another RCPT.
    QTest::newRow("LF in recipient")
        << QByteArray("r@x\nRCPT TO:<v@x>") << QByteArray("s") << QByteArray("f@x") << to;
    QTest::newRow("CR in recipient")
        << QByteArray("r@x\r") << QByteArray("s") << QByteArray("f@x") << to;
    // In the subject, the text after the break would become a header line of its own, here a Bcc.
    QTest::newRow("CR LF in subject")
        << QByteArray("r@x") << QByteArray("s\r\nBcc: v@x") << QByteArray("f@x") << subject;
    QTest::newRow("LF in sender") << QByteArray("r@x") << QByteArray("s") << QByteArray("f@x\n")
                                  << sender;
    // With a break in all three fields only one message is given, the one for the recipient.
    QTest::newRow("recipient named first")
        << QByteArray("\n") << QByteArray("\n") << QByteArray("\n") << to;
}

void TestSmtpStages::lineBreaks() {
    QFETCH(QByteArray, recipient);
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, sender);
    QFETCH(QString, refusal);
    QCOMPARE(LineBreakRefusal(recipient, subject, sender), refusal);
}

// A reply is complete once its last line has ended and does not carry a hyphen after the code.
// Until then the reader has to wait for more bytes.
void TestSmtpStages::completeReplies_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("complete");
    QTest::newRow("one line") << QByteArray("220 ready\r\n") << true;
    QTest::newRow("code alone") << QByteArray("250\r\n") << true;
    QTest::newRow("bare line feed") << QByteArray("220 ready\n") << true;
    // Text without a code cannot announce further lines, so it counts as complete and the dialogue
    // does not wait for more.
    QTest::newRow("no code") << QByteArray("hello\r\n") << true;
    QTest::newRow("nothing yet") << QByteArray() << false;
    QTest::newRow("line not ended") << QByteArray("220 re") << false;
    // The CR alone does not end the line; the line feed may still be on its way.
    QTest::newRow("line end not ended") << QByteArray("220 ready\r") << false;
    QTest::newRow("first of several") << QByteArray("220-first\r\n") << false;
    QTest::newRow("two of several") << QByteArray("220-first\r\n220-second\r\n") << false;
    QTest::newRow("last line not ended") << QByteArray("220-first\r\n220 la") << false;
    QTest::newRow("several, whole")
        << QByteArray("220-first\r\n220-second\r\n220 last\r\n") << true;
    QTest::newRow("hyphen without a line end") << QByteArray("220-") << false;
    // Each unit is 10 bytes, so the text is 1 to 10 bytes longer than kMaxSmtpReplyLength. Past
    // that limit it counts as complete although its last line announces more, which keeps a server
    // from making the reply grow without end.
    QTest::newRow("endless announcements")
        << QByteArray("250-more\r\n").repeated(kMaxSmtpReplyLength / 10 + 1) << true;
}

void TestSmtpStages::completeReplies() {
    QFETCH(QByteArray, text);
    QFETCH(bool, complete);
    QCOMPARE(IsCompleteSmtpReply(text), complete);
}

// The token login: its mechanism from EHLO's AUTH line, its command, and the way on from each of
// its stages.
void TestSmtpStages::bearerLogin_data() {
    QTest::addColumn<QByteArray>("ehlo");
    QTest::addColumn<TSmtpAuthMechanism>("mechanism");
    QTest::addColumn<QByteArray>("command");
    const QByteArray token = "tok";
    const QByteArray oauth = OAuthBearerResponse("jd", "smtp.test", 465, token);
    const QByteArray xoauth = XOAuth2Response("jd", token);
    QTest::newRow("both: OAUTHBEARER")
        << QByteArray("250-x\r\n250 AUTH XOAUTH2 OAUTHBEARER\r\n")
        << TSmtpAuthMechanism::OAuthBearer << "AUTH OAUTHBEARER " + oauth;
    QTest::newRow("XOAUTH2 only") << QByteArray("250-x\r\n250 AUTH PLAIN xoauth2\r\n")
                                  << TSmtpAuthMechanism::XOAuth2 << "AUTH XOAUTH2 " + xoauth;
    QTest::newRow("none: OAUTHBEARER, the server says why not")
        << QByteArray("250-x\r\n250 AUTH PLAIN LOGIN\r\n") << TSmtpAuthMechanism::OAuthBearer
        << "AUTH OAUTHBEARER " + oauth;
}

void TestSmtpStages::bearerLogin() {
    QFETCH(QByteArray, ehlo);
    QFETCH(TSmtpAuthMechanism, mechanism);
    QFETCH(QByteArray, command);
    QCOMPARE(ChooseAuthMechanism(ParseEhloReply(ehlo), TSmtpAuth::Bearer), mechanism);
    QCOMPARE(StageCommand(TSmtpStage::AuthAnswer, {.user = "jd",
                                                   .password = "tok",
                                                   .host = "smtp.test",
                                                   .port = 465,
                                                   .mechanism = mechanism}),
             command);
    using S = TSmtpStage;
    const TSmtpSecurity tls = TSmtpSecurity::Implicit;
    QCOMPARE(SmtpStageAfter(S::EhloAnswer, tls, true, mechanism), S::AuthAnswer);
    QCOMPARE(SmtpStageAfter(S::AuthAnswer, tls, true, mechanism), S::MailAnswer);
    QCOMPARE(SmtpStageAfter(S::AuthReadyAnswer, tls, true, mechanism), S::AuthAnswer);
    QCOMPARE(SmtpStageAfter(S::AuthErrorAnswer, tls, true, mechanism), S::MailAnswer);
    QCOMPARE(SmtpStageNumber(S::AuthErrorAnswer), 18);
    QCOMPARE(SmtpStageNumber(S::AuthReadyAnswer), 19);
    QCOMPARE(StageAwaitedText(S::AuthReadyAnswer), QStringLiteral("Logging in..."));
}

void TestSmtpStages::bearerReplies_data() {
    QTest::addColumn<TSmtpStage>("stage");
    QTest::addColumn<TSmtpAuthMechanism>("mechanism");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("errorChallenge");  // answered with the dummy response
    QTest::addColumn<bool>("refused");
    using S = TSmtpStage;
    using M = TSmtpAuthMechanism;
    // {"status":"401","schemes":"bearer"}
    const QByteArray json = "334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=\r\n";
    QTest::newRow("235") << S::AuthAnswer << M::OAuthBearer << QByteArray("235 ok\r\n") << false
                         << false;
    QTest::newRow("535") << S::AuthAnswer << M::XOAuth2 << QByteArray("535 no\r\n") << false
                         << true;
    QTest::newRow("the JSON challenge") << S::AuthAnswer << M::OAuthBearer << json << true << true;
    QTest::newRow("XOAUTH2's JSON challenge")
        << S::AuthAnswer << M::XOAuth2 << json << true << true;
    QTest::newRow("334 without JSON")
        << S::AuthAnswer << M::OAuthBearer << QByteArray("334 aGVsbG8=\r\n") << false << true;
    QTest::newRow("PLAIN: no challenge of a token")
        << S::AuthAnswer << M::Plain << json << false << true;
    QTest::newRow("the failure after the dummy response")
        << S::AuthErrorAnswer << M::OAuthBearer << QByteArray("535 5.7.8 bad\r\n") << false << true;
    QTest::newRow("two steps: the empty challenge")
        << S::AuthReadyAnswer << M::OAuthBearer << QByteArray("334 \r\n") << false << false;
    QTest::newRow("two steps: the mechanism refused")
        << S::AuthReadyAnswer << M::Plain << QByteArray("504 5.5.4 no\r\n") << false << true;
}

void TestSmtpStages::bearerReplies() {
    QFETCH(TSmtpStage, stage);
    QFETCH(TSmtpAuthMechanism, mechanism);
    QFETCH(QByteArray, reply);
    QFETCH(bool, errorChallenge);
    QFETCH(bool, refused);
    QCOMPARE(IsBearerErrorReply(stage, reply, mechanism), errorChallenge);
    QCOMPARE(IsStageRefusal(stage, reply, mechanism), refused);
    if (refused)
        QCOMPARE(StageRefusal(stage, reply),
                 QStringLiteral("The SMTP server refused the login: ") + ReplyLine(reply));
}

QTEST_GUILESS_MAIN(TestSmtpStages)
#include "tst_SmtpStages.moc"
