#include <QtTest>

#include "mail/MimeText.h"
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
    void encodedWords_data();
    void encodedWords();
    void longTextsFoldIntoWholeCharacters_data();
    void longTextsFoldIntoWholeCharacters();
    void quotedPrintable_data();
    void quotedPrintable();
    void labelledMessage_data();
    void labelledMessage();
    void asciiMessageAsBefore_data();
    void asciiMessageAsBefore();
};

namespace {

// Reads back what an encoded-word header holds: the words' text, decoded and joined, as a
// reader does (the blank that folds a line away between two words is dropped). Every word
// must hold whole UTF-8 characters.
QString DecodedWords(const Lines& lines, qsizetype labelLength, bool* wholeCharacters) {
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?Q\\?([^?]*)\\?="));
    QString text;
    *wholeCharacters = true;
    const QString header = QString::fromLatin1(lines.join("\r\n").mid(labelLength));
    for (auto it = word.globalMatch(header); it.hasNext();) {
        const QString encoded = it.next().captured(1);
        QByteArray bytes;
        for (qsizetype i = 0; i < encoded.size(); ++i) {
            if (encoded[i] == u'=') {
                bytes += QByteArray::fromHex(encoded.mid(i + 1, 2).toLatin1());
                i += 2;
            } else {
                bytes += encoded[i] == u'_' ? ' ' : encoded[i].toLatin1();
            }
        }
        *wholeCharacters = *wholeCharacters && bytes.isValidUtf8();
        text += QString::fromUtf8(bytes);
    }
    return text;
}

QByteArray Utf8(const char16_t* text) { return QString::fromUtf16(text).toUtf8(); }

const Lines kUtf8Labels{"MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8"};

}  // namespace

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

void TestSmtpMessage::encodedWords_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<Lines>("lines");
    QTest::newRow("blanks as underscores, each byte outside ASCII in hex")
        << Utf8(u"Gr\u00fc\u00dfe \u20ac") << QByteArray()
        << Lines{"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_=E2=82=AC?="};
    QTest::newRow("what would end or break the word is escaped")
        << Utf8(u"\u00fc=?_\"(x),.") << QByteArray()
        << Lines{"Subject: =?UTF-8?Q?=C3=BC=3D=3F=5F=22=28x=29=2C=2E?="};
    QTest::newRow("empty: the label alone") << QByteArray() << QByteArray() << Lines{"Subject: "};
    QTest::newRow("the tail after the last word")
        << Utf8(u"J\u00fcrgen") << QByteArray(" <j@example.org>")
        << Lines{"Subject: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>"};
    QTest::newRow("a tail that does not fit: a line of its own")
        << Utf8(u"J\u00fcrgen") << " <" + QByteArray(50, 'j') + "@example.org>"
        << Lines{"Subject: =?UTF-8?Q?J=C3=BCrgen?=", " <" + QByteArray(50, 'j') + "@example.org>"};
}

void TestSmtpMessage::encodedWords() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tail);
    QFETCH(Lines, lines);
    QCOMPARE(EncodedWordLines("Subject: ", text, tail), lines);
}

void TestSmtpMessage::longTextsFoldIntoWholeCharacters_data() {
    QTest::addColumn<QString>("text");
    // The subject field takes 100 characters.
    QTest::newRow("two-byte characters") << QStringLiteral("\u00fc").repeated(100);
    QTest::newRow("three-byte characters") << QStringLiteral("\u20ac").repeated(100);
    QTest::newRow("four-byte characters") << QStringLiteral("\U0001F600").repeated(50);
    QTest::newRow("words and blanks")
        << QStringLiteral("Gr\u00fc\u00dfe aus dem B\u00fcro, ").repeated(4).left(100);
}

void TestSmtpMessage::longTextsFoldIntoWholeCharacters() {
    QFETCH(QString, text);
    const Lines lines = EncodedWordLines("Subject: ", text.toUtf8());
    QVERIFY(lines.size() > 1);
    QVERIFY(lines.front().startsWith("Subject: =?UTF-8?Q?"));
    for (const QByteArray& line : lines) {
        QVERIFY2(line.size() <= 76, line.constData());
        QVERIFY2(line.endsWith("?="), line.constData());
        if (&line != &lines.front()) QVERIFY2(line.startsWith(" =?UTF-8?Q?"), line.constData());
        // An encoded word is at most 75 characters.
        QVERIFY2(line.trimmed().size() <= 75 || &line == &lines.front(), line.constData());
        QVERIFY2(!HasNonAscii(line), line.constData());
    }
    bool wholeCharacters = false;
    QCOMPARE(DecodedWords(lines, 9, &wholeCharacters), text);
    QVERIFY(wholeCharacters);
}

void TestSmtpMessage::quotedPrintable_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Lines>("encoded");
    QTest::newRow("bytes outside ASCII in hex")
        << Utf8(u"Gr\u00fc\u00dfe \u20ac!") << Lines{"Gr=C3=BC=C3=9Fe =E2=82=AC!"};
    QTest::newRow("equals sign") << QByteArray("a=b") << Lines{"a=3Db"};
    QTest::newRow("blank at the end") << QByteArray("a ") << Lines{"a=20"};
    QTest::newRow("tab at the end") << QByteArray("a\t") << Lines{"a=09"};
    QTest::newRow("blanks inside kept") << QByteArray(" a \tb") << Lines{" a \tb"};
    QTest::newRow("full stop kept (stuffed later)") << QByteArray(".") << Lines{"."};
    QTest::newRow("empty") << QByteArray() << Lines{""};
    QTest::newRow("76 characters: one line") << QByteArray(76, 'a') << Lines{QByteArray(76, 'a')};
    QTest::newRow("77 characters: a soft break after 75")
        << QByteArray(77, 'a') << Lines{QByteArray(75, 'a') + "=", "aa"};
    QTest::newRow("an escape is never split")
        << QByteArray(74, 'a') + Utf8(u"\u00fc") << Lines{QByteArray(74, 'a') + "=", "=C3=BC"};
    QTest::newRow("an escape that ends the line fits to 76")
        << QByteArray(73, 'a') + ' ' << Lines{QByteArray(73, 'a') + "=20"};
    QTest::newRow("a blank before a soft break stays")
        << QByteArray(74, 'a') + " bc" << Lines{QByteArray(74, 'a') + " =", "bc"};
}

void TestSmtpMessage::quotedPrintable() {
    QFETCH(QByteArray, line);
    QFETCH(Lines, encoded);
    QCOMPARE(QuotedPrintableLines(line), encoded);
    for (const QByteArray& l : encoded) QVERIFY(l.size() <= 76);
}

void TestSmtpMessage::labelledMessage_data() {
    QTest::addColumn<QByteArray>("recipient");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<Lines>("displayed");
    QTest::addColumn<bool>("eightBit");
    QTest::addColumn<Lines>("expected");
    const QByteArray r = "jane@example.org";
    const Lines qp{"Content-Transfer-Encoding: quoted-printable", ""};
    const Lines bit8{"Content-Transfer-Encoding: 8bit", ""};
    QTest::newRow("subject, quoted-printable")
        << r << Utf8(u"Gr\u00fc\u00dfe \u20ac") << Lines{"Hi", "."} << false
        << Lines{"To: " + r, "From: F", "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_=E2=82=AC?="} +
               kUtf8Labels + qp + Lines{"Hi", ".."};
    QTest::newRow("body, quoted-printable, each line stuffed as sent")
        << r << QByteArray("S") << Lines{Utf8(u"caf\u00e9"), "", ".", ""} << false
        << Lines{"To: " + r, "From: F", "Subject: S"} + kUtf8Labels + qp +
               Lines{"caf=C3=A9", "", ".."};
    QTest::newRow("a soft break before a full stop")
        << r << QByteArray("S") << Lines{Utf8(u"\u00fc") + QByteArray(69, 'a') + ".xyz"} << false
        << Lines{"To: " + r, "From: F", "Subject: S"} + kUtf8Labels + qp +
               Lines{"=C3=BC" + QByteArray(69, 'a') + "=", "..xyz"};
    QTest::newRow("body, 8-bit as typed, stuffed")
        << r << QByteArray("S") << Lines{Utf8(u"caf\u00e9 a=b "), Utf8(u".\u00fc")} << true
        << Lines{"To: " + r, "From: F", "Subject: S"} + kUtf8Labels + bit8 +
               Lines{Utf8(u"caf\u00e9 a=b "), Utf8(u"..\u00fc")};
    QTest::newRow("recipient's name")
        << Utf8(u"J\u00fcrgen M\u00fcller <jm@example.org>") << QByteArray("S") << Lines{"Hi"}
        << true
        << Lines{"To: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.org>", "From: F",
                 "Subject: S"} +
               kUtf8Labels + bit8 + Lines{"Hi"};
    QTest::newRow("recipient's name in quotes")
        << Utf8(u"\"M\u00fcller, J\\\"o\\\"\" <jm@example.org>") << QByteArray("S") << Lines{"Hi"}
        << false
        << Lines{"To: =?UTF-8?Q?M=C3=BCller=2C_J=22o=22?= <jm@example.org>", "From: F",
                 "Subject: S"} +
               kUtf8Labels + qp + Lines{"Hi"};
    QTest::newRow("an address outside ASCII stays as typed")
        << Utf8(u"j\u00fcrgen@example.org") << QByteArray("S") << Lines{"Hi"} << false
        << Lines{"To: " + Utf8(u"j\u00fcrgen@example.org"), "From: F", "Subject: S"} + kUtf8Labels +
               qp + Lines{"Hi"};
}

void TestSmtpMessage::labelledMessage() {
    QFETCH(QByteArray, recipient);
    QFETCH(QByteArray, subject);
    QFETCH(Lines, displayed);
    QFETCH(bool, eightBit);
    QFETCH(Lines, expected);
    QVERIFY(NeedsMimeLabels(recipient, subject, displayed));
    QCOMPARE(
        ComposeMailMessage(recipient, "F", subject, displayed,
                           eightBit ? TBodyEncoding::EightBit : TBodyEncoding::QuotedPrintable),
        expected);
}

void TestSmtpMessage::asciiMessageAsBefore_data() {
    QTest::addColumn<QByteArray>("recipient");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<Lines>("displayed");
    QTest::newRow("the worked example") << QByteArray("R") << QByteArray("S") << Lines{"Hi", "."};
    QTest::newRow("what quoted-printable would escape")
        << QByteArray("R") << QByteArray("a=b?_") << Lines{"a=b ", "x\t", QByteArray(90, 'x')};
    QTest::newRow("a name before the address")
        << QByteArray("Jane Doe <jane@example.org>") << QByteArray("S") << Lines{"x"};
    QTest::newRow("long subject") << QByteArray("R") << QByteArray(100, 's') << Lines{};
}

void TestSmtpMessage::asciiMessageAsBefore() {
    QFETCH(QByteArray, recipient);
    QFETCH(QByteArray, subject);
    QFETCH(Lines, displayed);
    QVERIFY(!NeedsMimeLabels(recipient, subject, displayed));
    const Lines asTyped = ComposeMessageLines(recipient, "F", subject, displayed);
    QCOMPARE(ComposeMailMessage(recipient, "F", subject, displayed, TBodyEncoding::EightBit),
             asTyped);
    QCOMPARE(ComposeMailMessage(recipient, "F", subject, displayed, TBodyEncoding::QuotedPrintable),
             asTyped);
}

QTEST_GUILESS_MAIN(TestSmtpMessage)
#include "tst_SmtpMessage.moc"
