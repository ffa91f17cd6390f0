#include <QDir>
#include <QTcpServer>
#include <QtTest>

#include "fingerclient/FingerQuery.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/FakeFingerView.h"
#include "support/ScriptedServer.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// The finger client's query as the program core owns it, shown on a window without widgets.
struct TQueryFixture : TCoreFixture {
    TQueryFixture() {
        Create();
        Query().AttachView(&view);
    }
    ~TQueryFixture() { Query().AttachView(nullptr); }
    TFingerQuery& Query() { return core->FingerQuery(); }
    bool Ask(quint16 port, const QByteArray& user,
             const QString& host = QStringLiteral("127.0.0.1")) {
        core->FingerClientSocket().SetPort(QString::number(port));
        return Query().Start(user, host);
    }
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!state->FingerQueryActive, 10000); }
    bool Ready() const { return view.Ready() && !state->FingerQueryActive; }

    TFakeFingerView view;
};

QList<P::Step> Answer(const QByteArray& query, const QByteArray& answer) {
    return {P::Expect(query), P::Send(answer), P::Close()};
}

// A loopback port on which nothing listens.
quint16 ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Sockets this process holds; a finished query leaves none behind.
int OpenSockets() {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (fd.symLinkTarget().contains(QLatin1String("socket:"))) ++count;
    return count;
}

}  // namespace

class TestFingerQuery : public QObject {
    Q_OBJECT
  private slots:
    void componentAsBuilt();
    void queryOnTheWire_data();
    void queryOnTheWire();
    void answerInTwoPiecesIsTwoBlocks();
    void countStopsAtItsLargestValue();
    void newQueryEmptiesTheResult();
    void shortHostIsRefused_data();
    void shortHostIsRefused();
    void errors_data();
    void errors();
    void stopWhileConnecting();
    void stopWhileReceiving();
    void eventsAfterTheEndChangeNothing_data();
    void eventsAfterTheEndChangeNothing();
    void queryGoesOnWithoutItsWindow();
};

void TestFingerQuery::componentAsBuilt() {
    TQueryFixture f;
    const TSockets& sockets = f.core->FingerClientSocket();
    QCOMPARE(sockets.objectName(), QStringLiteral("Sockets"));
    QCOMPARE(sockets.Port(), QStringLiteral("79"));
    QCOMPARE(sockets.MaximumReceiveLength(), 8192);
    // Not the finger service's component, whose port the tests choose.
    QVERIFY(&sockets != &f.core->Sockets());
    QVERIFY(!f.state->FingerQueryActive);
    QCOMPARE(f.Query().BytesReceived(), 0);
}

void TestFingerQuery::queryOnTheWire_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("user") << QByteArray("jdoe") << QByteArray("jdoe\r\n");
    QTest::newRow("empty: CR LF alone") << QByteArray() << QByteArray("\r\n");
    QTest::newRow("further host unchanged")
        << QByteArray("user@otherhost") << QByteArray("user@otherhost\r\n");
    QTest::newRow("blanks as typed") << QByteArray(" /W jdoe") << QByteArray(" /W jdoe\r\n");
    QTest::newRow("8-bit bytes as typed") << QByteArray("j\xfcrgen") << QByteArray("j\xfcrgen\r\n");
}

void TestFingerQuery::queryOnTheWire() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, wire);
    TScriptedServer peer(Answer(wire, "Login: jdoe\r\n"));
    TQueryFixture f;
    const int sockets = OpenSockets();
    QVERIFY(f.Ask(peer.Port(), user));
    QVERIFY(f.state->FingerQueryActive);
    QCOMPARE(f.view.Status(), QStringLiteral("Connecting..."));
    QVERIFY(!f.view.fieldsEnabled);
    QVERIFY(!f.view.fingerEnabled);
    f.WaitIdle();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(peer.Received(), wire);
    QCOMPARE(f.view.statuses,
             (QStringList{QStringLiteral("Connecting..."), QStringLiteral("Connected !"),
                          QStringLiteral("Reciving Data"), QStringLiteral("Received: 13 bytes."),
                          QStringLiteral("Connection closed.")}));
    QCOMPARE(f.Query().Result().Text(), QByteArray("Login: jdoe\r\n\r\n"));
    QCOMPARE(f.view.Shown(), f.Query().Result().Text());
    QCOMPARE(f.Query().BytesReceived(), 13);
    QVERIFY(f.Ready());
    QCOMPARE(f.view.ended, 1);
    // The program's end is released after the server's close.
    QTRY_COMPARE(OpenSockets(), sockets);
    QCOMPARE(f.core->Log().Text(), QByteArray());
    QVERIFY(f.boxes.Boxes().empty());
}

void TestFingerQuery::answerInTwoPiecesIsTwoBlocks() {
    const QByteArray first = QByteArray("Login: jdoe\r\n") + QByteArray(985, 'a') + "\r\n";
    const QByteArray second = QByteArray(234, 'b');
    QCOMPARE(first.size() + second.size(), 1234);
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Pause(200), P::Send(first), P::Pause(300),
                        P::Send(second), P::Pause(400), P::Close()});
    TQueryFixture f;
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    QTRY_COMPARE(f.view.Status(), QStringLiteral("Received: 1000 bytes."));
    QCOMPARE(f.Query().BytesReceived(), 1000);
    QTRY_COMPARE(f.view.Status(), QStringLiteral("Received: 1234 bytes."));
    QCOMPARE(f.Query().BytesReceived(), 1234);
    QCOMPARE(f.view.blocks, (QList<QByteArray>{first + "\r\n", second + "\r\n"}));
    QCOMPARE(f.Query().Result().Text(), first + "\r\n" + second + "\r\n");
    f.WaitIdle();
    QCOMPARE(f.view.Status(), QStringLiteral("Connection closed."));
    QCOMPARE(f.Query().BytesReceived(), 1234);
}

void TestFingerQuery::countStopsAtItsLargestValue() {
    // A query of its own, without the core, whose count stops at 1000 bytes: an endless answer
    // as far as the count goes.
    TScriptedServer peer({P::Expect("\r\n"), P::Send(QByteArray(900, 'a')), P::Pause(200),
                        P::Send(QByteArray(300, 'b')), P::Close()});
    TProgramState state;
    TSockets sockets;
    sockets.SetPort(QString::number(peer.Port()));
    TFakeMessageBoxes boxes;
    QList<QByteArray> log;
    TFingerQuery query(
        state, sockets, boxes, [&log](const QByteArray& line) { log << line; }, 1000);
    TFakeFingerView view;
    query.AttachView(&view);
    QVERIFY(query.Start({}, QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(!state.FingerQueryActive, 10000);
    QCOMPARE(query.BytesReceived(), 1000);
    QVERIFY(view.statuses.contains(QStringLiteral("Received: 900 bytes.")));
    QCOMPARE(view.statuses.filter(QStringLiteral("Received:")).constLast(),
             QStringLiteral("Received: 1000 bytes."));
    // Every piece is shown all the same.
    QCOMPARE(view.Shown(), QByteArray(900, 'a') + "\r\n" + QByteArray(300, 'b') + "\r\n");
    QVERIFY(log.isEmpty());
}

void TestFingerQuery::newQueryEmptiesTheResult() {
    TScriptedServer peer(Answer("jdoe\r\n", "first answer"));
    TQueryFixture f;
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    f.WaitIdle();
    QCOMPARE(f.Query().Result().Text(), QByteArray("first answer\r\n"));

    TScriptedServer second({P::Expect("jdoe\r\n"), P::Pause(300), P::Send("second"), P::Close()});
    QVERIFY(f.Ask(second.Port(), "jdoe"));
    QCOMPARE(f.Query().Result().Text(), QByteArray());
    QCOMPARE(f.view.begun, 2);
    QCOMPARE(f.view.Shown(), QByteArray());
    f.WaitIdle();
    QCOMPARE(f.Query().Result().Text(), QByteArray("second\r\n"));
    QCOMPARE(f.view.Shown(), QByteArray("second\r\n"));
    // The count starts again too.
    QCOMPARE(f.Query().BytesReceived(), 6);
    QCOMPARE(f.view.Status(), QStringLiteral("Connection closed."));
    QVERIFY(f.view.statuses.contains(QStringLiteral("Received: 6 bytes.")));
    QCOMPARE(peer.Connections(), 1);
    QCOMPARE(second.Connections(), 1);
}

void TestFingerQuery::shortHostIsRefused_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << QString();
    QTest::newRow("4 characters") << QStringLiteral("abcd");
}

void TestFingerQuery::shortHostIsRefused() {
    QFETCH(QString, host);
    TScriptedServer peer(Answer("jdoe\r\n", "old result"));
    TQueryFixture f;
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    f.WaitIdle();
    const QStringList statuses = f.view.statuses;
    QVERIFY(!f.Ask(peer.Port(), "jdoe", host));
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Give a real host name, please !")));
    QCOMPARE(f.boxes.Boxes().front().kind, QStringLiteral("message"));
    // Nothing else changes.
    QVERIFY(!f.state->FingerQueryActive);
    QCOMPARE(f.Query().Result().Text(), QByteArray("old result\r\n"));
    QCOMPARE(f.view.statuses, statuses);
    QCOMPARE(f.view.begun, 1);
    QVERIFY(f.Ready());
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 1);
}

void TestFingerQuery::errors_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1") << true
                             << QByteArray("Connection refused");
    QTest::newRow("unresolvable") << QStringLiteral("nowhere.invalid") << false
                                  << QByteArray("Host not found");
    QTest::newRow("reset in the answer")
        << QStringLiteral("127.0.0.1") << false << QByteArray("Connection reset by peer");
}

void TestFingerQuery::errors() {
    QFETCH(QString, host);
    QFETCH(bool, closedPort);
    QFETCH(QByteArray, message);
    const bool reset = message.contains("reset");
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Send("partial"), P::Pause(200), P::Reset()});
    TQueryFixture f;
    const quint16 port = closedPort ? ClosedPort() : peer.Port();
    const int sockets = OpenSockets();
    QVERIFY(f.Ask(port, "jdoe", host));
    f.WaitIdle();
    QTRY_COMPARE(OpenSockets(), sockets);
    const QByteArray line = "Finger Client Error:" + message;
    QCOMPARE(f.Query().Result().Text(), reset ? "partial\r\n" + line + "\r\n" : line + "\r\n");
    QCOMPARE(f.view.Shown(), f.Query().Result().Text());
    QCOMPARE(f.LogLines(), QByteArrayList{line});
    QCOMPARE(f.view.Status(), QStringLiteral("Error occured."));
    QCOMPARE(f.view.ended, 1);
    QVERIFY(f.Ready());
    QVERIFY(f.boxes.Boxes().empty());

    // Ready again: the next query runs.
    TScriptedServer good(Answer("jdoe\r\n", "fine"));
    QVERIFY(f.Ask(good.Port(), "jdoe"));
    f.WaitIdle();
    QCOMPARE(f.view.Shown(), QByteArray("fine\r\n"));
    QCOMPARE(f.view.Status(), QStringLiteral("Connection closed."));
}

void TestFingerQuery::stopWhileConnecting() {
    TScriptedServer peer(Answer("jdoe\r\n", "too late"));
    TQueryFixture f;
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    QCOMPARE(f.view.Status(), QStringLiteral("Connecting..."));
    f.Query().Stop();
    QCOMPARE(f.view.Status(), QStringLiteral("Canceled."));
    QVERIFY(f.Ready());
    QTest::qWait(300);
    QCOMPARE(f.view.Status(), QStringLiteral("Canceled."));
    QCOMPARE(f.view.Shown(), QByteArray());
    QCOMPARE(peer.Connections(), 0);
    QCOMPARE(f.view.ended, 1);

    // With nothing running, Stop only empties the status.
    f.Query().Stop();
    QCOMPARE(f.view.Status(), QString());
    QCOMPARE(f.view.ended, 1);
    QVERIFY(f.Ready());
}

void TestFingerQuery::stopWhileReceiving() {
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Send("partial\r\n"), P::Pause(5000),
                        P::Send("rest"), P::Close()});
    TQueryFixture f;
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    QTRY_COMPARE(f.view.Status(), QStringLiteral("Received: 9 bytes."));
    f.Query().Stop();
    QCOMPARE(f.view.Status(), QStringLiteral("Canceled."));
    QVERIFY(f.Ready());
    QCOMPARE(f.Query().Result().Text(), QByteArray("partial\r\n\r\n"));
    QTRY_VERIFY(peer.ClientClosed());
    QCOMPARE(f.core->Log().Text(), QByteArray());
    QCOMPARE(f.Query().BytesReceived(), 9);
}

void TestFingerQuery::eventsAfterTheEndChangeNothing_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("status");
    QTest::newRow("closed by the server") << false << QStringLiteral("Connection closed.");
    QTest::newRow("stopped") << true << QStringLiteral("Canceled.");
}

void TestFingerQuery::eventsAfterTheEndChangeNothing() {
    QFETCH(bool, stop);
    QFETCH(QString, status);
    TScriptedServer peer(
        {P::Expect("jdoe\r\n"), P::Send("partial\r\n"), P::Pause(stop ? 5000 : 0), P::Close()});
    TQueryFixture f;
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    if (stop) {
        QTRY_COMPARE(f.view.Status(), QStringLiteral("Received: 9 bytes."));
        f.Query().Stop();
    }
    f.WaitIdle();
    const QStringList statuses = f.view.statuses;
    QCOMPARE(statuses.back(), status);
    // Whatever the sockets report once the query has ended neither ends it again nor adds to it.
    TSockets& sockets = f.core->FingerClientSocket();
    emit sockets.OnSessionConnected(7);
    emit sockets.OnDataAvailable(7);
    emit sockets.OnErrorOccurred(7, 10054, "Connection reset by peer");
    emit sockets.OnSessionClosed(7);
    QCOMPARE(f.view.statuses, statuses);
    QCOMPARE(f.view.ended, 1);
    QCOMPARE(f.Query().Result().Text(), QByteArray("partial\r\n\r\n"));
    QCOMPARE(f.core->Log().Text(), QByteArray());
    QVERIFY(f.Ready());
}

void TestFingerQuery::queryGoesOnWithoutItsWindow() {
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Pause(200), P::Send("the answer"), P::Close()});
    TQueryFixture f;
    const int sockets = OpenSockets();
    QVERIFY(f.Ask(peer.Port(), "jdoe"));
    // The window is gone (the program ends, its windows first).
    f.Query().AttachView(nullptr);
    f.WaitIdle();
    QCOMPARE(f.Query().Result().Text(), QByteArray("the answer\r\n"));
    QCOMPARE(f.view.statuses, QStringList(QStringLiteral("Connecting...")));
    QVERIFY(f.view.blocks.isEmpty());
    QTRY_COMPARE(OpenSockets(), sockets);
}

QTEST_MAIN(TestFingerQuery)
#include "tst_FingerQuery.moc"
