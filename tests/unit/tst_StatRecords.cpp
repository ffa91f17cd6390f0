#include <QtTest>

#include "services/LogBuffer.h"
#include "services/LogModel.h"
#include "services/QueryTable.h"

using namespace tesslane;

class TestStatRecords : public QObject {
    Q_OBJECT
  private slots:
    void logLinesEndWithCrLf();
    void logLimit_data();
    void logLimit();
    void userEditCountsTowardTheLimit();
    void restartsOverAndOver();
    void logLineJoinsTextsAndNumbers();
    void queryRowsLandInTheEmptyLastRow();
    void clearKeepsTheHeader();
    void everyChangeOfTheLogIsAnnounced();
};

void TestStatRecords::logLinesEndWithCrLf() {
    TLogBuffer log;
    log.Append("one");
    log.Append("two\r\nthree");
    QCOMPARE(log.Text(), QByteArray("one\r\ntwo\r\nthree\r\n"));
}

void TestStatRecords::logLimit_data() {
    QTest::addColumn<int>("before");  // length of the log before the new line
    QTest::addColumn<int>("line");    // length of the new line, without its CR LF
    QTest::addColumn<bool>("restarts");
    QTest::newRow("4090 + 20 restarts") << 4090 << 20 << true;
    QTest::newRow("exactly 4096 stays") << 4074 << 20 << false;
    QTest::newRow("4097 restarts") << 4075 << 20 << true;
    QTest::newRow("one huge line restarts") << 0 << 5000 << true;
}

void TestStatRecords::logLimit() {
    QFETCH(int, before);
    QFETCH(int, line);
    QFETCH(bool, restarts);
    TLogBuffer log;
    if (before > 0) log.Replace(QByteArray(before, 'a'));
    QCOMPARE(log.Append(QByteArray(line, 'b')), restarts);
    if (restarts) {
        QCOMPARE(log.Text(), QByteArray("Log Restart.\r\n------------\r\n"));
        // The restart leaves the log far below the limit: the next line just adds.
        QVERIFY(!log.Append("next"));
        QCOMPARE(log.Text(), QByteArray("Log Restart.\r\n------------\r\nnext\r\n"));
    } else {
        QCOMPARE(log.Text().size(), qsizetype{before + line + 2});
    }
}

void TestStatRecords::userEditCountsTowardTheLimit() {
    TLogBuffer log;
    log.Append("line");
    QVERIFY(!log.Replace(log.Text() + QByteArray(4000, 'x')));
    QVERIFY(log.Replace(log.Text() + QByteArray(100, 'y')));
    QCOMPARE(log.Text(), QByteArray("Log Restart.\r\n------------\r\n"));
}

// Many lines through several restarts, with a reader holding a copy of the text now and then (as
// the log window does): the log is always what the lines and the limit make it.
void TestStatRecords::restartsOverAndOver() {
    const QByteArray restart("Log Restart.\r\n------------\r\n");
    TLogBuffer log;
    QByteArray expected;
    QByteArray held;
    int restarts = 0;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray line =
            "Daytime req, socket(" + QByteArray::number(i) + ")" + QByteArray(i % 37, 'p');
        expected += line + "\r\n";
        const bool restarted = expected.size() > TLogBuffer::kLimit;
        if (restarted) {
            expected = restart;
            ++restarts;
        }
        QCOMPARE(log.Append(line), restarted);
        if (i % 7 == 0) held = log.Text();
        QCOMPARE(log.Text(), expected);
    }
    QVERIFY(restarts > 10);
    QVERIFY(held.size() <= TLogBuffer::kLimit);
}

void TestStatRecords::logLineJoinsTextsAndNumbers() {
    QCOMPARE(QByteArray(TLogLine()), QByteArray());
    QCOMPARE(QByteArray(TLogLine() << "DayTime req:" << 216), QByteArray("DayTime req:216"));
    QCOMPARE(QByteArray(TLogLine() << "Daytime req, socket(" << 7 << ")"
                                   << " Peer IP=" << QByteArray("127.0.0.1")
                                   << " Peer Port=" << QByteArray("")),
             QByteArray("Daytime req, socket(7) Peer IP=127.0.0.1 Peer Port="));
    QCOMPARE(QByteArray(TLogLine() << "a" << -1 << 0 << 2147483647 << (-2147483647 - 1)),
             QByteArray("a-102147483647-2147483648"));
    // Longer than it first makes room for.
    const QByteArray plan(500, 'x');
    QCOMPARE(QByteArray(TLogLine() << "sent: " << plan << 10054), "sent: " + plan + "10054");
}

void TestStatRecords::queryRowsLandInTheEmptyLastRow() {
    TQueryTable table;
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.Cell(0, 0), QByteArray());  // blank until the window is opened
    table.AddQueryRow("192.0.2.7", "03/12/1996 16:05:00", "jdoe\r\n");
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.Cell(1, 0), QByteArray("192.0.2.7"));
    QCOMPARE(table.Cell(1, 1), QByteArray("03/12/1996 16:05:00"));
    QCOMPARE(table.Cell(1, 2), QByteArray("jdoe\r\n"));
    QCOMPARE(table.Cell(2, 2), QByteArray());
    table.AddQueryRow("::1", "t", QByteArray("\0x", 2));
    QCOMPARE(table.RowCount(), 4);
    QCOMPARE(table.Cell(2, 2), QByteArray("\0x", 2));
    QCOMPARE(table.Cell(1, 0), QByteArray("192.0.2.7"));
    // As a model: the header row is the header, the rest are rows, the last one empty.
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(table.data(table.index(0, 0), Qt::DisplayRole).toString(),
             QStringLiteral("192.0.2.7"));
    QCOMPARE(table.data(table.index(2, 0), Qt::DisplayRole).toString(), QString());
}

void TestStatRecords::clearKeepsTheHeader() {
    TQueryTable table;
    table.SetHeader("From:", "Time:", "Asked For:");
    table.AddQueryRow("a", "b", "c");
    table.Clear();
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.Cell(1, 0), QByteArray());
    QCOMPARE(table.Cell(0, 2), QByteArray("Asked For:"));
}

void TestStatRecords::everyChangeOfTheLogIsAnnounced() {
    TLogModel log;
    QSignalSpy changed(&log, &TLogModel::Changed);
    log.Append("one");
    QCOMPARE(changed.size(), 1);
    // A restart is one change, announced once, and so is an edit.
    QVERIFY(log.Append(QByteArray(5000, 'a')));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(log.Text(), QByteArray("Log Restart.\r\n------------\r\n"));
    QVERIFY(!log.Replace("edited"));
    QCOMPARE(changed.size(), 3);
    QCOMPARE(log.Text(), QByteArray("edited"));
    log.Clear();
    QCOMPARE(changed.size(), 4);
    QVERIFY(log.Text().isEmpty());
}

QTEST_APPLESS_MAIN(TestStatRecords)
#include "tst_StatRecords.moc"
