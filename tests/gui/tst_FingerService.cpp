/*
 * Runs the whole main form in the test process and talks to its finger and daytime listeners over
 * real loopback connections, checking reply bytes, log lines, message boxes and state flags. A
 * test builds its own TMainFormFixture, calls Start, asks the form which port it got and connects
 * to that. Clock, sound and boxes come from the fixture, so expected times and box texts are
 * fixed. Form and clients share one thread, so the form only answers while a test waits in the
 * event loop. The default locale is shared by the whole process and shapes the daytime text, so it
 * is set again before each test.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include "platform/Sockets.h"
#include "platform/ui/TrayIcon.h"
#include "services/FingerService.h"
#include "support/LoopbackClient.h"
#include "support/MainFormFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// Splits the log at LF and strips one CR from each piece. A log ending in a line break yields one
// empty last piece, which is dropped: "a\r\nb\r\n" gives "a" and "b", and an empty log gives an
// empty list. Empty lines inside the log stay, and index-based checks count on them.
QByteArrayList LogLines(const TMainFormFixture& f) {
    QByteArrayList lines = f.stat->Log().Text().split('\n');
    for (QByteArray& l : lines) l.chop(l.endsWith('\r') ? 1 : 0);
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// Performs one whole session: connect, send, read until the program closes. The marker text keeps
// a failed connection apart from an empty result, which means the program closed without
// answering.
QByteArray Ask(quint16 port, const QByteArray& query) {
    TLoopbackClient client(port);
    if (!client.WaitConnected()) return "<no connection>";
    client.Send(query);
    return client.ReadUntilClosed();
}

}  // namespace

// QtTest runs the private slots in order of declaration and calls a slot with a matching _data
// slot once for each row. Slots ending in _data are not tests themselves.
class TestFingerService : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test function and each data row, so a locale set by a daytime test cannot
    // leak into the next one.
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void replies_data();
    void replies();
    void oneQueryLeavesItsTraces();
    void secondClientDuringASessionIsClosed();
    void clientClosingWithoutQueryFreesTheService();
    void resetIsSilent();
    void silentClientIsClosedAfterTheLimit();
    void querySentInTimeIsAnsweredAfterAStall();
    void portHeldEndsTheProgram();
    void fingerServedWhileDaytimeBoxIsOpen();
    void menuItemSwitchesTheListener();
    void daytimeTextForEachClient();
    void daytimeTextOnTheWire_data();
    void daytimeTextOnTheWire();
    void daytimeTextFollowsClockAndLocale();
    void burstOfOneErrorShowsOneBox();
    void listenFailureNamesTheSocketTried();
    void clientBehindOneThatHasGoneIsServed();
};

void TestFingerService::replies_data() {
    QTest::addColumn<QByteArray>("query");
    // Holds words that replies() looks for with contains(), so one row can combine several, as
    // "noinfo nolist" does. An empty value leaves the test's base settings.
    QTest::addColumn<QByteArray>("tweak");  // which settings to change
    QTest::addColumn<QByteArray>("reply");
    const QByteArray head = "Finger Reply:\r\n\r\n";
    const QByteArray system =
        "System Information: \r\nOS Type: Linux\r\nOS Version: 6.1 Build: "
        "76\r\nComputer Name: DESK1\r\n-------------------------\r\n";
    const QByteArray header = "Login                    Name                   Tty\r\n";
    const QByteArray row = "jdoe                     Jane Doe               Console\r\n";
    const QByteArray info =
        "Information on user: jdoe\r\nReal Name: Jane Doe\r\nHome Phone: -\r\n"
        "Office Phone: -\r\nPlan:\r\n";
    QTest::newRow("user list") << QByteArray("\r\n") << QByteArray()
                               << head + system + header + row;
    QTest::newRow("user list, LF alone")
        << QByteArray("\n") << QByteArray() << head + system + header + row;
    // The column header is still sent with both settings off. The system block goes, and the user
    // row gives way to the "No Users logged in" line.
    QTest::newRow("user list, info and list off")
        << QByteArray("\r\n") << QByteArray("noinfo nolist")
        << head + header + "No Users logged in\r\n";
    QTest::newRow("user information, restricted")
        << QByteArray("jdoe\r\n") << QByteArray("restricted")
        << head + "Information on user: jdoe\r\nThat information is restricted.\r\n";
    QTest::newRow("no such user")
        << QByteArray("smith\r\n") << QByteArray()
        << head + "Information on user: smith\r\nNo such user logged on.\r\n";
    QTest::newRow("wrong case") << QByteArray("JDOE\r\n") << QByteArray()
                                << head +
                                       "Information on user: JDOE\r\nNo such user logged on.\r\n";
    // A single blank is not the same as a bare line end: it counts as a query for a user, with the
    // blank gone from the echoed name, and so finds nobody instead of getting the list.
    QTest::newRow("empty query") << QByteArray(" \r\n") << QByteArray()
                                 << head + "Information on user: \r\nNo such user logged on.\r\n";
    QTest::newRow("user information, no files")
        << QByteArray("jdoe\r\n") << QByteArray()
        << head + info + "No Plan.\r\n\r\nProject:\r\nNo Project.\r\n";
    // The echoed name keeps the "/W " prefix, yet the user jdoe is found. The plan file holds a
    // lone CR and a NUL: the CR comes out as CR LF, and the text after the NUL is not sent.
    QTest::newRow("user information, plan and mail line")
        << QByteArray("/W jdoe\r\n") << QByteArray("plan mail")
        << head +
               "Information on user: /W jdoe\r\nReal Name: Jane Doe\r\nHome Phone: -\r\n"
               "Office Phone: -\r\nMail Last Checked: 12/3/96 4:05:00 PM (0 Messages)\r\nPlan:\r\n"
               "first\r\nsecond\r\n\r\n\r\nProject:\r\nNo Project.\r\n";
}

void TestFingerService::replies() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, tweak);
    QFETCH(QByteArray, reply);
    TMainFormFixture f;
    f.Start();
    // A reference into the running form's state. The settings change after Start, so the reply
    // must follow the values in force when the query is handled.
    TSettings& s = f.state->Settings;
    s.RealName = "Jane Doe";
    s.EnableInfo = !tweak.contains("noinfo");
    s.EnableList = !tweak.contains("nolist");
    s.EnableUserInfo = !tweak.contains("restricted");
    if (tweak.contains("plan")) {
        // The file object lives only in this block, so its destructor flushes and closes the file
        // before the query makes the program read it.
        QFile plan(f.dir.filePath(QStringLiteral("plan.txt")));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        // The length is given because the text contains a NUL, where the overload without a length
        // would stop. It is 5 + 1 + 6 + 1 + 7 = 20 bytes.
        plan.write("first\rsecond\0ignored", 20);
        s.Plan = QFile::encodeName(plan.fileName());
    }
    if (tweak.contains("mail")) {
        s.ShowMailChecked = true;
        s.MLChecked = "12/3/96 4:05:00 PM";
    }
    QCOMPARE(Ask(static_cast<quint16>(f.mainForm->Sockets().ListeningPort()), query), reply);
    // Checked without waiting: the session must already be over when the client has seen its
    // connection close.
    QVERIFY(!f.state->FingerBusy);
}

// Follows one query through everything it leaves behind: eight log lines in fixed order, a table
// row, the tray tip and one beep, with no box. The client is kept in hand rather than using Ask,
// since the log lines name its local port.
void TestFingerService::oneQueryLeavesItsTraces() {
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    const QByteArray p = QByteArray::number(client.LocalPort());
    client.Send("jdoe\r\n");
    const QByteArray reply = client.ReadUntilClosed();
    QVERIFY(reply.endsWith("No Project.\r\n"));
    const QByteArrayList log = LogLines(f);
    QCOMPARE(log.size(), 8);
    // The program's socket number is unknown beforehand, so it is cut from the first log line and
    // expected in the later ones. With "socket(12)" the parentheses stand at 31 and 34, giving a
    // length of 34 - 31 - 1 = 2.
    const QByteArray n =
        log[0].mid(log[0].indexOf('(') + 1, log[0].indexOf(')') - log[0].indexOf('(') - 1);
    QCOMPARE(log[0], "Client session accepted, socket(" + n + ") Peer IP=127.0.0.1 Peer Port=" + p);
    QCOMPARE(log[1], "Starting send on socket(" + n + ") Peer IP=127.0.0.1 Peer Port=" + p);
    QCOMPARE(log[2], "Socket(" + n + "), sent: jdoe");  // its CR LF is the line break
    QCOMPARE(log[3], QByteArray());
    // Counts the line end too: "jdoe" is 4 bytes and CR LF 2.
    QCOMPARE(log[4], "Buffer Len: 6");
    QCOMPARE(log[5], "Sending data to Socket: " + n);
    // Here the query is logged without its line end, so no empty entry follows as it did after the
    // "sent:" line.
    QCOMPARE(log[6], "Socket(" + n + "), asked for: jdoe");
    QCOMPARE(log[7], "Data len: " + QByteArray::number(reply.size()));
    QCOMPARE(f.stat->Table().Cell(1, 0), QByteArray("127.0.0.1"));
    QCOMPARE(f.stat->Table().Cell(1, 1), QByteArray("12/3/96 4:05:00 PM"));
    // The table, unlike the "asked for" log line, keeps the query with its CR LF.
    QCOMPARE(f.stat->Table().Cell(1, 2), QByteArray("jdoe\r\n"));
    QCOMPARE(f.mainForm->TrayIcon()->ToolTip(), QStringLiteral("Latest from: 127.0.0.1"));
    QCOMPARE(f.sound.beeps, 1);
    QVERIFY(f.boxes.Boxes().empty());
}

void TestFingerService::secondClientDuringASessionIsClosed() {
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    TLoopbackClient first(port);
    QVERIFY(first.WaitConnected());
    // WaitConnected alone is not enough, since the system can complete a connection before the
    // program accepts it. The first client must hold the session before the second arrives.
    QTRY_VERIFY(f.state->FingerBusy);
    TLoopbackClient second(port);
    QVERIFY(second.WaitConnected());
    second.Send("jdoe\r\n");
    // An empty result, together with Closed(), shows that the connection was made and then closed
    // without a reply.
    QCOMPARE(second.ReadUntilClosed(), QByteArray());
    QVERIFY(second.Closed());
    QVERIFY(LogLines(f).contains("Can not handle two queries..."));
    first.Send("\r\n");
    QVERIFY(first.ReadUntilClosed().contains("Console"));
    // Turning the second client away must not disturb the first, and the service must be free
    // again afterwards. This test sets no real name, hence "Unknown".
    QVERIFY(Ask(port, "jdoe\r\n").contains("Real Name: Unknown"));
}

void TestFingerService::clientClosingWithoutQueryFreesTheService() {
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    {
        TLoopbackClient quitter(port);
        QVERIFY(quitter.WaitConnected());
        QTRY_VERIFY(f.state->FingerBusy);
        // An orderly close, which leaves a "closed." line in the log; compare resetIsSilent, where
        // the connection is aborted.
        quitter.Socket().disconnectFromHost();
        QTRY_VERIFY(!f.state->FingerBusy);
    }
    const QByteArrayList log = LogLines(f);
    QVERIFY(log[0].startsWith("Client session accepted, socket("));
    // The flag may clear before the closing line is written, so the line is waited for separately.
    QTRY_VERIFY(LogLines(f).last().startsWith("Socket: "));
    QVERIFY(LogLines(f).last().endsWith(" closed."));
    QVERIFY(Ask(port, "\r\n").contains("Console"));
}

void TestFingerService::resetIsSilent() {
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    QTRY_VERIFY(f.state->FingerBusy);
    client.Reset();
    QTRY_VERIFY(!f.state->FingerBusy);
    // An abort must still free the service, but adds neither a closing line nor an error line or
    // box.
    QCOMPARE(LogLines(f).size(), 1);  // the acceptance only
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(Ask(port, "\r\n").contains("Console"));
}

void TestFingerService::silentClientIsClosedAfterTheLimit() {
    TMainFormFixture f;
    f.Start();
    // Set before the client connects, so the short limit applies to its session and the test need
    // not wait long.
    f.mainForm->FingerService().SetQueryTimeout(300);
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    TLoopbackClient silent(port);
    QVERIFY(silent.WaitConnected());
    QCOMPARE(silent.ReadUntilClosed(), QByteArray());
    QVERIFY(silent.Closed());
    QVERIFY(LogLines(f).last().contains("sent no query"));
    QVERIFY(Ask(port, "\r\n").contains("Console"));
}

void TestFingerService::querySentInTimeIsAnsweredAfterAStall() {
    TMainFormFixture f;
    f.Start();
    f.mainForm->FingerService().SetQueryTimeout(100);
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    // The session has to be under way before the stall, or the limit could not run out during it.
    QTRY_VERIFY(f.state->FingerBusy);
    client.Send("\r\n");
    // The program is busy past the limit; when it gets back, the query and the limit are both
    // due. The client asked in time, so it is answered.
    QThread::msleep(300);
    QVERIFY(client.ReadUntilClosed().contains("Console"));
    // The reply alone would not show whether the limit had also been acted on, so the log is
    // checked for its line.
    QVERIFY(!LogLines(f).join('\n').contains("sent no query"));
}

void TestFingerService::portHeldEndsTheProgram() {
    QTcpServer holder;
    // Port 0 lets the system pick a free one, which the holder keeps for the whole test. Start
    // takes the finger port first and the daytime port second.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TMainFormFixture f;
    f.Start({holder.serverPort(), 0, 0, 0});
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("Finger port already in use. Terminating")));
    QVERIFY(f.state->TerminationRequested);
    QVERIFY(!f.state->Settings.Enable);
    QVERIFY(!f.state->FingerListening);
    QVERIFY(!f.mainForm->Item("Enabled1")->isChecked());
    // Finger is switched off in memory only. No settings file may appear, or the switched-off
    // state could carry over to the next run.
    QVERIFY(!QFile::exists(f.paths.hiveFile));
}

void TestFingerService::fingerServedWhileDaytimeBoxIsOpen() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TMainFormFixture f;
    QByteArray replyDuringBox;
    // The callback runs inside Start while the box is open, so the finger listener must already be
    // up and served from the box's own wait. Other boxes are passed over, and the reply stays
    // empty if the daytime box never opens.
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box& box) {
        if (!box.text.startsWith(QStringLiteral("DayTime"))) return;
        replyDuringBox = Ask(static_cast<quint16>(f.mainForm->Sockets().ListeningPort()), "\r\n");
    });
    f.Start({0, holder.serverPort(), 0, 0});
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("DayTime port already in use. Dissabling DayTime.")));
    QVERIFY(replyDuringBox.contains("Console"));
    // A held daytime port costs only the daytime service, whereas a held finger port ends the
    // program.
    QVERIFY(!f.state->Settings.EnableDayTime);
    QVERIFY(!f.state->TerminationRequested);
}

void TestFingerService::menuItemSwitchesTheListener() {
    TMainFormFixture f;
    f.Start();
    QAction* item = f.mainForm->Item("Enabled1");
    QVERIFY(item->isChecked());
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!f.state->Settings.Enable);
    QVERIFY(!f.state->FingerListening);
    // ListeningPort gives 0 while nothing is listening.
    QCOMPARE(f.mainForm->Sockets().ListeningPort(), 0);
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(f.state->Settings.Enable);
    QVERIFY(f.state->FingerListening);
    // The port is asked for again, since the new listener need not have the old one's number.
    QVERIFY(Ask(static_cast<quint16>(f.mainForm->Sockets().ListeningPort()), "\r\n")
                .contains("Console"));
}

// Two daytime clients may be connected at once, unlike finger clients, and what a client sends
// does not change its text. The text has no line end.
void TestFingerService::daytimeTextForEachClient() {
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets1().ListeningPort());
    TLoopbackClient a(port);
    TLoopbackClient b(port);
    QVERIFY(a.WaitConnected());
    QVERIFY(b.WaitConnected());
    b.Send("ignored\r\n");
    QCOMPARE(a.ReadUntilClosed(), QByteArray("Tue Dec 03 4:05 PM 1996"));
    QCOMPARE(b.ReadUntilClosed(), QByteArray("Tue Dec 03 4:05 PM 1996"));
    const QByteArrayList log = LogLines(f);
    QCOMPARE(log.size(), 6);
    QVERIFY(log[0].startsWith("Daytime req, socket("));
    QVERIFY(log.contains("DayTime Closed."));
    // The comparison is case-sensitive, so "DayTime req:" does not count the "Daytime req,
    // socket(" lines.
    QCOMPARE(std::count_if(log.begin(), log.end(),
                           [](const QByteArray& l) { return l.startsWith("DayTime req:"); }),
             2);
}

void TestFingerService::daytimeTextOnTheWire_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("text");
    // Hours and minutes only, whatever the locale's own short time holds.
    QTest::newRow("C") << "C" << QByteArray("Tue Dec 03 16:05 1996");
    QTest::newRow("English (United States)") << "en_US" << QByteArray("Tue Dec 03 4:05 PM 1996");
    QTest::newRow("24-hour") << "en_GB" << QByteArray("Tue Dec 03 16:05 1996");
}

void TestFingerService::daytimeTextOnTheWire() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, text);
    QLocale::setDefault(QLocale(locale));
    TMainFormFixture f;
    // The 47 seconds are there to show up in the text if a locale's time format let seconds
    // through.
    f.clock.now = QDateTime(QDate(1996, 12, 3), QTime(16, 5, 47));
    f.Start();
    TLoopbackClient client(static_cast<quint16>(f.mainForm->Sockets1().ListeningPort()));
    QVERIFY(client.WaitConnected());
    QCOMPARE(client.ReadUntilClosed(), text);
}

// One running program, its clock moved on and its locale changed between clients: each client
// gets the text of its own moment.
void TestFingerService::daytimeTextFollowsClockAndLocale() {
    struct TStep {
        QTime time;
        const char* locale;
        QByteArray text;
    };
    // The first three steps show that seconds are cut off, not rounded: 16:05:59 still gives 4:05
    // and 16:06:00 gives 4:06. The next two change the locale within the same minute, so a text
    // remembered by minute alone would be wrong.
    const TStep steps[] = {
        {QTime(16, 5, 0), "en_US", "Tue Dec 03 4:05 PM 1996"},
        {QTime(16, 5, 59), "en_US", "Tue Dec 03 4:05 PM 1996"},
        {QTime(16, 6, 0), "en_US", "Tue Dec 03 4:06 PM 1996"},
        {QTime(16, 6, 10), "en_GB", "Tue Dec 03 16:06 1996"},
        {QTime(16, 6, 20), "en_US", "Tue Dec 03 4:06 PM 1996"},
        {QTime(23, 59, 59), "C", "Tue Dec 03 23:59 1996"},
    };
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets1().ListeningPort());
    for (const TStep& step : steps) {
        // Clock and locale must be set before the client connects, because the connection itself
        // brings the text, with no query.
        f.clock.now = QDateTime(QDate(1996, 12, 3), step.time);
        QLocale::setDefault(QLocale(QString::fromLatin1(step.locale)));
        TLoopbackClient client(port);
        QVERIFY(client.WaitConnected());
        QCOMPARE(client.ReadUntilClosed(), step.text);
    }
}

void TestFingerService::burstOfOneErrorShowsOneBox() {
    TMainFormFixture f;
    f.Start();
    TSockets& sockets = f.mainForm->Sockets();
    int nested = 0;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) {
        // The callback runs for each box, including the ones opened by the errors it emits itself.
        // The counter lets only the first box raise more errors, which keeps this from recursing
        // without end.
        if (nested++ > 0) return;
        // The same failure again and again while its box is open, and another one.
        for (int i = 0; i < 3; ++i) emit sockets.OnErrorOccurred(3, 10024, "Too many open files");
        emit sockets.OnErrorOccurred(7, 10060, "Connection timed out");
    });
    emit sockets.OnErrorOccurred(3, 10024, "Too many open files");
    // Boxes are listed in order of opening. The three repeats raised while the first box is open
    // add neither a box nor a log line, but the different error opens its own box on top.
    QCOMPARE(f.boxes.Texts(), QStringList({QStringLiteral("Too many open files"),
                                           QStringLiteral("Connection timed out")}));
    // The log order is the reverse of the box order, because an error is logged once its box has
    // been dismissed: the inner one for socket 7 ends first, then the outer one for socket 3.
    QCOMPARE(LogLines(f),
             QByteArrayList({"Error: \"Connection timed out\": 10060 :\" on socket: 7",
                             "Error: \"Too many open files\": 10024 :\" on socket: 3"}));
    // Once dismissed, the failure is told again when it comes back.
    emit sockets.OnErrorOccurred(3, 10024, "Too many open files");
    QCOMPARE(f.boxes.Texts().size(), 3);
}

void TestFingerService::listenFailureNamesTheSocketTried() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TMainFormFixture f;
    f.Start();
    QAction* item = f.mainForm->Item("Enabled1");
    // Stops the listener first, so that the port is changed while idle and the second trigger
    // tries the held one.
    item->trigger();
    f.mainForm->Sockets().SetPort(QString::number(holder.serverPort()));
    item->trigger();
    QTRY_COMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Address already in use")));
    const QByteArrayList log = LogLines(f);
    QCOMPARE(log.size(), 1);
    // The anchored pattern accepts digits only, so a line ending in "-1" in place of a real socket
    // number fails.
    const QRegularExpression line(
        QStringLiteral("^Error: \"Address already in use\": 10048 :\" on socket: ([0-9]+)$"));
    QVERIFY2(line.match(QString::fromLatin1(log[0])).hasMatch(), log[0].constData());
}

void TestFingerService::clientBehindOneThatHasGoneIsServed() {
    TMainFormFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.mainForm->Sockets().ListeningPort());
    // Both wait to be accepted at once: the first has come and gone, the second asks.
    const auto connectRaw = [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? fd
                                                                                               : -1;
    };
    const int gone = connectRaw();
    QVERIFY(gone >= 0);
    ::close(gone);
    const int asking = connectRaw();
    QVERIFY(asking >= 0);
    // MSG_NOSIGNAL makes a broken connection show up as a failed send instead of a signal that
    // would kill the test program.
    QCOMPARE(::send(asking, "\r\n", 2, MSG_NOSIGNAL), ssize_t{2});
    QByteArray reply;
    // The condition is evaluated again and again with the event loop running in between, which is
    // when the program gets to accept and answer. Each pass appends what has arrived and holds
    // once the peer has closed or a real error occurs.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[4096];
            // Must not block: the program runs in this same thread and would never get to send.
            // With nothing to read yet, recv fails with EAGAIN and the wait goes on.
            const ssize_t n = ::recv(asking, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) reply.append(buffer, n);
            return n == 0 || (n < 0 && errno != EAGAIN);
        }(),
        5000);
    ::close(asking);
    QVERIFY2(reply.contains("Console"), reply.constData());
    const QByteArrayList log = LogLines(f);
    QVERIFY(!log.contains("Can not handle two queries..."));
    // Both clients were accepted in turn. The session of the departed one had to end before the
    // next was taken, or the second would have been turned away as a second query.
    QCOMPARE(
        std::count_if(log.begin(), log.end(),
                      [](const QByteArray& l) { return l.startsWith("Client session accepted"); }),
        2);
}

// The moc output is included below because the Q_OBJECT class is declared in this source and not
// in a header.
QTEST_MAIN(TestFingerService)
#include "tst_FingerService.moc"
