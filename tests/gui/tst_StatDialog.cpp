#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "services/ui/StatDialog.h"

using namespace tesslane;

namespace {

// Enter as the keyboard gives it: to the control that has the focus.
void PressEnterOn(QWidget* control) {
    // Focus is granted once the window is active, so the key waits until the control really has
    // it. If that never happens the macro fails the test and returns from this helper without
    // pressing the key.
    control->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

}  // namespace

class TestStatDialog : public QObject {
    Q_OBJECT
  private slots:
    void layout();
    void headerWrittenOnOpening();
    void recordsWhileHiddenAndShowsOnOpening();
    void lineBreaksInLoggedTextShow();
    void typedTextCountsTowardTheLimit();
    void clearEmptiesBothRecords();
    void okAndCloseHide();
    void copiesSelectedCells();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void keyTypedBeforeTheRefreshActsOnTheRestartedLog();
    void typingKeepsTheLoggedBytes_data();
    void typingKeepsTheLoggedBytes();
    void showsAndEditsTheModelsItIsGiven();
    void loggedLinesStartOnALineOfTheirOwn_data();
    void loggedLinesStartOnALineOfTheirOwn();
};

void TestStatDialog::layout() {
    TStatDialog d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Statistics"));
    // Geometry is compared to the pixel. Table and memo share the left edge 8 and the width 457,
    // so both end at 465 and leave 8 of the 473 free.
    QCOMPARE(d.size(), QSize(473, 250));
    QCOMPARE(d.findChild<QTableView*>(QStringLiteral("Table"))->geometry(), QRect(8, 24, 457, 73));
    QCOMPARE(d.Memo1()->geometry(), QRect(8, 120, 457, 81));
    auto* clear = d.findChild<QPushButton*>(QStringLiteral("ClearBtn"));
    QCOMPARE(clear->text(), QStringLiteral("&Clear Log"));
    QCOMPARE(clear->geometry(), QRect(8, 216, 75, 25));
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("Button1"));
    QCOMPARE(ok->geometry(), QRect(392, 216, 75, 25));
    // The Enter test relies on this: a focused table passes the key on to the default button.
    QVERIFY(ok->isDefault());
    QVERIFY(!d.Memo1()->isReadOnly());
    QVERIFY(d.isHidden());
}

void TestStatDialog::headerWrittenOnOpening() {
    TStatDialog d;
    // The header texts are written by the first opening; until then row 0 is empty.
    QCOMPARE(d.Table().Cell(0, 0), QByteArray());
    d.Statistics1Click();
    QVERIFY(d.isVisible());
    QCOMPARE(d.Table().Cell(0, 0), QByteArray("From:"));
    QCOMPARE(d.Table().Cell(0, 1), QByteArray("Time:"));
    QCOMPARE(d.Table().Cell(0, 2), QByteArray("Asked For:"));
    auto* view = d.findChild<QTableView*>(QStringLiteral("Table"));
    // The view takes its column titles from row 0 of the table rather than showing that row as
    // data.
    QCOMPARE(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Asked For:"));
}

void TestStatDialog::recordsWhileHiddenAndShowsOnOpening() {
    TStatDialog d;
    for (int i = 0; i < 100; ++i)
        d.AppendLogLine("Daytime req, socket(" + QByteArray::number(i) + ")");
    d.AddQueryRow("127.0.0.1", "now", "jdoe\r\n");
    QVERIFY(d.Memo1()->toPlainText().isEmpty());  // nothing laid out while hidden
    d.Statistics1Click();
    QVERIFY(d.Memo1()->toPlainText().startsWith(QStringLiteral("Daytime req, socket(0)\n")));
    QVERIFY(d.Memo1()->toPlainText().endsWith(QStringLiteral("socket(99)\n")));
    // Three rows: the header, the one query and the blank row below it.
    QCOMPARE(d.Table().RowCount(), 3);
    // Lines logged while shown arrive at the next pass of the event loop.
    d.AppendLogLine("later");
    QTRY_VERIFY(d.Memo1()->toPlainText().endsWith(QStringLiteral("later\n")));
}

void TestStatDialog::lineBreaksInLoggedTextShow() {
    TStatDialog d;
    d.Statistics1Click();
    d.AppendLogLine("Socket(5), sent: jdoe\r\n");
    d.AddQueryRow("127.0.0.1", "now", "jdoe\r\n");
    d.FlushLog();
    QCOMPARE(d.Memo1()->document()->blockCount(),
             3);  // the query's line end, the log's, the cursor line
    // The cell keeps the raw line end, although the log view breaks lines on it.
    QCOMPARE(d.Table().Cell(1, 2), QByteArray("jdoe\r\n"));
}

void TestStatDialog::typedTextCountsTowardTheLimit() {
    TStatDialog d;
    d.Statistics1Click();
    d.AppendLogLine(QByteArray(4080, 'a'));
    d.FlushLog();
    d.Memo1()->setFocus();
    d.Memo1()->moveCursor(QTextCursor::End);
    QTest::keyClicks(d.Memo1(), QStringLiteral("typed"));
    // The logged line takes 4080 bytes and its CR LF, and the five typed letters count as well,
    // giving 4087.
    QCOMPARE(d.Log().Text().size(), qsizetype{4080 + 2 + 5});
    QTest::keyClicks(d.Memo1(), QStringLiteral("0123456789"));
    // Nine of the digits fill the log to 4096 bytes and the tenth would make 4097, which restarts
    // it. That digit is dropped too, or it would follow the banner.
    QCOMPARE(d.Log().Text(), QByteArray("Log Restart.\r\n------------\r\n"));
    QTRY_COMPARE(d.Memo1()->toPlainText(), QStringLiteral("Log Restart.\n------------\n"));
}

void TestStatDialog::clearEmptiesBothRecords() {
    TStatDialog d;
    d.Statistics1Click();
    d.AppendLogLine("x");
    d.AddQueryRow("a", "b", "c");
    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("ClearBtn")), Qt::LeftButton);
    QCOMPARE(d.Log().Text(), QByteArray());
    // Clearing leaves the header and one blank row, so the count is 2 rather than 0.
    QCOMPARE(d.Table().RowCount(), 2);
    QCOMPARE(d.Table().Cell(1, 0), QByteArray());
    QCOMPARE(d.Table().Cell(0, 0), QByteArray("From:"));
    QTRY_VERIFY(d.Memo1()->toPlainText().isEmpty());
}

void TestStatDialog::okAndCloseHide() {
    TStatDialog d;
    d.Statistics1Click();
    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QVERIFY(d.isHidden());
    d.Statistics1Click();
    QVERIFY(d.close());
    QVERIFY(d.isHidden());
    // Closing hides the dialog without ending the recording, so the log still grows.
    d.AppendLogLine("still recording");
    QVERIFY(d.Log().Text().endsWith("still recording\r\n"));
}

void TestStatDialog::copiesSelectedCells() {
    TStatDialog d;
    d.AddQueryRow("127.0.0.1", "10:00:00", "jdoe\r\n");
    d.AddQueryRow("10.0.0.2", "10:00:01", "\r\n");
    d.Statistics1Click();
    auto* table = d.findChild<QTableView*>(QStringLiteral("Table"));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Tabs part the columns and a line feed ends each row. The CR and LF inside a cell become one
    // space apiece, so "jdoe\r\n" is copied with two trailing spaces and does not break the grid.
    // The header is left out; the blank row is copied as two tabs.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("127.0.0.1\t10:00:00\tjdoe  \n10.0.0.2\t10:00:01\t  \n\t\t\n"));
}

void TestStatDialog::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Clear Log") << "ClearBtn" << true << true;
    QTest::newRow("OK") << "Button1" << false << false;
    QTest::newRow("the query table: the default button") << "Table" << false << false;
}

void TestStatDialog::enterPressesTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(bool, cleared);
    QFETCH(bool, shown);
    TStatDialog d;
    // One line is logged beforehand, so an empty log can come from nothing but the Clear button.
    d.AppendLogLine("Daytime req, socket(7)");
    d.Statistics1Click();
    // Without an active window the focus wait in PressEnterOn would fail.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    PressEnterOn(d.findChild<QWidget*>(focused));
    QCOMPARE(d.Log().Text().isEmpty(), cleared);
    QCOMPARE(d.isVisible(), shown);
}

void TestStatDialog::keyTypedBeforeTheRefreshActsOnTheRestartedLog() {
    TStatDialog d;
    d.Statistics1Click();
    d.AppendLogLine(QByteArray(4000, 'q'));
    d.FlushLog();
    d.Memo1()->setFocus();
    // The log restarts; the field shows the old text until its refresh, and a key comes first.
    d.AppendLogLine(QByteArray(100, 'w'));
    // 4002 bytes are held already and 102 more would make 4104, past the limit, so the log
    // restarts and the new line is dropped with the old ones.
    QCOMPARE(d.Log().Text(), QByteArray("Log Restart.\r\n------------\r\n"));
    QTest::keyClick(d.Memo1(), Qt::Key_X);
    const QByteArray log = d.Log().Text();
    // The banner is two lines of 12 characters with CR LF, 28 bytes, and the typed x makes 29.
    QCOMPARE(log.size(), qsizetype{29});
    QVERIFY(!log.contains('q') && !log.contains('w'));
    QCOMPARE(log.count('x'), 1);
    // Where the x lands is left open; taking it out must give back the bare banner.
    QCOMPARE(QByteArray(log).replace("x", ""), QByteArray("Log Restart.\r\n------------\r\n"));
    // Compared without waiting: handling the key has to bring the field up to date by itself.
    QCOMPARE(d.Memo1()->toPlainText(), QString::fromLatin1(QByteArray(log).replace("\r\n", "\n")));
}

void TestStatDialog::typingKeepsTheLoggedBytes_data() {
    QTest::addColumn<QByteArray>("logged");
    QTest::addColumn<QString>("shown");
    // A byte E9 alone is not valid UTF-8, so it shows as the Latin-1 letter; C3 A9 in the next row
    // is valid and shows as the same single letter.
    QTest::newRow("8-bit") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9\n");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9\n");
    // The lone EF makes the whole text invalid as UTF-8, so even the earlier C3 A9 now shows as
    // two characters.
    QTest::newRow("8-bit after UTF-8, one character a byte")
        << QByteArray("caf\xc3\xa9\r\nna\xefve") << QStringLiteral("caf\u00c3\u00a9\nna\u00efve\n");
}

void TestStatDialog::typingKeepsTheLoggedBytes() {
    QFETCH(QByteArray, logged);
    QFETCH(QString, shown);
    TStatDialog d;
    d.Statistics1Click();
    d.AppendLogLine(logged);
    d.FlushLog();
    QCOMPARE(d.Memo1()->toPlainText(), shown);
    d.Memo1()->setFocus();
    QTest::keyClick(d.Memo1(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(d.Memo1(), Qt::Key_X);
    // Typing must add one byte and leave the logged ones alone; writing the shown text back in one
    // encoding would alter at least one of the rows.
    QCOMPARE(d.Log().Text(), logged + "\r\nx");
    QTest::keyClick(d.Memo1(), Qt::Key_Backspace);
    QCOMPARE(d.Log().Text(), logged + "\r\n");
    QCOMPARE(d.Memo1()->toPlainText(), shown);
}

void TestStatDialog::showsAndEditsTheModelsItIsGiven() {
    // Both models are declared before the dialog, so they outlive it; it works on these objects
    // themselves, as the checks below show.
    TLogModel log;
    TQueryTable table;
    log.Append("before the window");
    TStatDialog d(log, table);
    d.Statistics1Click();
    QCOMPARE(d.Memo1()->toPlainText(), QStringLiteral("before the window\n"));
    // A service writes to the models; the open window follows.
    log.Append("Daytime req, socket(7)");
    table.AddQueryRow("127.0.0.1", "now", "jdoe\r\n");
    QTRY_COMPARE(d.Memo1()->toPlainText(),
                 QStringLiteral("before the window\nDaytime req, socket(7)\n"));
    auto* view = d.findChild<QTableView*>(QStringLiteral("Table"));
    // The view's row 0 is the table's row 1, because the header row is not counted as data.
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(table.Cell(0, 2), QByteArray("Asked For:"));
    // What the user types, and the clearing, change the models themselves.
    d.Memo1()->setFocus();
    QTest::keyClick(d.Memo1(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(d.Memo1(), Qt::Key_X);
    QCOMPARE(log.Text(), QByteArray("before the window\r\nDaytime req, socket(7)\r\nx"));
    d.ClearBtnClick();
    QCOMPARE(log.Text(), QByteArray());
    QCOMPARE(table.RowCount(), qsizetype{2});
    QTRY_VERIFY(d.Memo1()->toPlainText().isEmpty());
}

void TestStatDialog::loggedLinesStartOnALineOfTheirOwn_data() {
    QTest::addColumn<QByteArray>("logged");    // before the user types
    QTest::addColumn<int>("backspaces");       // pressed at the end before typing
    QTest::addColumn<QString>("typed");        // at the end; a line break is Enter
    QTest::addColumn<QByteArray>("line");      // then logged by the program
    QTest::addColumn<QByteArray>("expected");  // the log after it
    const QByteArray daytime = "Daytime req, socket(7)";
    QTest::newRow("typed without Enter") << QByteArray("before") << 0 << QStringLiteral("USERTEXT")
                                         << daytime << "before\r\nUSERTEXT\r\n" + daytime + "\r\n";
    QTest::newRow("typed with Enter: no empty line")
        << QByteArray("before") << 0 << QStringLiteral("USERTEXT\n") << daytime
        << "before\r\nUSERTEXT\r\n" + daytime + "\r\n";
    QTest::newRow("typed into an empty log") << QByteArray() << 0 << QStringLiteral("USERTEXT")
                                             << daytime << "USERTEXT\r\n" + daytime + "\r\n";
    QTest::newRow("the last line break deleted")
        << QByteArray("before") << 1 << QString() << daytime << "before\r\n" + daytime + "\r\n";
    // 4002 logged, 78 typed and 16 for the line make 4096; the break before it makes 4098.
    QTest::newRow("the break counts toward the limit")
        << QByteArray(4000, 'a') << 0 << QString(78, u'b') << QByteArray(14, 'c')
        << QByteArray("Log Restart.\r\n------------\r\n");
}

void TestStatDialog::loggedLinesStartOnALineOfTheirOwn() {
    QFETCH(QByteArray, logged);
    QFETCH(int, backspaces);
    QFETCH(QString, typed);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    TStatDialog d;
    d.Statistics1Click();
    if (!logged.isEmpty()) d.AppendLogLine(logged);
    d.FlushLog();
    d.Memo1()->setFocus();
    QTest::keyClick(d.Memo1(), Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < backspaces; ++i) QTest::keyClick(d.Memo1(), Qt::Key_Backspace);
    for (const QChar c : typed) {
        if (c == u'\n')
            QTest::keyClick(d.Memo1(), Qt::Key_Return);
        else
            QTest::keyClick(d.Memo1(), c.toLatin1());
    }
    d.AppendLogLine(line);
    QCOMPARE(d.Log().Text(), expected);
    d.FlushLog();
    QCOMPARE(d.Memo1()->toPlainText(),
             QString::fromLatin1(QByteArray(expected).replace("\r\n", "\n")));
}

QTEST_MAIN(TestStatDialog)
#include "tst_StatDialog.moc"
