#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>

#include "mail/MailSend.h"
#include "mail/SmtpStages.h"
#include "support/CoreFixture.h"
#include "support/FakeMailWindows.h"
#include "support/ScriptedServer.h"
#include "support/SendMailTexts.h"
#include "support/SmtpRefusalRows.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// The server's side of a whole send; data is what must follow DATA, before the end marker.
QList<P::Step> Dialogue(const QByteArray& data) {
    return {P::Send("220 ready\r\n"),        P::Expect("HELO tesslane.invalid\r\n"),
            P::Send("250 hello\r\n"),        P::Expect("MAIL FROM:<" + kSender + ">\r\n"),
            P::Send("250 sender ok\r\n"),    P::Expect("RCPT TO:<" + kRecipient + ">\r\n"),
            P::Send("250 recipient ok\r\n"), P::Expect("DATA\r\n"),
            P::Send("354 go ahead\r\n"),     P::Expect(data + "\r\n.\r\n"),
            P::Send("250 queued\r\n"),       P::Expect("QUIT\r\n")};
}

QByteArray Headers(const QByteArray& subject) {
    return "To: " + kRecipient + "\r\nFrom: " + kSender + "\r\nSubject: " + subject + "\r\n\r\n";
}

// A reply may arrive in more than one read, and each read shows its stage again: what the
// window showed is the texts without their repeats.
QStringList Shown(const QStringList& texts) {
    QStringList shown;
    for (const QString& t : texts)
        if (shown.isEmpty() || shown.back() != t) shown.append(t);
    return shown;
}
QList<int> Shown(const QList<int>& positions) {
    QList<int> shown;
    for (const int p : positions)
        if (shown.isEmpty() || shown.back() != p) shown.append(p);
    return shown;
}

// The program core on a fake desktop whose mail windows are fakes too, an SMTP server set and
// the SMTP port pointing at the peer.
struct TSendFixture : TCoreFixture {
    explicit TSendFixture(const TScriptedServer& peer, TReplyLimits replyLimits = {}) {
        Start({0, 0, 0, peer.Port()}, replyLimits);
        state->Settings.SMTPServer = "127.0.0.1";
        state->Settings.EMailAddress = kSender;
        desktop.mailEditor = &editor;
        desktop.mailProgress = &progress;
    }
    TMailSend& Send() { return core->MailSend(); }
    // What the send-mail window hands over when Send is pressed.
    void SendFromTheWindow(const QList<QByteArray>& lines = {"x"}) {
        core->Guarded([&] { Send().StartMailSend(kRecipient, "S", lines); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, 10000); }
    QByteArray Log() const { return core->Log().Text(); }
    // The windows as a send leaves them when it ends, whatever its outcome.
    void VerifyEndedOnce() const {
        QVERIFY(!state->MailSendInProgress);
        QCOMPARE(progress.shows, 1);
        QCOMPARE(progress.closes, 1);
        QVERIFY(!progress.shown);
        QCOMPARE(progress.Text(), QStringLiteral("Done"));
        QCOMPARE(progress.Position(), 0);
        QCOMPARE(editor.locks, 1);
        QVERIFY(editor.controlsEnabled);
    }

    TFakeMailEditor editor;
    TFakeMailProgress progress;
};

}  // namespace

class TestSmtpDialogue : public QObject {
    Q_OBJECT
  private slots:
    void workedExampleArrivesExactly();
    void refusals_data();
    void refusals();
    void eventsDuringTheRefusalBoxEndNothingTwice();
    void unresolvableServer();
    void resetByTheServer();
    void serverClosingMidway();
    void silentServerEndsByTheLimit();
    void aPartReplyReadAfterTheLimitStillEnds();
    void anotherSendAfterARefusal();
};

void TestSmtpDialogue::workedExampleArrivesExactly() {
    TScriptedServer peer(Dialogue(Headers("S") + "Hi\r\n..\r\n"));
    TSendFixture f(peer);
    f.SendFromTheWindow({"Hi", "."});
    QVERIFY(f.progress.shown);
    QCOMPARE(f.progress.texts, QStringList(QStringLiteral("Connecting to server...")));
    QVERIFY(!f.editor.controlsEnabled);
    QVERIFY(f.state->MailSendInProgress);
    f.WaitForEnd();
    // The send ends once QUIT is written; the peer reads it on a later turn of the event loop.
    QTRY_VERIFY2(peer.Finished() || !peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
    QCOMPARE(f.Log(), QByteArray("220 ready\r\n\r\n250 hello\r\n\r\n250 sender ok\r\n\r\n"
                                 "250 recipient ok\r\n\r\n354 go ahead\r\n\r\n250 queued\r\n\r\n"));
    // Each stage shows its step as its reply arrives, the bar one further each time.
    QCOMPARE(
        Shown(f.progress.texts),
        QStringList({QStringLiteral("Connecting to server..."),
                     QStringLiteral("Saying Hello to server"), QStringLiteral("Starting mail send"),
                     QStringLiteral("Sending recipient data"),
                     QStringLiteral("Starting data transfer"), QStringLiteral("Sending data"),
                     QStringLiteral("Closing connection"), QStringLiteral("Done")}));
    QCOMPARE(Shown(f.progress.positions), QList<int>({0, 1, 2, 3, 4, 5, 0}));
    f.VerifyEndedOnce();
    QCOMPARE(f.editor.closes, 1);
    QCOMPARE(f.Send().SMTPStage(), 0);
    QTRY_VERIFY(peer.ClientClosed());
    QVERIFY(peer.Received().endsWith("QUIT\r\n"));
    QCOMPARE(peer.Connections(), 1);

    // A send that has ended does not end again: no second box, the windows as they were.
    f.Send().EndMailSend(false);
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
    f.VerifyEndedOnce();
    QCOMPARE(f.editor.closes, 1);
}

void TestSmtpDialogue::refusals_data() { AddSmtpRefusalRows(); }

void TestSmtpDialogue::refusals() {
    QFETCH(int, stage);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(QString, progress);
    QList<P::Step> script = Dialogue(Headers("S") + "x\r\n").mid(0, 2 * stage + 1);
    script.back() = P::Send(reply);
    TScriptedServer peer(script);
    TSendFixture f(peer);
    QString progressAtBox;
    int barAtBox = -1;
    int stageAtBox = -1;
    bool lockedAtBox = false;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box& b) {
        if (b.text != box) return;
        progressAtBox = f.progress.Text();
        barAtBox = f.progress.Position();
        stageAtBox = f.Send().SMTPStage();
        lockedAtBox = !f.editor.controlsEnabled;
    });
    f.SendFromTheWindow();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList({box, kFailure}));
    QCOMPARE(progressAtBox, progress);
    QCOMPARE(barAtBox, stage);
    QCOMPARE(stageAtBox, stage);
    QVERIFY(lockedAtBox);
    QVERIFY(f.Log().endsWith(reply + "\r\n" + (stage == 0 ? "SMTP Error on connect\r\n" : "")));
    QVERIFY(!f.Log().contains("SMTP Error on connect") || stage == 0);
    QTRY_VERIFY(peer.ClientClosed());
    QVERIFY(!peer.Received().contains("QUIT"));
    f.VerifyEndedOnce();
    // The send-mail window stays, ready for another try.
    QCOMPARE(f.editor.closes, 0);
    QVERIFY(f.editor.shown);
}

void TestSmtpDialogue::eventsDuringTheRefusalBoxEndNothingTwice() {
    TScriptedServer peer({P::Send("421 closing\r\n"), P::Close()});
    TSendFixture f(peer);
    f.boxes.KeepOpenFor(300);
    f.SendFromTheWindow();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(),
             QStringList({QStringLiteral("SMTP Server reported error on connect."), kFailure}));
    QCOMPARE(f.Log(), QByteArray("421 closing\r\n\r\nSMTP Error on connect\r\n"));
    f.VerifyEndedOnce();
}

void TestSmtpDialogue::unresolvableServer() {
    TScriptedServer peer({});
    TSendFixture f(peer);
    f.state->Settings.SMTPServer = "nowhere.invalid";
    f.SendFromTheWindow();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(),
             QStringList({QStringLiteral("SMTP Socket error: Host not found"), kFailure}));
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^SMTP Error: \"Host not found\": 11001 :\" on socket: [0-9]+\r\n$"))
            .match(QString::fromLatin1(f.Log()))
            .hasMatch(),
        f.Log().constData());
    f.VerifyEndedOnce();
    QCOMPARE(peer.Connections(), 0);
}

void TestSmtpDialogue::resetByTheServer() {
    TScriptedServer peer(
        {P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n"), P::Reset()});
    TSendFixture f(peer);
    f.SendFromTheWindow();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList({QStringLiteral("Host reseted connection"), kFailure}));
    QCOMPARE(f.Log(), QByteArray("220 ready\r\n\r\n"));
    f.VerifyEndedOnce();
    QCOMPARE(f.editor.closes, 0);
}

void TestSmtpDialogue::serverClosingMidway() {
    TScriptedServer peer(
        {P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n"), P::Close()});
    TSendFixture f(peer);
    f.SendFromTheWindow();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(kFailure));
    QCOMPARE(f.Log(), QByteArray("220 ready\r\n\r\n"
                                 "SMTP server closed the connection during the send.\r\n"));
    f.VerifyEndedOnce();
    QCOMPARE(f.editor.closes, 0);
}

void TestSmtpDialogue::silentServerEndsByTheLimit() {
    TScriptedServer peer({P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n")});
    TSendFixture f(peer, TReplyLimits::AtMost(300));
    f.SendFromTheWindow();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(kFailure));
    QVERIFY(f.Log().startsWith("220 ready\r\n\r\nSMTP server gave no answer within "));
    QVERIFY(f.Log().endsWith(" seconds; send ended.\r\n"));
    f.VerifyEndedOnce();
    // The silent server is left, without QUIT.
    QTRY_VERIFY(peer.ClientClosed());
    QVERIFY(!peer.Received().contains("QUIT"));
}

void TestSmtpDialogue::aPartReplyReadAfterTheLimitStillEnds() {
    // A server on a plain descriptor, so its bytes are in the kernel the moment it writes them.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const TScriptedServer notDialled({});
    TSendFixture f(notDialled, TReplyLimits::AtMost(200));
    f.state->Settings.SMTPPort = QByteArray::number(ntohs(address.sin_port));
    f.SendFromTheWindow();
    int server = -1;
    QTRY_VERIFY(server >= 0 || (server = ::accept4(listener, nullptr, nullptr,
                                                   SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0);
    QVERIFY(::send(server, "220 ready\r\n", 11, 0) == 11);
    QByteArray heard;
    QTRY_VERIFY([&] {
        char buffer[256];
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n > 0) heard.append(buffer, n);
        return heard.endsWith("\r\n");
    }());
    // The start of the reply arrives in the pass of the event loop in which the limit runs out,
    // just before it: it is read, and the rest never comes, so the send ends by the limit.
    QTimer::singleShot(100, [server] { ::send(server, "250 hel", 7, 0); });
    QThread::msleep(400);
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(kFailure));
    QVERIFY(f.Log().contains("SMTP server gave no answer within "));
    f.VerifyEndedOnce();
    ::close(server);
    ::close(listener);
}

void TestSmtpDialogue::anotherSendAfterARefusal() {
    QList<P::Step> script = Dialogue(Headers("S") + "x\r\n");
    TScriptedServer refusing({P::Send("554 go away\r\n")});
    TScriptedServer accepting(script);
    TSendFixture f(refusing);
    f.SendFromTheWindow();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts().size(), 2);
    // The next try starts from the greeting again, with nothing left of the first; its port is
    // taken from the settings as it starts.
    f.state->Settings.SMTPPort = QByteArray::number(accepting.Port());
    f.SendFromTheWindow();
    f.WaitForEnd();
    QTRY_VERIFY2(accepting.Finished() || !accepting.Failure().isEmpty(),
                 qPrintable(accepting.Failure()));
    QVERIFY2(accepting.Failure().isEmpty(), qPrintable(accepting.Failure()));
    QCOMPARE(f.boxes.Texts().mid(2), QStringList(kSuccess));
    QCOMPARE(f.editor.locks, 2);
    QCOMPARE(f.progress.closes, 2);
    QCOMPARE(f.editor.closes, 1);
}

QTEST_MAIN(TestSmtpDialogue)
#include "tst_SmtpDialogue.moc"
