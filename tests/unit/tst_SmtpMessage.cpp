/*
 * Checks how a message is turned into the lines that go out after DATA. ComposeMessageLines puts
 * the headers and an empty line before the displayed text, splits and dot-stuffs that text, and
 * MessageText then joins the lines into the bytes to send, which kEndOfData closes.
 */
#include <QtTest>

#include "mail/SmtpMessage.h"

using namespace tesslane;

using Lines = QList<QByteArray>;

class TestSmtpMessage : public QObject {
    Q_OBJECT
  private slots:
    void dotStuffing_data();
    void dotStuffing();
    void composition_data();
    void composition();
    void everyLineEndsWithCrLf();
};

// In SMTP a line holding just a full stop ends the message, so a full stop at the start of a line
// is doubled and the receiver removes it again. Elsewhere in a line it stays single.
void TestSmtpMessage::dotStuffing_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("one full stop") << QByteArray(".") << QByteArray("..");
    QTest::newRow("two full stops") << QByteArray("..") << QByteArray("...");
    QTest::newRow("text after a full stop") << QByteArray(".x") << QByteArray("..x");
    QTest::newRow("full stop at the end") << QByteArray("a.") << QByteArray("a.");
    QTest::newRow("full stop inside") << QByteArray("a.b") << QByteArray("a.b");
    QTest::newRow("blank before a full stop") << QByteArray(" .") << QByteArray(" .");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestSmtpMessage::dotStuffing() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, sent);
    QCOMPARE(DotStuffed(line), sent);
}

void TestSmtpMessage::composition_data() {
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<Lines>("displayed");
    QTest::addColumn<Lines>("body");
    QTest::newRow("two lines, the second a full stop")
        << QByteArray("S") << Lines{"Hi", "."} << Lines{"Hi", ".."};
    QTest::newRow("empty field") << QByteArray("S") << Lines{""} << Lines{};
    QTest::newRow("no lines at all") << QByteArray("S") << Lines{} << Lines{};
    QTest::newRow("empty subject") << QByteArray() << Lines{"a"} << Lines{"a"};
    QTest::newRow("text ends with a line break") << QByteArray("S") << Lines{"a", ""} << Lines{"a"};
    // One empty line at the end is dropped, and no more than one: "a", "", "" becomes "a", "".
    QTest::newRow("only the last empty line goes")
        << QByteArray("S") << Lines{"a", "", ""} << Lines{"a", ""};
    QTest::newRow("empty lines inside stay")
        << QByteArray("S") << Lines{"", "a", "", "b"} << Lines{"", "a", "", "b"};
    QTest::newRow("a field of one line break") << QByteArray("S") << Lines{"", ""} << Lines{""};
    QTest::newRow("wrapped line, each part stuffed")
        << QByteArray("S") << Lines{"first part ", ".second part"}
        << Lines{"first part ", "..second part"};
    // Splitting has to come before stuffing. The "." between two line breaks becomes a line of its
    // own and must go out as "..", which stuffing the unsplit text would miss.
    QTest::newRow("line breaks inside a line split it")
        << QByteArray("S") << Lines{"a\r\n.\r\nb", "c\rd\ne"}
        << Lines{"a", "..", "b", "c", "d", "e"};
    QTest::newRow("8-bit text unchanged")
        << QByteArray("\xe9t\xe9") << Lines{"gr\xfc\xdf"} << Lines{"gr\xfc\xdf"};
}

void TestSmtpMessage::composition() {
    QFETCH(QByteArray, subject);
    QFETCH(Lines, displayed);
    QFETCH(Lines, body);
    const Lines expected = Lines{"To: R", "From: F", "Subject: " + subject, ""} + body;
    QCOMPARE(ComposeMessageLines("R", "F", subject, displayed), expected);
}

void TestSmtpMessage::everyLineEndsWithCrLf() {
    const Lines lines = ComposeMessageLines("R", "F", "S", {"Hi", "."});
    // The last body line already ends with CR LF, so the sum has an empty line before the closing
    // full stop.
    QCOMPARE(MessageText(lines) + kEndOfData,
             QByteArray("To: R\r\nFrom: F\r\nSubject: S\r\n\r\nHi\r\n..\r\n\r\n.\r\n"));
    QCOMPARE(MessageText({}), QByteArray());
}

QTEST_GUILESS_MAIN(TestSmtpMessage)
#include "tst_SmtpMessage.moc"
