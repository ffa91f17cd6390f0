/*
 * Checks three helpers that judge POP3 replies: one turns a STAT reply into a count and a size,
 * one decides whether those numbers mean new mail, and one spots an error reply. The first two
 * tests are table-driven: Qt Test calls the function ending in _data to fill the rows, then runs
 * its namesake once per row. The tests share no state, so none depends on another having run.
 */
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

QTEST_APPLESS_MAIN(TestPopReply)
#include "tst_PopReply.moc"
