#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>
#include <QtTest>

#include "client/ClientDialogue.h"
#include "client/DialogueEnd.h"
#include "client/ReplyLimits.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "support/ScriptedServer.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

Q_DECLARE_METATYPE(TDialogueEnd)
Q_DECLARE_METATYPE(TDialogueEnd::TKind)
Q_DECLARE_METATYPE(TReplyLimits)
Q_DECLARE_METATYPE(P::Step)

namespace {

constexpr TClientVoice kVoice{.server = "TEST", .task = "talk"};

// A client of its own on the dialogue, as any protocol holds one, with nothing of mail: it
// records what the dialogue hands it, answers each line read through `onLine` (by default
// nothing), and ends its task once told the dialogue is over.
struct TLineClient {
    explicit TLineClient(TReplyLimits limits = {})
        : dialogue(socket, kVoice,
                   {.dataAvailable = [this](int) { Read(); },
                    .connected =
                        [this](int) {
                            ++connected;
                            if (onConnected) onConnected();
                        },
                    .secured = [this](int) { ++secured; },
                    .ended =
                        [this](const TDialogueEnd& end) {
                            ends << end;
                            dialogue.End();
                        }},
                   limits) {
        socket.SetIPAddr(QStringLiteral("127.0.0.1"));
    }

    void Start(quint16 port, bool secure = false) {
        socket.SetPort(QString::number(port));
        dialogue.Begin();
        if (secure)
            dialogue.ConnectSecure(60000);
        else
            dialogue.Connect(60000);
    }
    void Read() {
        const QByteArray piece = socket.GetText();
        read += piece;
        if (onLine && piece.endsWith('\n')) onLine(piece);
    }
    void Say(const QByteArray& line) {
        socket.SetText(line);
        dialogue.AwaitReply(60000);
    }

    TSockets socket;
    TClientDialogue dialogue;
    std::function<void(const QByteArray&)> onLine;
    std::function<void()> onConnected;
    QByteArray read;
    QList<TDialogueEnd> ends;
    int connected = 0;
    int secured = 0;
};

// A port on loopback that refuses connections.
quint16 ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace

class TestClientDialogue : public QObject {
    Q_OBJECT
  private slots:
    void endTexts_data();
    void endTexts();
    void replyLimits_data();
    void replyLimits();
    void theConnectionEndsItOnce_data();
    void theConnectionEndsItOnce();
    void repliesAreTakenUntilTheClientEnds();
    void withoutALimitAReplyTakesAsLongAsItTakes();
    void nothingIsTakenOnTheWayOut();
    void aReplyInTimeIsReadAfterAStall();
    void aHeldDialogueNotesTheServerLeaving_data();
    void aHeldDialogueNotesTheServerLeaving();
    void faultsTheClientFinds();
    void anUnansweredHandshakeFailsByItsLimit_data();
    void anUnansweredHandshakeFailsByItsLimit();
    void aFailedHandshakeIsAFailedTls();
};

// The words of every end, with the voices of the two mail clients.
void TestClientDialogue::endTexts_data() {
    QTest::addColumn<TDialogueEnd>("end");
    QTest::addColumn<TDialogueEnd::TKind>("kind");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("logLine");
    QTest::addColumn<QByteArray>("reason");
    const TClientVoice pop{.server = "POP", .task = "check", .errorsToldWhenIdle = true};
    const TClientVoice smtp{.server = "SMTP", .task = "send"};
    using K = TDialogueEnd::TKind;
    QTest::newRow("refused, POP")
        << SocketErrorEnd(pop, 208, wsa::ConnectionRefused, "Connection refused") << K::SocketError
        << "POP Socket error: Connection refused"
        << QByteArray("POP Error: \"Connection refused\": 10061 :\" on socket: 208")
        << QByteArray("Connection refused");
    QTest::newRow("refused, SMTP")
        << SocketErrorEnd(smtp, 212, wsa::ConnectionRefused, "Connection refused") << K::SocketError
        << "SMTP Socket error: Connection refused"
        << QByteArray("SMTP Error: \"Connection refused\": 10061 :\" on socket: 212")
        << QByteArray("Connection refused");
    QTest::newRow("reset: nothing said")
        << SocketErrorEnd(pop, 7, wsa::ConnectionReset, "Connection reset by peer") << K::Reset
        << "" << QByteArray() << QByteArray("Connection reset by peer");
    QTest::newRow("TLS: the reason, each client's words")
        << SocketErrorEnd(smtp, -1, wsa::TlsFailed, "certificate verify failed") << K::SecureFailed
        << "" << QByteArray() << QByteArray("certificate verify failed");
    QTest::newRow("closed, POP") << ClosedEnd(pop, 3) << K::Closed << ""
                                 << QByteArray("POP server closed the connection during the check.")
                                 << QByteArray();
    QTest::newRow("closed, SMTP") << ClosedEnd(smtp, 3) << K::Closed << ""
                                  << QByteArray(
                                         "SMTP server closed the connection during the send.")
                                  << QByteArray();
    QTest::newRow("overdue, POP")
        << ReplyOverdueEnd(pop, 60000) << K::ReplyOverdue << ""
        << QByteArray("POP server gave no answer within 60 seconds; check ended.") << QByteArray();
    QTest::newRow("overdue, SMTP")
        << ReplyOverdueEnd(smtp, 300000) << K::ReplyOverdue << ""
        << QByteArray("SMTP server gave no answer within 300 seconds; send ended.") << QByteArray();
}

void TestClientDialogue::endTexts() {
    QFETCH(TDialogueEnd, end);
    QFETCH(TDialogueEnd::TKind, kind);
    QFETCH(QString, box);
    QFETCH(QByteArray, logLine);
    QFETCH(QByteArray, reason);
    QCOMPARE(end.kind, kind);
    QCOMPARE(end.box, box);
    QCOMPARE(end.logLine, logLine);
    QCOMPARE(end.reason, reason);
}

void TestClientDialogue::replyLimits_data() {
    QTest::addColumn<TReplyLimits>("limits");
    QTest::addColumn<int>("stageLimitMs");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("the stage's own") << TReplyLimits() << 600000 << 600000;
    QTest::newRow("at most, shorter") << TReplyLimits::AtMost(300) << 60000 << 300;
    QTest::newRow("at most, the stage's shorter still") << TReplyLimits::AtMost(300) << 100 << 100;
    QTest::newRow("at most nothing: the stage's") << TReplyLimits::AtMost(0) << 5000 << 5000;
}

void TestClientDialogue::replyLimits() {
    QFETCH(TReplyLimits, limits);
    QFETCH(int, stageLimitMs);
    QFETCH(int, limitMs);
    QCOMPARE(limits.Of(stageLimitMs), limitMs);
    // The dialogue waits as long.
    TSockets socket;
    TClientDialogue dialogue(socket, kVoice, {}, limits);
    dialogue.Begin();
    dialogue.AwaitReply(stageLimitMs);
    QCOMPARE(dialogue.ReplyLimitMs(), limitMs);
    QVERIFY(dialogue.End());
}

// However the connection ends the dialogue, it is told once, as its kind, with its words.
void TestClientDialogue::theConnectionEndsItOnce_data() {
    QTest::addColumn<QList<P::Step>>("script");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<TDialogueEnd::TKind>("kind");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("logLine");  // "N": the socket's number
    using K = TDialogueEnd::TKind;
    QTest::newRow("the server closes")
        << QList<P::Step>{P::Send("hi\r\n"), P::Close()} << false << K::Closed << ""
        << QByteArray("TEST server closed the connection during the talk.");
    QTest::newRow("the server resets")
        << QList<P::Step>{P::Send("hi\r\n"), P::Reset()} << false << K::Reset << "" << QByteArray();
    QTest::newRow("a silent server")
        << QList<P::Step>{P::Pause(5000)} << false << K::ReplyOverdue << ""
        << QByteArray(
               "TEST server gave no answer within 1 seconds; "
               "talk ended.");
    QTest::newRow("a refused connection")
        << QList<P::Step>{} << true << K::SocketError << "TEST Socket error: Connection refused"
        << QByteArray("TEST Error: \"Connection refused\": 10061 :\" on socket: N");
}

void TestClientDialogue::theConnectionEndsItOnce() {
    QFETCH(QList<P::Step>, script);
    QFETCH(bool, refused);
    QFETCH(TDialogueEnd::TKind, kind);
    QFETCH(QString, box);
    QFETCH(QByteArray, logLine);
    TScriptedServer peer(script);
    TLineClient client(TReplyLimits::AtMost(1000));
    client.Start(refused ? ClosedPort() : peer.Port());
    QTRY_COMPARE_WITH_TIMEOUT(client.ends.size(), 1, 5000);
    const TDialogueEnd& end = client.ends.front();
    QCOMPARE(end.kind, kind);
    QCOMPARE(end.box, box);
    QCOMPARE(end.logLine, QByteArray(logLine).replace("N", QByteArray::number(end.socket)));
    QVERIFY(!client.dialogue.Running());
    // Nothing more is told of a dialogue that has ended, nor is it ended again.
    QTest::qWait(100);
    QCOMPARE(client.ends.size(), 1);
    QVERIFY(!client.dialogue.End());
    if (refused) QCOMPARE(client.connected, 0);
}

// A plain connection is announced, each reply is taken as it comes, and once the client has
// ended the dialogue the server's close is none of its business.
void TestClientDialogue::repliesAreTakenUntilTheClientEnds() {
    TScriptedServer peer({P::Expect("query\r\n"), P::Send("one\r\n"), P::Expect("ask\r\n"),
                          P::Send("two\r\n"), P::Close()});
    TLineClient client;
    client.onConnected = [&] { client.Say("query\r\n"); };
    client.onLine = [&](const QByteArray& line) {
        client.dialogue.StopWaiting();
        if (line == "one\r\n")
            client.Say("ask\r\n");
        else
            QVERIFY(client.dialogue.End());
    };
    client.Start(peer.Port());
    QTRY_VERIFY(!client.dialogue.Running());
    QTRY_VERIFY(peer.ClientClosed());
    QTest::qWait(100);
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(client.connected, 1);
    QCOMPARE(client.read, QByteArray("one\r\ntwo\r\n"));
    QVERIFY(client.ends.isEmpty());
}

// A dialogue without a reply limit (as the finger client's query has none) waits for as long
// as the server takes.
void TestClientDialogue::withoutALimitAReplyTakesAsLongAsItTakes() {
    TScriptedServer peer({P::Pause(300), P::Send("late\r\n"), P::Close()});
    TLineClient client(TReplyLimits::AtMost(100));
    client.socket.SetPort(QString::number(peer.Port()));
    client.dialogue.Begin();
    client.dialogue.Connect(0);
    QTRY_VERIFY(!client.ends.isEmpty());
    QCOMPARE(client.read, QByteArray("late\r\n"));
    QCOMPARE(client.ends.size(), 1);
    QCOMPARE(client.ends[0].kind, TDialogueEnd::TKind::Closed);
}

// A box on the way out runs a nested loop: what the connection raises meanwhile (a reply, the
// failure of what the client still writes to a server that has reset) finds the dialogue no
// longer listening, and the end that follows is the only one.
void TestClientDialogue::nothingIsTakenOnTheWayOut() {
    TScriptedServer peer(
        {P::Send("no\r\n"), P::Pause(50), P::Send("more\r\n"), P::Pause(50), P::Reset()});
    TLineClient client;
    bool endedAfterTheBox = false;
    client.onLine = [&](const QByteArray&) {
        client.dialogue.StopListening();
        QTest::qWait(300);  // the box
        client.socket.SetText("QUIT\r\n");
        QTest::qWait(300);  // another
        endedAfterTheBox = client.dialogue.End();
    };
    client.Start(peer.Port());
    QTRY_VERIFY(endedAfterTheBox);
    QTest::qWait(100);
    QCOMPARE(client.read, QByteArray("no\r\n"));
    QVERIFY(client.ends.isEmpty());
}

// The program is busy past the limit, and the reply arrives meanwhile, in the kernel before the
// limit runs out; when the program gets back the limit is due before the reply is announced. The
// server answered in time, so the reply is read and the dialogue goes on.
void TestClientDialogue::aReplyInTimeIsReadAfterAStall() {
    // A server on a plain descriptor, so its bytes are in the kernel the moment it writes them.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    int server = -1;
    TLineClient client(TReplyLimits::AtMost(200));
    client.onLine = [&](const QByteArray&) { client.dialogue.StopWaiting(); };
    client.onConnected = [&] {
        // Due before the limit, so it runs first in the pass in which both are due.
        QTimer::singleShot(100, [&] {
            server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (server >= 0) ::send(server, "answer\r\n", 8, 0);
        });
        client.dialogue.AwaitReply(60000);
        QThread::msleep(400);
    };
    client.Start(ntohs(address.sin_port));
    QTRY_VERIFY(client.read.endsWith("answer\r\n"));
    QTest::qWait(300);
    QVERIFY(client.ends.isEmpty());
    QVERIFY(client.dialogue.End());
    ::close(server);
    ::close(listener);
}

// The client holds the dialogue while it runs a nested loop with what it needed in hand: the
// server may leave then, which is noted, not told.
void TestClientDialogue::aHeldDialogueNotesTheServerLeaving_data() {
    QTest::addColumn<P::Step>("leaving");
    QTest::newRow("close") << P::Close();
    QTest::newRow("reset") << P::Reset();
}

void TestClientDialogue::aHeldDialogueNotesTheServerLeaving() {
    QFETCH(P::Step, leaving);
    TScriptedServer peer({P::Send("hi\r\n"), P::Pause(50), leaving});
    TLineClient client;
    bool goneAfterTheHold = false;
    client.onLine = [&](const QByteArray&) {
        client.dialogue.StopWaiting();
        client.dialogue.Hold();
        QTest::qWait(300);  // the dialog
        client.dialogue.Resume();
        goneAfterTheHold = client.dialogue.ConnectionGone();
        client.dialogue.End();
    };
    client.Start(peer.Port());
    QTRY_VERIFY(!client.dialogue.Running());
    QVERIFY(goneAfterTheHold);
    QVERIFY(client.ends.isEmpty());
    // A new dialogue has not seen its server leave.
    client.Start(ClosedPort());
    QVERIFY(!client.dialogue.ConnectionGone());
    QTRY_COMPARE(client.ends.size(), 1);
}

// What the client finds wrong in a reply ends the dialogue as the connection's faults do.
void TestClientDialogue::faultsTheClientFinds() {
    TScriptedServer peer({P::Send("endless line"), P::Pause(5000)});
    TLineClient client;
    client.Start(peer.Port());
    QTRY_VERIFY(!client.read.isEmpty());
    // Told of the connection the reply came on.
    const int current = client.socket.Current();
    QVERIFY(current >= 0);
    client.dialogue.Fail(wsa::MessageTooLong);
    QCOMPARE(client.ends.size(), 1);
    QCOMPARE(client.ends[0].kind, TDialogueEnd::TKind::SocketError);
    QCOMPARE(client.ends[0].box, QStringLiteral("TEST Socket error: Message too long"));
    QCOMPARE(client.ends[0].logLine, "TEST Error: \"Message too long\": 10040 :\" on socket: " +
                                         QByteArray::number(current));
    QVERIFY(!client.dialogue.Running());

    TScriptedServer second({P::Send("go\r\nand more\r\n"), P::Pause(5000)});
    client.Start(second.Port());
    QTRY_VERIFY(client.read.endsWith("more\r\n"));
    client.dialogue.FailSecure("the server sent more than its go-ahead");
    QCOMPARE(client.ends.size(), 2);
    QCOMPARE(client.ends[1].kind, TDialogueEnd::TKind::SecureFailed);
    QCOMPARE(client.ends[1].reason, QByteArray("the server sent more than its go-ahead"));
    QVERIFY(client.ends[1].box.isEmpty() && client.ends[1].logLine.isEmpty());
}

// A handshake the server never answers, from the first byte or after the go-ahead, fails when
// its limit runs out, as a failed TLS.
void TestClientDialogue::anUnansweredHandshakeFailsByItsLimit_data() {
    QTest::addColumn<bool>("implicit");
    QTest::newRow("TLS from the first byte") << true;
    QTest::newRow("after the go-ahead") << false;
}

void TestClientDialogue::anUnansweredHandshakeFailsByItsLimit() {
    QFETCH(bool, implicit);
    TScriptedServer peer(implicit ? QList<P::Step>{P::Pause(5000)}
                                  : QList<P::Step>{P::Send("go\r\n"), P::Pause(5000)});
    TLineClient client(TReplyLimits::AtMost(1000));
    client.onLine = [&](const QByteArray&) {
        client.dialogue.StopWaiting();
        client.dialogue.StartTls(60000);
    };
    client.Start(peer.Port(), implicit);
    QTRY_COMPARE_WITH_TIMEOUT(client.ends.size(), 1, 5000);
    QCOMPARE(client.ends[0].kind, TDialogueEnd::TKind::SecureFailed);
    QCOMPARE(client.ends[0].reason,
             QByteArray("the server did not complete the secure connection within 1 seconds"));
    QCOMPARE(client.secured, 0);
    // The plain connection was announced; the one made with TLS from the first byte never was.
    QCOMPARE(client.connected, implicit ? 0 : 1);
}

// A handshake that fails on the server's clear text is a failed TLS, with the library's reason.
void TestClientDialogue::aFailedHandshakeIsAFailedTls() {
    TScriptedServer peer({P::Send("+OK clear text\r\n"), P::Pause(5000)});
    TLineClient client;
    client.Start(peer.Port(), true);
    QTRY_COMPARE_WITH_TIMEOUT(client.ends.size(), 1, 5000);
    QCOMPARE(client.ends[0].kind, TDialogueEnd::TKind::SecureFailed);
    QVERIFY(!client.ends[0].reason.isEmpty());
    QCOMPARE(client.connected + client.secured, 0);
    QVERIFY(client.read.isEmpty());
}

QTEST_GUILESS_MAIN(TestClientDialogue)
#include "tst_ClientDialogue.moc"
