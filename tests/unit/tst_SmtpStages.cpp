/*
 * Checks the rules of the plain SMTP dialogue and the checks made before sending. A stage number,
 * 0 to 5, names the reply being waited for; from it come the status text, the next command, the
 * message shown on a refusal and the time limit. Other tests cover when a reply is complete,
 * whether it is a refusal, and which recipient, server or line break stops a message from being
 * sent. All of it works on plain values without a connection.
 */
#include <QtTest>

#include "mail/SendChecks.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpStages.h"

using namespace tesslane;

class TestSmtpStages : public QObject {
    Q_OBJECT
  private slots:
    void stages_data();
    void stages();
    void unknownStages();
    void refusals_data();
    void refusals();
    void sendChecks_data();
    void sendChecks();
    void lineBreaks_data();
    void lineBreaks();
    void completeReplies_data();
    void completeReplies();
};

// Text and command belong to the step that follows a good reply to the stage. While the greeting
// is awaited, stage 0, the command is already the HELO to send next.
void TestSmtpStages::stages_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("limitMinutes");
    QTest::newRow("greeting") << 0 << "Saying Hello to server"
                              << QByteArray("HELO tesslane.invalid")
                              << "SMTP Server reported error on connect." << 5;
    // This is the one refusal that quotes the server's reply, and it does so unchanged, line end
    // included.
    QTest::newRow("HELO") << 1 << "Starting mail send" << QByteArray("MAIL FROM:<f@x.invalid>")
                          << "HELO didn't work:501 bad\r\n"
                          << 5;
    // The two blanks in the recipient show that the address goes into the command as given,
    // without being trimmed or tidied.
    QTest::newRow("MAIL") << 2 << "Sending recipient data" << QByteArray("RCPT TO:<r  x>")
                          << "MAIL not accepted" << 5;
    QTest::newRow("RCPT") << 3 << "Starting data transfer" << QByteArray("DATA")
                          << "RCPT not accepted" << 5;
    // No command follows the go-ahead for DATA, because the message text itself is sent next.
    QTest::newRow("DATA") << 4 << "Sending data" << QByteArray() << "DATA not accepted" << 2;
    // The server may need time to accept the whole message, so its final answer gets the longest
    // limit, 10 minutes.
    QTest::newRow("end of data") << 5 << "Closing connection" << QByteArray("QUIT")
                                 << "Something sucked..." << 10;
}

void TestSmtpStages::stages() {
    QFETCH(int, stage);
    QFETCH(QString, text);
    QFETCH(QByteArray, command);
    QFETCH(QString, refusal);
    QFETCH(int, limitMinutes);
    QVERIFY(IsKnownSmtpStage(stage));
    QCOMPARE(StageText(stage), text);
    QCOMPARE(StageCommand(stage, "f@x.invalid", "r  x"), command);
    QCOMPARE(StageRefusal(stage, "501 bad\r\n"), refusal);
    QCOMPARE(StageReplyLimitMs(stage), limitMinutes * 60 * 1000);
}

void TestSmtpStages::unknownStages() {
    // -1 and 6 lie directly outside the known range 0 to 5. Such a stage gives empty results.
    for (int stage : {-1, 6, 1000}) {
        QVERIFY(!IsKnownSmtpStage(stage));
        QCOMPARE(StageText(stage), QString());
        QCOMPARE(StageCommand(stage, "f", "r"), QByteArray());
    }
    // The sender goes in as set, even empty.
    QCOMPARE(StageCommand(1, {}, "r"), QByteArray("MAIL FROM:<>"));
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

QTEST_GUILESS_MAIN(TestSmtpStages)
#include "tst_SmtpStages.moc"
