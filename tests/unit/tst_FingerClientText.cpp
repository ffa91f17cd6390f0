#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "fingerclient/FingerClientText.h"
#include "fingerclient/FingerResult.h"
#include "fingerclient/PrintLayout.h"
#include "fingerclient/ResultFile.h"
#include "platform/SaveNameCheck.h"

using namespace tesslane;

namespace {

QStringList Lines(std::initializer_list<const char*> lines) {
    QStringList list;
    for (const char* line : lines) list << QString::fromUtf8(line);
    return list;
}

}  // namespace

class TestFingerClientText : public QObject {
    Q_OBJECT
  private slots:
    void query_data();
    void query();
    void documentNames_data();
    void documentNames();
    void hostNames_data();
    void hostNames();
    void byteTotal_data();
    void byteTotal();
    void resultBlocks_data();
    void resultBlocks();
    void resultKeepsBlocksInOrder();
    void printedLines_data();
    void printedLines();
    void printedPages_data();
    void printedPages();
    void saveCreatesAndReplaces();
    void saveFailures();
    void saveNames();
};

void TestFingerClientText::query_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("user") << QByteArray("jdoe") << QByteArray("jdoe\r\n");
    // An empty user is sent as the bare line end and is not an error.
    QTest::newRow("empty: the user list") << QByteArray() << QByteArray("\r\n");
    QTest::newRow("forwarded") << QByteArray("user@otherhost") << QByteArray("user@otherhost\r\n");
    // Blanks at either end are passed on untrimmed; nothing but CR LF is added.
    QTest::newRow("blanks kept") << QByteArray(" /W jdoe ") << QByteArray(" /W jdoe \r\n");
    QTest::newRow("8-bit") << QByteArray("j\xe9r") << QByteArray("j\xe9r\r\n");
}

void TestFingerClientText::query() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, wire);
    QCOMPARE(FingerQuery(user), wire);
}

void TestFingerClientText::documentNames_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::newRow("a user") << QStringLiteral("jdoe") << QStringLiteral("host.example")
                            << QStringLiteral("Finger jdoe@host.example");
    QTest::newRow("the user list")
        << QString() << QStringLiteral("host.example") << QStringLiteral("Finger @host.example");
    QTest::newRow("forwarded") << QStringLiteral("jdoe@other") << QStringLiteral("host.example")
                               << QStringLiteral("Finger jdoe@other@host.example");
    QTest::newRow("no query yet") << QString() << QString() << QStringLiteral("Finger Client");
}

void TestFingerClientText::documentNames() {
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, name);
    QCOMPARE(PrintedDocumentName(user, host), name);
}

void TestFingerClientText::hostNames_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("real");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("4 characters") << QStringLiteral("abcd") << false;
    // Length alone decides, at five characters or more, so even four blanks and a dot count as
    // real.
    QTest::newRow("4 blanks and a dot") << QStringLiteral("    .") << true;
    QTest::newRow("5 characters") << QStringLiteral("a.bcd") << true;
    QTest::newRow("dotted") << QStringLiteral("127.0.0.1") << true;
    // These are four characters but eight bytes in UTF-8; the result false shows that characters
    // are counted.
    QTest::newRow("4 non-ASCII characters") << QStringLiteral("\u00e9\u00e9\u00e9\u00e9") << false;
}

void TestFingerClientText::hostNames() {
    QFETCH(QString, host);
    QFETCH(bool, real);
    QCOMPARE(IsRealHostName(host), real);
}

void TestFingerClientText::byteTotal_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("piece");
    QTest::addColumn<int>("sum");
    QTest::addColumn<QString>("status");
    constexpr int kMax = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("first") << 0 << qint64{1000} << 1000 << QStringLiteral("Received: 1000 bytes.");
    QTest::newRow("second") << 1000 << qint64{234} << 1234
                            << QStringLiteral("Received: 1234 bytes.");
    // The sum stops at the largest 32-bit number: 2147483646 + 8192 would overflow an int, so the
    // total stays at 2147483647.
    QTest::newRow("at the top") << kMax - 1 << qint64{8192} << kMax
                                << QStringLiteral("Received: 2147483647 bytes.");
}

void TestFingerClientText::byteTotal() {
    QFETCH(int, total);
    QFETCH(qint64, piece);
    QFETCH(int, sum);
    QFETCH(QString, status);
    QCOMPARE(AddReceived(total, piece), sum);
    // The status is made from the expected sum, not from the result of AddReceived, so each
    // function is checked by itself.
    QCOMPARE(ReceivedStatus(sum), status);
}

void TestFingerClientText::resultBlocks_data() {
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("block");
    QTest::newRow("no line end") << QByteArray("Login: jdoe") << QByteArray("Login: jdoe\r\n");
    // A block always gets one CR LF added after its line ends are made uniform, even if it already
    // ends with one, hence the empty line.
    QTest::newRow("ends with CR LF: empty line after")
        << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n\r\n");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n");
    // CR LF is one break, but in the reverse order each character is a break of its own.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
    // A piece is converted without knowledge of the next one, so a CR at its end already counts as
    // a full break.
    QTest::newRow("split CR LF") << QByteArray("a\r") << QByteArray("a\r\n\r\n");
    QTest::newRow("tabs and 8-bit kept")
        << QByteArray("\tName: J\xf6rg\x01") << QByteArray("\tName: J\xf6rg\x01\r\n");
    // The error line brings no line end of its own; the single CR LF comes from ResultBlock.
    QTest::newRow("error line") << ClientErrorLine("Host not found")
                                << QByteArray("Finger Client Error:Host not found\r\n");
}

void TestFingerClientText::resultBlocks() {
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, block);
    QCOMPARE(ResultBlock(piece), block);
}

void TestFingerClientText::resultKeepsBlocksInOrder() {
    TFingerResult result;
    // Append returns just the block it added, while Text gives the blocks joined since the last
    // Clear.
    QCOMPARE(result.Append("one\n"), QByteArray("one\r\n\r\n"));
    result.Append("two");
    QCOMPARE(result.Text(), QByteArray("one\r\n\r\ntwo\r\n"));
    result.Clear();
    QCOMPARE(result.Text(), QByteArray());
    result.Append("three");
    QCOMPARE(result.Text(), QByteArray("three\r\n"));
}

void TestFingerClientText::printedLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("lines");
    // The last line end closes its line and opens no further one, so three breaks make three
    // lines, the third empty.
    QTest::newRow("result and the final line end")
        << QStringLiteral("a\r\nb\r\n\r\n") << 80 << Lines({"a", "b", ""});
    QTest::newRow("nothing") << QString() << 80 << QStringList();
    QTest::newRow("just the line end") << QStringLiteral("\r\n") << 80 << Lines({""});
    QTest::newRow("no line end at the end") << QStringLiteral("a\r\nb") << 80 << Lines({"a", "b"});
    QTest::newRow("LF and lone CR") << QStringLiteral("a\nb\rc") << 80 << Lines({"a", "b", "c"});
    // "Login: root" fills 11 columns; the first tab leads to column 16 and the second to 24, which
    // makes 13 blanks before "Name".
    QTest::newRow("tabs to columns of eight")
        << QStringLiteral("Login: root\t\tName: root\r\n\tx") << 80
        << Lines({"Login: root             Name: root", "        x"});
    // Ten characters at width 4 are cut into 4, 4 and 2; the next line of the text starts anew and
    // does not fill up "ij".
    QTest::newRow("wide line goes on")
        << QStringLiteral("abcdefghij\r\nxy") << 4 << Lines({"abcd", "efgh", "ij", "xy"});
    QTest::newRow("exactly the width") << QStringLiteral("abcd") << 4 << Lines({"abcd"});
    // A width of 0 is treated as 1; with no character per line the text would never come to its
    // end.
    QTest::newRow("no room at all still prints") << QStringLiteral("ab") << 0 << Lines({"a", "b"});
}

void TestFingerClientText::printedLines() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, lines);
    QCOMPARE(PrintedLines(text, columns), lines);
}

void TestFingerClientText::printedPages_data() {
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<QList<int>>("pageSizes");
    // No lines still make one page, so printing an empty result has a page to put out.
    QTest::newRow("nothing is one empty page") << 0 << 60 << QList<int>{0};
    QTest::newRow("one page") << 60 << 60 << QList<int>{60};
    QTest::newRow("one line more") << 61 << 60 << QList<int>{60, 1};
    QTest::newRow("three pages") << 150 << 60 << QList<int>{60, 60, 30};
    // Zero lines per page count as one, for the same reason as the zero width above.
    QTest::newRow("tiny page") << 2 << 0 << QList<int>{1, 1};
}

void TestFingerClientText::printedPages() {
    QFETCH(int, lineCount);
    QFETCH(int, perPage);
    QFETCH(QList<int>, pageSizes);
    QStringList lines;
    // Each line holds its own number, so the comparison of the joined pages shows a line lost,
    // repeated or out of place, which the page sizes alone would not.
    for (int i = 0; i < lineCount; ++i) lines << QString::number(i);
    const QList<QStringList> pages = PrintedPages(lines, perPage);
    QList<int> sizes;
    QStringList joined;
    for (const QStringList& page : pages) {
        sizes << static_cast<int>(page.size());
        joined << page;
    }
    QCOMPARE(sizes, pageSizes);
    QCOMPARE(joined, lines);
}

void TestFingerClientText::saveCreatesAndReplaces() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FingerResult"));
    const QByteArray text("Login: jdoe\r\n\xe9\r\n");
    QVERIFY(SaveResultFile(path, text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
    // The same QFile is opened again below, and opening fails on one that is still open.
    file.close();

    // The second text is shorter than the first, so a tail of the old content left in the file
    // would show.
    QVERIFY(SaveResultFile(path, "short"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short"));
}

void TestFingerClientText::saveFailures() {
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("plain"));
    QVERIFY(SaveResultFile(plainFile, "kept"));
    // Three ways to fail: a plain file used as a folder, a folder that does not exist, and a
    // folder as the target. Each must be reported by false.
    QVERIFY(!SaveResultFile(plainFile + QStringLiteral("/FingerResult"), "x"));
    QVERIFY(!SaveResultFile(dir.filePath(QStringLiteral("missing/FingerResult")), "x"));
    QVERIFY(!SaveResultFile(dir.path(), "x"));
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The failed attempt to save beneath this file must not have harmed its content.
    QCOMPARE(file.readAll(), QByteArray("kept"));
}

void TestFingerClientText::saveNames() {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing"));
    QVERIFY(SaveResultFile(existing, "x"));
    // An empty answer means the name can be used, both for a new file and for an existing one that
    // may be replaced.
    QVERIFY(SaveNameProblem(dir.filePath(QStringLiteral("FingerResult"))).isEmpty());
    QVERIFY(SaveNameProblem(existing).isEmpty());
    QVERIFY(SaveNameProblem(dir.filePath(QStringLiteral("missing/FingerResult")))
                .contains(QStringLiteral("folder does not exist")));
    QVERIFY(SaveNameProblem(dir.path()).contains(QStringLiteral("is a folder")));
    // The write permission is taken away last, because the check above needs the same file to be
    // writable.
    QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner));
    if (::geteuid() != 0)  // the superuser may write any file
        QVERIFY(SaveNameProblem(existing).contains(QStringLiteral("read-only")));
}

QTEST_GUILESS_MAIN(TestFingerClientText)
#include "tst_FingerClientText.moc"
