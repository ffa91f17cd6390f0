#include <QtTest>
#include <deque>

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
    void queryTableKeepsTheNewestRows_data();
    void queryTableKeepsTheNewestRows();
    void queryTableAsAViewSeesIt();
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

// Rows of the given sizes, many more than the table keeps: it holds exactly the newest that fit
// both bounds, in order, through every time it takes back the room of the rows that left.
void TestStatRecords::queryTableKeepsTheNewestRows_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("minBytes");  // of the third column; the sizes cycle up to maxBytes
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("phaseRows");  // > 0: every other run of this many rows is short
    QTest::newRow("short rows: the row bound") << 35000 << 1 << 40 << 0;
    QTest::newRow("8 KB rows: the text bound") << 3000 << 8192 << 8192 << 0;
    QTest::newRow("long and short runs: each bound in turn") << 60000 << 0 << 2000 << 15000;
    QTest::newRow("rows above the whole limit are kept alone")
        << 4 << int{TQueryTable::kMaxTextBytes} << int{TQueryTable::kMaxTextBytes} + 10 << 0;
}

void TestStatRecords::queryTableKeepsTheNewestRows() {
    QFETCH(int, rows);
    QFETCH(int, minBytes);
    QFETCH(int, maxBytes);
    QFETCH(int, phaseRows);
    TQueryTable table;
    struct TRow {
        QByteArray from, time, askedFor;
    };
    std::deque<TRow> expected;
    std::size_t expectedBytes = 0;
    int toldFull = 0;
    const auto check = [&] {
        QCOMPARE(table.RowCount(), qsizetype(expected.size()) + 2);
        QCOMPARE(table.TextBytes(), expectedBytes);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto row = qsizetype(i) + 1;
            if (table.Cell(row, 0) != expected[i].from || table.Cell(row, 1) != expected[i].time ||
                table.Cell(row, 2) != expected[i].askedFor)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(row)));
        }
        QCOMPARE(table.Cell(table.RowCount() - 1, 0), QByteArray());
    };
    for (int i = 0; i < rows; ++i) {
        const bool shortRun = phaseRows > 0 && (i / phaseRows) % 2 == 1;
        const int size = shortRun ? i % 40 : minBytes + i * 7 % (maxBytes - minBytes + 1);
        TRow row{"192.0.2." + QByteArray::number(i % 250), QByteArray::number(i),
                 QByteArray(size, char('a' + i % 26))};
        const std::size_t bytes =
            std::size_t(row.from.size() + row.time.size() + row.askedFor.size());
        while (!expected.empty() && (expected.size() >= TQueryTable::kMaxRows ||
                                     expectedBytes + bytes > TQueryTable::kMaxTextBytes)) {
            const TRow& oldest = expected.front();
            expectedBytes -=
                std::size_t(oldest.from.size() + oldest.time.size() + oldest.askedFor.size());
            expected.pop_front();
        }
        if (table.AddQueryRow(row.from, row.time, row.askedFor)) ++toldFull;
        expected.push_back(row);
        expectedBytes += bytes;
        QVERIFY(table.RowCount() - 2 <= qsizetype{TQueryTable::kMaxRows});
        if (i % 997 == 0) check();
        if (QTest::currentTestFailed()) return;
    }
    check();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(toldFull, 1);
    // Emptied and filled again, it does not tell again.
    table.Clear();
    QCOMPARE(table.TextBytes(), std::size_t{0});
    for (int i = 0; i < int{TQueryTable::kMaxRows} + 1; ++i)
        QVERIFY(!table.AddQueryRow("a", "b", "c"));
    QCOMPARE(table.RowCount(), qsizetype{TQueryTable::kMaxRows} + 2);
    QCOMPARE(table.Cell(1, 0), QByteArray("a"));
}

// What a view holds of the table, kept up only from what the model announces.
class TModelMirror : public QObject {
  public:
    explicit TModelMirror(QAbstractItemModel& model) : model_(model) {
        rows_ = Fetch(0, model_.rowCount() - 1);
        connect(&model_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    const QList<QStringList> added = Fetch(first, last);
                    for (int i = 0; i < added.size(); ++i) rows_.insert(first + i, added[i]);
                });
        connect(&model_, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    rows_.remove(first, last - first + 1);
                });
        connect(&model_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    const QList<QStringList> now = Fetch(topLeft.row(), bottomRight.row());
                    for (int i = 0; i < now.size(); ++i) rows_[topLeft.row() + i] = now[i];
                });
        connect(&model_, &QAbstractItemModel::modelReset, this,
                [this] { rows_ = Fetch(0, model_.rowCount() - 1); });
    }
    bool MatchesModel() const { return rows_ == Fetch(0, model_.rowCount() - 1); }

  private:
    QList<QStringList> Fetch(int first, int last) const {
        QList<QStringList> rows;
        for (int row = first; row <= last; ++row) {
            QStringList cells;
            for (int col = 0; col < model_.columnCount(); ++col)
                cells << model_.index(row, col).data().toString();
            rows << cells;
        }
        return rows;
    }

    QAbstractItemModel& model_;
    QList<QStringList> rows_;
};

// A view kept up by the table's announcements alone shows what the table holds, through rows
// leaving for the row bound one at a time, for the text bound many at a time, and a clearing.
void TestStatRecords::queryTableAsAViewSeesIt() {
    TQueryTable table;
    TModelMirror view(table);
    const auto add = [&](int from, int to, int bytes) {
        for (int i = from; i < to; ++i) {
            table.AddQueryRow("192.0.2." + QByteArray::number(i % 250), QByteArray::number(i),
                              QByteArray(bytes, 'x'));
            if (i % 1000 == 999 || i == to - 1) QVERIFY(view.MatchesModel());
        }
    };
    add(0, int{TQueryTable::kMaxRows} + 60, 4);
    QCOMPARE(table.rowCount(), int{TQueryTable::kMaxRows} + 1);
    add(0, 30, 8192);
    add(0, 2, int{TQueryTable::kMaxTextBytes} - 100);
    QCOMPARE(table.rowCount(), 2);
    add(0, 3, 1);
    table.Clear();
    QVERIFY(view.MatchesModel());
    add(0, 3, 1);
}

QTEST_APPLESS_MAIN(TestStatRecords)
#include "tst_StatRecords.moc"
