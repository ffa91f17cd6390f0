#include <QtTest>

#include "mail/PopReply.h"

using namespace tesslane;

class TestPopReply : public QObject {
    Q_OBJECT
  private slots:
    void statReply_data();
    void statReply();
    void newMail_data();
    void newMail();
    void errorIsTheFirstCharacter();
    void replyReader_data();
    void replyReader();
    void readerStartsOverAfterTake();
};

void TestPopReply::statReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::newRow("usual") << QByteArray("+OK 4 10234\r\n") << 4 << 10234;
    QTest::newRow("empty mailbox") << QByteArray("+OK 0 0\r\n") << 0 << 0;
    // The count is 16 bits wide: 65537 - 65536 leaves 1, and in the next row 70000 - 65536 leaves
    // 4464. The size is not cut this way.
    QTest::newRow("count keeps its low 16 bits") << QByteArray("+OK 65537 10\r\n") << 1 << 10;
    QTest::newRow("70000 messages") << QByteArray("+OK 70000 5\r\n") << 4464 << 5;
    QTest::newRow("no numbers") << QByteArray("+OK\r\n") << 0 << 0;
    QTest::newRow("words instead") << QByteArray("+OK x y\r\n") << 0 << 0;
    // The whole text after the second blank has to be a number, so "12 octets" gives 0 rather than
    // 12.
    QTest::newRow("text after the size") << QByteArray("+OK 4 12 octets\r\n") << 4 << 0;
    QTest::newRow("signed numbers") << QByteArray("+OK +3 -1\r\n") << 3 << -1;
    QTest::newRow("no line end eats the size") << QByteArray("+OK 4 10") << 4 << 0;
    QTest::newRow("size beyond 32 bits") << QByteArray("+OK 4 99999999999\r\n") << 4 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
}

void TestPopReply::statReply() {
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    QFETCH(int, size);
    const TStatCounts counts = ParseStatReply(reply);
    // QCOMPARE needs both sides of one type; the braces widen the 16-bit count and would not
    // compile for a narrowing conversion.
    QCOMPARE(int{counts.count}, count);
    QCOMPARE(counts.size, size);
}

void TestPopReply::newMail_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("lastCount");
    QTest::addColumn<int>("lastSize");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("first check with mail") << 2 << 3120 << 0 << 0 << true;
    QTest::newRow("unchanged") << 2 << 3120 << 2 << 3120 << false;
    QTest::newRow("same count, other size") << 2 << 3300 << 2 << 3120 << true;
    QTest::newRow("fewer messages") << 1 << 100 << 2 << 3120 << true;
    // An empty mailbox overrides the comparison: 0 and 0 differ from 2 and 3120, yet nothing is
    // reported.
    QTest::newRow("empty is never new") << 0 << 0 << 2 << 3120 << false;
}

void TestPopReply::newMail() {
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(int, lastCount);
    QFETCH(int, lastSize);
    QFETCH(bool, isNew);
    // The current numbers come first, the remembered ones second. The casts are needed because
    // brace initialisation refuses to narrow an int.
    QCOMPARE(IsNewMail({static_cast<std::uint16_t>(count), size},
                       {static_cast<std::uint16_t>(lastCount), lastSize}),
             isNew);
}

void TestPopReply::errorIsTheFirstCharacter() {
    QVERIFY(IsPopError("-ERR no"));
    QVERIFY(IsPopError("-"));
    QVERIFY(!IsPopError("+OK"));
    QVERIFY(!IsPopError(" -ERR"));
    QVERIFY(!IsPopError("anything"));
}

namespace {

// `text` in pieces of `size` bytes, as reads of that size would deliver it.
QList<QByteArray> InPieces(const QByteArray& text, qsizetype size) {
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < text.size(); at += size) pieces << text.mid(at, size);
    return pieces;
}

// A line of `length` bytes in all, its CR LF included.
QByteArray LineOf(qsizetype length) { return "+OK " + QByteArray(length - 6, 'x') + "\r\n"; }

}  // namespace

// Each piece is added in turn; `states` is what each addition reports: i(ncomplete),
// c(omplete), t(oo long); `reply` what Take gives then.
void TestPopReply::replyReader_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("states");
    QTest::addColumn<QByteArray>("reply");
    using L = QList<QByteArray>;
    QTest::newRow("one line in one piece")
        << L{"+OK ready\r\n"} << QByteArray("c") << QByteArray("+OK ready\r\n");
    QTest::newRow("two pieces") << L{"+OK rea", "dy\r\n"} << QByteArray("ic")
                                << QByteArray("+OK ready\r\n");
    QTest::newRow("every byte apart")
        << InPieces("+OK\r\n", 1) << QByteArray("iiiic") << QByteArray("+OK\r\n");
    QTest::newRow("line end split")
        << L{"-ERR no\r", "\n"} << QByteArray("ic") << QByteArray("-ERR no\r\n");
    QTest::newRow("bare LF ends a line")
        << L{"+OK", "\n"} << QByteArray("ic") << QByteArray("+OK\n");
    QTest::newRow("CR alone does not")
        << L{"+OK\r", "x"} << QByteArray("ii") << QByteArray("+OK\rx");
    QTest::newRow("empty line") << L{"\r\n"} << QByteArray("c") << QByteArray("\r\n");
    QTest::newRow("what comes with the line belongs to it")
        << L{"+OK\r\n+OK again"} << QByteArray("c") << QByteArray("+OK\r\n+OK again");
    QTest::newRow("64 KiB line") << InPieces(LineOf(kMaxPopReplyLine), 8192)
                                 << QByteArray("iiiiiiic") << LineOf(kMaxPopReplyLine);
    QTest::newRow("64 KiB and one") << InPieces(LineOf(kMaxPopReplyLine + 1), 8192)
                                    << QByteArray("iiiiiiitt") << LineOf(kMaxPopReplyLine + 1);
    QTest::newRow("64 KiB and one in one piece")
        << L{LineOf(kMaxPopReplyLine + 1)} << QByteArray("t") << LineOf(kMaxPopReplyLine + 1);
    // Too long as soon as no line end can come in time.
    const QByteArray endless = "+OK " + QByteArray(1024 * 1024, 'x');
    QTest::newRow("1 MB without a line end")
        << InPieces(endless, 8192).mid(0, 8) << QByteArray("iiiiiiit")
        << endless.left(kMaxPopReplyLine);
}

void TestPopReply::replyReader() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, states);
    QFETCH(QByteArray, reply);
    TPopReplyReader reader;
    QByteArray got;
    for (const QByteArray& piece : pieces) {
        switch (reader.Add(piece)) {
            case TPopReplyReader::TState::Incomplete:
                got += 'i';
                break;
            case TPopReplyReader::TState::Complete:
                got += 'c';
                break;
            case TPopReplyReader::TState::TooLong:
                got += 't';
                break;
        }
    }
    QCOMPARE(got, states);
    QCOMPARE(reader.Take(), reply);
}

void TestPopReply::readerStartsOverAfterTake() {
    TPopReplyReader reader;
    QCOMPARE(reader.Add("+OK\r\n"), TPopReplyReader::TState::Complete);
    QCOMPARE(reader.Take(), QByteArray("+OK\r\n"));
    QCOMPARE(reader.Add("+OK 1"), TPopReplyReader::TState::Incomplete);
    QCOMPARE(reader.Add(" 2\r\n"), TPopReplyReader::TState::Complete);
    QCOMPARE(reader.Take(), QByteArray("+OK 1 2\r\n"));
    QCOMPARE(reader.Add(QByteArray(kMaxPopReplyLine - 1, 'x')),
             TPopReplyReader::TState::Incomplete);
    reader.Clear();
    QCOMPARE(reader.Add("\n"), TPopReplyReader::TState::Complete);
    QCOMPARE(reader.Take(), QByteArray("\n"));
}

QTEST_APPLESS_MAIN(TestPopReply)
#include "tst_PopReply.moc"
