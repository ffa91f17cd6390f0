#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <memory>
#include <vector>

#include "platform/Sockets.h"
#include "services/FingerService.h"
#include "services/QueryTable.h"
#include "services/RefusedPeers.h"
#include "support/CoreFixture.h"
#include "support/LoopbackClient.h"
#include "support/RunUntil.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// fromAddress: the loopback address to ask from (host order), 0 for the system's choice.
QByteArray Ask(quint16 port, const QByteArray& query, quint32 fromAddress = 0) {
    TLoopbackClient::Options options;
    options.fromAddress = fromAddress;
    TLoopbackClient client(port, options);
    if (!client.WaitConnected()) return "<no connection>";
    client.Send(query);
    return client.ReadUntilClosed();
}

constexpr quint32 kLoopback2 = 0x7F000002;  // 127.0.0.2

}  // namespace

class TestFingerService : public QObject {
    Q_OBJECT
  private slots:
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
    void burstOfOneErrorShowsOneBox();
    void listenFailureNamesTheSocketTried();
    void clientBehindOneThatHasGoneIsServed();
    void silentPeerIsRefusedForAMinute_data();
    void silentPeerIsRefusedForAMinute();
    void refusedPeersStayFew();
    void queryTableKeepsItsBound_data();
    void queryTableKeepsItsBound();
    void nonReadingClientsOfALargePlan_data();
    void nonReadingClientsOfALargePlan();
};

void TestFingerService::replies_data() {
    QTest::addColumn<QByteArray>("query");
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
    // A blank before the line end makes this three bytes, so it is no longer a list request. It is
    // treated as a question about a user with an empty name.
    QTest::newRow("empty query") << QByteArray(" \r\n") << QByteArray()
                                 << head + "Information on user: \r\nNo such user logged on.\r\n";
    QTest::newRow("user information, no files")
        << QByteArray("jdoe\r\n") << QByteArray()
        << head + info + "No Plan.\r\n\r\nProject:\r\nNo Project.\r\n";
    // The heading repeats the query as sent, switch included, although only the "jdoe" inside it
    // matches the login.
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
    TCoreFixture f;
    f.Start();
    // This is a reference to the live settings. They are changed after Start and before the query,
    // and the reply has to follow them without a restart.
    TSettings& s = f.state->Settings;
    s.RealName = "Jane Doe";
    s.EnableInfo = !tweak.contains("noinfo");
    s.EnableList = !tweak.contains("nolist");
    s.EnableUserInfo = !tweak.contains("restricted");
    if (tweak.contains("plan")) {
        QFile plan(f.dir.filePath(QStringLiteral("plan.txt")));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        // The length 20 carries the NUL and the seven bytes after it into the file: 6 for "first"
        // and CR, 6 for "second", 1 and 7. The reply must turn the lone CR into CR LF and leave
        // out "ignored".
        plan.write("first\rsecond\0ignored", 20);
        s.Plan = QFile::encodeName(plan.fileName());
    }
    if (tweak.contains("mail")) {
        s.ShowMailChecked = true;
        s.MLChecked = "12/3/96 4:05:00 PM";
    }
    QCOMPARE(Ask(static_cast<quint16>(f.core->Sockets().ListeningPort()), query), reply);
    // By the time the client has seen the close, the session must be over on the service's side
    // too.
    QVERIFY(!f.state->FingerBusy);
}

void TestFingerService::oneQueryLeavesItsTraces() {
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    // The client's own port is what the service logs as the peer port.
    const QByteArray p = QByteArray::number(client.LocalPort());
    client.Send("jdoe\r\n");
    const QByteArray reply = client.ReadUntilClosed();
    QVERIFY(reply.endsWith("No Project.\r\n"));
    const QByteArrayList log = f.LogLines();
    QCOMPARE(log.size(), 8);
    // The socket number differs from run to run, so it is cut out from between the brackets of the
    // first line: in "socket(12)" the length is the distance between the brackets less one, which
    // gives "12".
    const QByteArray n =
        log[0].mid(log[0].indexOf('(') + 1, log[0].indexOf(')') - log[0].indexOf('(') - 1);
    QCOMPARE(log[0], "Client session accepted, socket(" + n + ") Peer IP=127.0.0.1 Peer Port=" + p);
    QCOMPARE(log[1], "Starting send on socket(" + n + ") Peer IP=127.0.0.1 Peer Port=" + p);
    QCOMPARE(log[2], "Socket(" + n + "), sent: jdoe");  // its CR LF is the line break
    QCOMPARE(log[3], QByteArray());
    QCOMPARE(log[4], "Buffer Len: 6");
    QCOMPARE(log[5], "Sending data to Socket: " + n);
    QCOMPARE(log[6], "Socket(" + n + "), asked for: jdoe");
    // The logged length covers the full reply, title included, as the client received it.
    QCOMPARE(log[7], "Data len: " + QByteArray::number(reply.size()));
    QCOMPARE(f.core->Table().Cell(1, 0), QByteArray("127.0.0.1"));
    QCOMPARE(f.core->Table().Cell(1, 1), QByteArray("12/3/96 4:05:00 PM"));
    // The table keeps the query with its CR LF, unlike the "asked for" line in the log.
    QCOMPARE(f.core->Table().Cell(1, 2), QByteArray("jdoe\r\n"));
    QCOMPARE(f.desktop.trayToolTip, QStringLiteral("Latest from: 127.0.0.1"));
    QCOMPARE(f.sound.beeps, 1);
    QVERIFY(f.boxes.Boxes().empty());
}

void TestFingerService::secondClientDuringASessionIsClosed() {
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    TLoopbackClient first(port);
    QVERIFY(first.WaitConnected());
    // A connection can be complete for the client before the program has accepted it. Waiting for
    // the flag makes sure that the first session is open when the second client arrives.
    QTRY_VERIFY(f.state->FingerBusy);
    TLoopbackClient second(port);
    QVERIFY(second.WaitConnected());
    second.Send("jdoe\r\n");
    QCOMPARE(second.ReadUntilClosed(), QByteArray());
    // The empty answer alone would not tell a closed connection from one that is just silent.
    QVERIFY(second.Closed());
    QVERIFY(f.LogLines().contains("Can not handle two queries..."));
    // The refused client must not disturb the first, whose session is still waiting for its query.
    first.Send("\r\n");
    QVERIFY(first.ReadUntilClosed().contains("Console"));
    QVERIFY(Ask(port, "jdoe\r\n").contains("Real Name: Unknown"));
}

void TestFingerService::clientClosingWithoutQueryFreesTheService() {
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    {
        TLoopbackClient quitter(port);
        QVERIFY(quitter.WaitConnected());
        QTRY_VERIFY(f.state->FingerBusy);
        quitter.Close();
        QTRY_VERIFY(!f.state->FingerBusy);
    }
    const QByteArrayList log = f.LogLines();
    QVERIFY(log[0].startsWith("Client session accepted, socket("));
    // The log line is waited for separately, as it need not be there yet when the flag clears.
    QTRY_VERIFY(f.LogLines().last().startsWith("Socket: "));
    QVERIFY(f.LogLines().last().endsWith(" closed."));
    QVERIFY(Ask(port, "\r\n").contains("Console"));
}

void TestFingerService::resetIsSilent() {
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    QTRY_VERIFY(f.state->FingerBusy);
    client.Reset();
    QTRY_VERIFY(!f.state->FingerBusy);
    // An orderly close, as in the test before, also logs "Socket: ... closed."; a reset adds
    // neither a line nor a box.
    QCOMPARE(f.LogLines().size(), 1);  // the acceptance only
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(Ask(port, "\r\n").contains("Console"));
}

void TestFingerService::silentClientIsClosedAfterTheLimit() {
    TCoreFixture f;
    f.Start();
    f.core->FingerService().SetQueryTimeout(300);
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    TLoopbackClient silent(port);
    QVERIFY(silent.WaitConnected());
    QCOMPARE(silent.ReadUntilClosed(), QByteArray());
    QVERIFY(silent.Closed());
    QVERIFY(f.LogLines().last().contains("sent no query"));
    QVERIFY(Ask(port, "\r\n", kLoopback2).contains("Console"));
}

void TestFingerService::querySentInTimeIsAnsweredAfterAStall() {
    TCoreFixture f;
    f.Start();
    f.core->FingerService().SetQueryTimeout(100);
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    QTRY_VERIFY(f.state->FingerBusy);
    client.Send("\r\n");
    // The program is busy past the limit; when it gets back, the query and the limit are both
    // due. The client asked in time, so it is answered.
    QThread::msleep(300);
    QVERIFY(client.ReadUntilClosed().contains("Console"));
    QVERIFY(!f.LogLines().join('\n').contains("sent no query"));
}

void TestFingerService::portHeldEndsTheProgram() {
    // Port 0 lets the system pick a free port. The holder keeps it until the test ends, so the
    // service can't get it.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TCoreFixture f;
    f.Start({holder.serverPort(), 0, 0, 0});
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("Finger port already in use. Terminating")));
    // Termination is only requested through a flag, which lets the test look at the state
    // afterwards. Enable is now off, but no hive file exists, so that change has not been stored.
    QVERIFY(f.state->TerminationRequested);
    QVERIFY(!f.state->Settings.Enable);
    QVERIFY(!f.state->FingerListening);
    QVERIFY(!f.desktop.fingerChecked);
    QVERIFY(!QFile::exists(f.paths.hiveFile));
}

void TestFingerService::fingerServedWhileDaytimeBoxIsOpen() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TCoreFixture f;
    QByteArray replyDuringBox;
    // The hook runs while the box is open, in the middle of Start. The query inside it is answered
    // only if the finger listener is already up and the open box does not hold up its events.
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box& box) {
        if (!box.text.startsWith(QStringLiteral("DayTime"))) return;
        replyDuringBox = Ask(static_cast<quint16>(f.core->Sockets().ListeningPort()), "\r\n");
    });
    // The second number is the DayTime port, so only that listener fails. Its setting goes off,
    // and the program carries on.
    f.Start({0, holder.serverPort(), 0, 0});
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("DayTime port already in use. Dissabling DayTime.")));
    QVERIFY(replyDuringBox.contains("Console"));
    QVERIFY(!f.state->Settings.EnableDayTime);
    QVERIFY(!f.state->TerminationRequested);
}

void TestFingerService::menuItemSwitchesTheListener() {
    TCoreFixture f;
    f.Start();
    QVERIFY(f.desktop.fingerChecked);
    // One click has to switch the menu mark, the setting and the listener together; with the
    // listener closed, the port reads 0.
    f.core->Enabled1Click();
    QVERIFY(!f.desktop.fingerChecked);
    QVERIFY(!f.state->Settings.Enable);
    QVERIFY(!f.state->FingerListening);
    QCOMPARE(f.core->Sockets().ListeningPort(), 0);
    f.core->Enabled1Click();
    QVERIFY(f.desktop.fingerChecked);
    QVERIFY(f.state->Settings.Enable);
    QVERIFY(f.state->FingerListening);
    // The port is asked for again, since a reopened listener need not get the same one.
    QVERIFY(
        Ask(static_cast<quint16>(f.core->Sockets().ListeningPort()), "\r\n").contains("Console"));
}

void TestFingerService::burstOfOneErrorShowsOneBox() {
    TCoreFixture f;
    f.Start();
    TSockets& sockets = f.core->Sockets();
    int nested = 0;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) {
        // The hook runs for the second box as well. Without this guard it would send the errors
        // again from inside that box.
        if (nested++ > 0) return;
        // The same failure again and again while its box is open, and another one.
        for (int i = 0; i < 3; ++i) emit sockets.OnErrorOccurred(3, 10024, "Too many open files");
        emit sockets.OnErrorOccurred(7, 10060, "Connection timed out");
    });
    emit sockets.OnErrorOccurred(3, 10024, "Too many open files");
    QCOMPARE(f.boxes.Texts(), QStringList({QStringLiteral("Too many open files"),
                                           QStringLiteral("Connection timed out")}));
    // The order is the reverse of the boxes: a line is logged once its box is dismissed, and the
    // inner box goes first. The three repeats leave neither a box nor a line.
    QCOMPARE(f.LogLines(),
             QByteArrayList({"Error: \"Connection timed out\": 10060 :\" on socket: 7",
                             "Error: \"Too many open files\": 10024 :\" on socket: 3"}));
    // Once dismissed, the failure is told again when it comes back.
    emit sockets.OnErrorOccurred(3, 10024, "Too many open files");
    QCOMPARE(f.boxes.Texts().size(), 3);
}

void TestFingerService::listenFailureNamesTheSocketTried() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    TCoreFixture f;
    f.Start();
    // The first click closes the running listener and the second opens one on the held port, so
    // the failure comes from a switch at run time and not from Start.
    f.core->Enabled1Click();
    f.core->Sockets().SetPort(QString::number(holder.serverPort()));
    f.core->Enabled1Click();
    QTRY_COMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Address already in use")));
    const QByteArrayList log = f.LogLines();
    QCOMPARE(log.size(), 1);
    // The pattern takes digits only, so a placeholder such as -1 in place of the socket's number
    // would fail.
    const QRegularExpression line(
        QStringLiteral("^Error: \"Address already in use\": 10048 :\" on socket: ([0-9]+)$"));
    QVERIFY2(line.match(QString::fromLatin1(log[0])).hasMatch(), log[0].constData());
}

void TestFingerService::clientBehindOneThatHasGoneIsServed() {
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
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
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a signal
    // that would end the test program.
    QCOMPARE(::send(asking, "\r\n", 2, MSG_NOSIGNAL), ssize_t{2});
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[4096];
            // The read must not block, as the service runs on this same thread and gets its turn
            // only between attempts. EAGAIN means nothing has come yet; 0 means the service has
            // closed and the reply is complete.
            const ssize_t n = ::recv(asking, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) reply.append(buffer, n);
            return n == 0 || (n < 0 && errno != EAGAIN);
        }(),
        5000);
    ::close(asking);
    QVERIFY2(reply.contains("Console"), reply.constData());
    const QByteArrayList log = f.LogLines();
    QVERIFY(!log.contains("Can not handle two queries..."));
    // The client that had gone still counts as an accepted session, but it must be over before the
    // next one is taken, or that one would be refused.
    QCOMPARE(
        std::count_if(log.begin(), log.end(),
                      [](const QByteArray& l) { return l.startsWith("Client session accepted"); }),
        2);
}

// A client that sent nothing until the limit: its address is turned away as when busy for a minute
// from that end (the fake clock's), others are served at once.
void TestFingerService::silentPeerIsRefusedForAMinute_data() {
    QTest::addColumn<quint32>("from");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("answered");
    QTest::newRow("same address at once") << quint32{INADDR_LOOPBACK} << 0 << false;
    QTest::newRow("same address 59 s later") << quint32{INADDR_LOOPBACK} << 59 << false;
    QTest::newRow("same address a minute later") << quint32{INADDR_LOOPBACK} << 60 << true;
    QTest::newRow("same address, clock set back") << quint32{INADDR_LOOPBACK} << -5 << true;
    QTest::newRow("another address at once") << kLoopback2 << 0 << true;
}

void TestFingerService::silentPeerIsRefusedForAMinute() {
    QFETCH(quint32, from);
    QFETCH(int, secondsLater);
    QFETCH(bool, answered);
    TCoreFixture f;
    f.Start();
    f.core->FingerService().SetQueryTimeout(200);
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    {
        TLoopbackClient silent(port);
        QVERIFY(silent.WaitConnected());
        QCOMPARE(silent.ReadUntilClosed(), QByteArray());
        QVERIFY(silent.Closed());
    }
    QVERIFY(f.LogLines().last().contains("sent no query"));
    f.clock.now = f.clock.now.addSecs(secondsLater);
    // Twice: a refusal does not start the minute again, and a session served does not end it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int linesBefore = static_cast<int>(f.LogLines().size());
        const QByteArray reply = Ask(port, "\r\n", from);
        const QByteArrayList added = f.LogLines().mid(linesBefore);
        if (answered) {
            QVERIFY2(reply.contains("Console"), reply.constData());
            QVERIFY(!added.contains("Can not handle two queries..."));
        } else {
            QCOMPARE(reply, QByteArray());
            QCOMPARE(added, QByteArrayList{"Can not handle two queries..."});
            QVERIFY(!f.state->FingerBusy);
        }
    }
    // Another address is never kept out by it.
    QVERIFY(Ask(port, "\r\n", kLoopback2).contains("Console"));
}

// Many addresses that each stayed silent are remembered only while refused, and never more than
// a few, the oldest forgotten first.
void TestFingerService::refusedPeersStayFew() {
    TRefusedPeers peers;
    QDateTime now(QDate(1996, 12, 3), QTime(16, 5, 0));
    for (int i = 0; i < 10000; ++i) {
        peers.Remember("10.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250),
                       now);
        QVERIFY(peers.Size() <= TRefusedPeers::kMaxPeers);
    }
    QVERIFY(peers.Refuses("10.0.39.249", now));  // the newest
    QVERIFY(!peers.Refuses("10.0.0.0", now));    // the oldest, forgotten
    now = now.addSecs(60);
    QVERIFY(!peers.Refuses("10.0.39.249", now));
    QVERIFY(peers.Empty());
    QVERIFY(!peers.Refuses(QByteArray(), now));
    peers.Remember(QByteArray(), now);  // a peer of unknown address is not held
    QVERIFY(peers.Empty());
}

// Queries from the port fill the table up to its bound and no further: the oldest rows leave for
// the newest, told once in the log.
void TestFingerService::queryTableKeepsItsBound_data() {
    QTest::addColumn<int>("queryBytes");  // of each query, CR LF included
    QTest::addColumn<int>("rowsBefore");  // rows already there, each with a query of that size
    QTest::newRow("10 000 rows") << 6 << 9999;
    QTest::newRow("4 MiB of text") << 3000 << 1390;
}

void TestFingerService::queryTableKeepsItsBound() {
    QFETCH(int, queryBytes);
    QFETCH(int, rowsBefore);
    TCoreFixture f;
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    const QByteArray full = "Query table full: the oldest queries are removed.";
    int toldFull = 0;
    QObject::connect(&f.core->Log(), &TLogModel::Changed, &f.core->Log(), [&] {
        if (f.core->Log().Text().endsWith(full + "\r\n")) ++toldFull;
    });
    const auto query = [&](int i) {
        const QByteArray number = QByteArray::number(i);
        return number + QByteArray(queryBytes - 2 - number.size(), 'q') + "\r\n";
    };
    for (int i = 0; i < rowsBefore; ++i) f.core->AddQueryRow("127.0.0.1", "earlier", query(i));
    const TQueryTable& table = f.core->Table();
    QCOMPARE(toldFull, 0);
    for (int i = rowsBefore; i < rowsBefore + 3; ++i) {
        QVERIFY(Ask(port, query(i)).startsWith("Finger Reply:"));
        QVERIFY(table.RowCount() - 2 <= qsizetype{TQueryTable::kMaxRows});
        QVERIFY(table.TextBytes() <= TQueryTable::kMaxTextBytes);
        // The newest rows are the last queries, in order.
        QCOMPARE(table.Cell(table.RowCount() - 2, 2), query(i));
        QCOMPARE(table.Cell(table.RowCount() - 3, 2), query(i - 1));
        QCOMPARE(table.Cell(table.RowCount() - 2, 0), QByteArray("127.0.0.1"));
    }
    // The oldest have gone.
    QVERIFY(table.Cell(1, 2) != query(0));
    QCOMPARE(toldFull, 1);
}

void TestFingerService::nonReadingClientsOfALargePlan_data() {
    QTest::addColumn<bool>("changing");
    // A plan that has not changed for a while is read once, and every waiting reply shares it.
    QTest::newRow("plan unchanged: one copy for all") << false;
    // One that changes is read again for each query: the copies stay within the cap, the reply
    // that has waited longest giving way to the new one.
    QTest::newRow("plan changing: a copy each, within the cap") << true;
}

// Clients that ask for a large plan and never read: what the replies waiting for them hold stays
// bounded, however many come.
void TestFingerService::nonReadingClientsOfALargePlan() {
    QFETCH(bool, changing);
    constexpr int kClients = 12;
    TCoreFixture f;
    f.Start();
    TSockets& sockets = f.core->Sockets();
    // Only room may end these connections here, not their peers' stall.
    sockets.SetClosingLimits(60000, 60000);
    const QByteArray planLine = "A line of a large plan.\r\n";
    const QByteArray planText = planLine.repeated((8 << 20) / planLine.size());
    const QString path = f.dir.filePath(QStringLiteral("plan.txt"));
    QFile plan(path);
    QVERIFY(plan.open(QIODevice::WriteOnly));
    QCOMPARE(plan.write(planText), planText.size());
    plan.close();
    f.state->Settings.Plan = QFile::encodeName(path);
    const QByteArray name = QFile::encodeName(path);
    const auto changedAgo = [&] {
        struct stat facts {};
        return ::stat(name.constData(), &facts) == 0 ? ::time(nullptr) - facts.st_ctim.tv_sec
                                                     : time_t{-1};
    };
    if (!changing) QTRY_VERIFY_WITH_TIMEOUT(changedAgo() > 2, 5000);
    const auto port = f.core->Sockets().ListeningPort();
    std::vector<std::unique_ptr<TLoopbackClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        if (changing) QCOMPARE(::utimensat(AT_FDCWD, name.constData(), nullptr, 0), 0);
        clients.push_back(std::make_unique<TLoopbackClient>(
            port, TLoopbackClient::Options{.receiveBuffer = 4096}));
        QVERIFY(clients.back()->WaitConnected());
        QVERIFY(clients.back()->Send("jdoe\r\n"));
        QVERIFY(
            RunUntil([&] { return f.core->Table().RowCount() == i + 3 && !f.state->FingerBusy; }));
        const qint64 held = sockets.HeldOutputBytes();
        // The plan and, for each reply, the few lines around it.
        const qint64 bound = changing ? TSockets::kMaxHeldOutput : planText.size() + 512 * (i + 1);
        QVERIFY2(held >= planText.size() && held <= bound, qPrintable(QString::number(held)));
    }
    const QByteArray shedLine = ") reset with ";
    const auto lastLine = [&] {
        return f.LogLines().isEmpty() ? QByteArray() : f.LogLines().last();
    };
    if (!changing) {
        QTest::qWait(50);
        QVERIFY(!f.LogLines().join('\n').contains(shedLine));
        QVERIFY(f.boxes.Boxes().empty());
        return;
    }
    // The last query found the cap full: the oldest waiting reply gave way, and the log says so.
    QVERIFY(RunUntil([&] { return lastLine().contains(shedLine); }));
    const QRegularExpression line(QStringLiteral(
        "^Socket\\([0-9]+\\) reset with ([0-9]+) bytes of its reply unsent: waiting replies may "
        "hold 64 MiB at most\\.$"));
    const auto match = line.match(QString::fromLatin1(lastLine()));
    QVERIFY2(match.hasMatch(), lastLine().constData());
    QVERIFY(match.captured(1).toLongLong() > 0);
    QVERIFY(f.boxes.Boxes().empty());
    // The first client was cut off with a reset, after what had reached it; the last still waits.
    TLoopbackClient& first = *clients.front();
    QVERIFY(RunUntil([&] { return first.Read(); }));
    QCOMPARE(first.ReadError(), ECONNRESET);
    QVERIFY(first.Received().size() < planText.size());
    QVERIFY(!clients.back()->Read(64 << 10));
}

// An application object is needed here, because the sockets and the QTRY waits depend on its event
// loop.
QTEST_MAIN(TestFingerService)
#include "tst_FingerService.moc"
