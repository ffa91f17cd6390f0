#include <QtTest>

#include "mail/MailCheck.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/ScriptedServer.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// One constant for the settings, the expected PASS line and the search of the log, so the three
// cannot drift apart.
const QByteArray kPassword = "pw-secret";

// Sets the four values the menu command insists on; menuCommandChecks takes them away one at a
// time. The numeric address keeps name lookup out of the ordinary tests.
void EnableMail(TSettings& s) {
    s.POPDissabled = false;
    s.POPServer = "127.0.0.1";
    s.POPUser = "jd";
    s.POPPasswd = kPassword;
}

// A full successful session in nine steps. Server replies sit at the even indexes 0 to 8 and
// client commands at the odd ones; refusals and serverLeavingDuringTheNewMailDialog cut the list
// by index, so adding or moving a step here changes what they test.
QList<P::Step> Dialogue(const QByteArray& stat) {
    return {P::Send("+OK ready\r\n"),
            P::Expect("USER jd\r\n"),
            P::Send("+OK\r\n"),
            P::Expect("PASS " + kPassword + "\r\n"),
            P::Send("+OK\r\n"),
            P::Expect("STAT\r\n"),
            P::Send(stat),
            P::Expect("QUIT\r\n"),
            P::Send("+OK bye\r\n")};
}

// The server's replies cut into pieces of `pieceSize` bytes (0: each whole), a moment apart.
QList<P::Step> InPieces(const QList<P::Step>& script, int pieceSize) {
    QList<P::Step> cut;
    for (const P::Step& step : script) {
        if (step.kind != P::Step::Kind::Send || pieceSize == 0) {
            cut << step;
            continue;
        }
        for (qsizetype at = 0; at < step.bytes.size(); at += pieceSize) {
            if (at > 0) cut << P::Pause(20);
            cut << P::Send(step.bytes.mid(at, pieceSize));
        }
    }
    return cut;
}

// A line of `length` bytes in all, its CR LF included.
QByteArray LineOf(qsizetype length) { return "+OK " + QByteArray(length - 6, 'x') + "\r\n"; }

// The program core on a fake desktop with mail notify on, its POP3 port pointing at the peer;
// its replies awaited within `replyLimits`.
struct TMailFixture : TCoreFixture {
    explicit TMailFixture(TScriptedServer& peer, TReplyLimits replyLimits = {}) {
        Start({0, 0, peer.Port(), 0}, replyLimits);
        EnableMail(state->Settings);
    }
    void CheckFromMenu() {
        core->Guarded([this] { core->CheckMail1Click(); });
    }
    void ToggleNotifyFromMenu() {
        core->Guarded([this] { core->MailNotifyEnabled1Click(); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, 10000); }
    QString ToolTip() const { return desktop.trayToolTip; }
};

}  // namespace

class TestMailCheck : public QObject {
    Q_OBJECT
  private slots:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void newMailThenUnchangedThenChanged();
    void emptyMailboxIsNoNewMail();
    void refusals_data();
    void refusals();
    void unresolvableServer();
    void replyInPiecesIsOneReply_data();
    void replyInPiecesIsOneReply();
    void overlongReplyLineEndsTheCheck_data();
    void overlongReplyLineEndsTheCheck();
    void silentServerEndsByTheLimit();
    void replyInTimeCountsAfterAStall();
    void serverClosingMidwayEndsTheCheck();
    void resetEndsSilently();
    void menuCommandChecks_data();
    void menuCommandChecks();
    void menuLockedDuringAManualCheck();
    void scheduleCountsTicks();
    void ticksDuringTheNewMailDialogAreNotCounted();
    void notifyItemToggles();
    void notifyItemRefusesWithoutValues();
    void newMailActionsFollowTheSettings();
    void serverLeavingDuringTheNewMailDialog_data();
    void serverLeavingDuringTheNewMailDialog();
    void serverLeavingDuringTheGreetingRefusal_data();
    void serverLeavingDuringTheGreetingRefusal();
};

void TestMailCheck::newMailThenUnchangedThenChanged() {
    TScriptedServer peer(Dialogue("+OK 2 3120\r\n"));
    TMailFixture f(peer);
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
    QCOMPARE(f.state->Settings.MLChecked, QByteArray("12/3/96 4:05:00 PM"));
    QVERIFY(f.desktop.newMailIconShown);
    QTRY_VERIFY(peer.ClientClosed());
    QVERIFY(f.desktop.checkItemsEnabled);
    QVERIFY(f.desktop.checkItemsEnabled);

    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("No new mail (2)"));
    QVERIFY(!f.desktop.newMailIconShown);

    TScriptedServer bigger(Dialogue("+OK 2 3300\r\n"));
    f.core->POP3Socket().SetPort(QString::number(bigger.Port()));
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(!f.core->Log().Text().contains(kPassword));
}

void TestMailCheck::emptyMailboxIsNoNewMail() {
    TScriptedServer peer(Dialogue("+OK 0 0\r\n"));
    TMailFixture f(peer);
    f.state->LastMessageCount = 5;
    f.state->LastMailboxSize = 500;
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("No new mail (0)"));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{0});
    QCOMPARE(f.state->LastMailboxSize, 0);
}

void TestMailCheck::refusals_data() {
    // The stage is the number of client commands sent before the refusal: 0 for the greeting, 3
    // for STAT. Refused credentials turn interval checking off, while a refused greeting or STAT
    // leaves it on.
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("logLine");
    QTest::addColumn<bool>("intervalOff");
    QTest::newRow("greeting") << 0 << QStringLiteral("POP Server reported error on connect.")
                              << QByteArray("POP Error on connect\r\n") << false;
    QTest::newRow("USER") << 1
                          << QStringLiteral("User not known to system. Dissabling interval notify.")
                          << QByteArray() << true;
    QTest::newRow("PASS") << 2
                          << QStringLiteral(
                                 "Server reported error on password.\r\nDissabling "
                                 "interval notify. Error message: -ERR invalid password\r\n")
                          << QByteArray() << true;
    QTest::newRow("STAT") << 3
                          << QStringLiteral(
                                 "Server reported error on STAT request: "
                                 "-ERR invalid password\r\n")
                          << QByteArray() << false;
}

void TestMailCheck::refusals() {
    QFETCH(int, stage);
    QFETCH(QString, box);
    QFETCH(QByteArray, logLine);
    QFETCH(bool, intervalOff);
    QList<P::Step> script = Dialogue("+OK 1 1\r\n").mid(0, 2 * stage + 1);
    script.back() = P::Send("-ERR invalid password\r\n");
    TScriptedServer peer(script);
    TMailFixture f(peer);
    f.state->Settings.POPIntChecking = true;
    f.MailNotifyOn();
    f.core->Timer().start();
    QString tipWhileBoxOpen;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) { tipWhileBoxOpen = f.ToolTip(); });
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    QCOMPARE(f.core->Log().Text(), logLine);
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    // The greeting's box comes before the end of the check, the others after it.
    QCOMPARE(tipWhileBoxOpen == QStringLiteral("Idle"), stage != 0);
    QCOMPARE(!f.state->Settings.POPIntChecking, intervalOff);
    QCOMPARE(!f.core->Timer().isActive(), intervalOff);
    QCOMPARE(!f.desktop.mailNotifyChecked, intervalOff);
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{0});
    QVERIFY(!peer.Received().contains("QUIT"));
}

void TestMailCheck::unresolvableServer() {
    TScriptedServer peer({});
    TMailFixture f(peer);
    f.state->Settings.POPServer = "nowhere.invalid";
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("POP Socket error: Host not found")));
    // The socket the check was to use, even though its server's name was never found.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^POP Error: \"Host not found\": 11001 :\" on socket: [0-9]+\r\n$"))
                 .match(QString::fromLatin1(f.core->Log().Text()))
                 .hasMatch(),
             f.core->Log().Text().constData());
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.desktop.checkItemsEnabled);
    // The next check can start.
    f.state->Settings.POPServer = "127.0.0.1";
    f.CheckFromMenu();
    QVERIFY(f.state->MailCheckInProgress);
}

// However a reply is cut on its way, the next command waits for its line end: the same check
// as with each reply in one packet.
void TestMailCheck::replyInPiecesIsOneReply_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<int>("pieceSize");
    const QByteArray ready = "+OK ready\r\n";
    QTest::newRow("one packet") << ready << 0;
    QTest::newRow("every byte apart") << ready << 1;
    // Some of them apart between CR and LF.
    QTest::newRow("pieces of 4 bytes") << ready << 4;
    QTest::newRow("pieces of 7 bytes") << ready << 7;
    // More than one read takes, and the longest line taken.
    QTest::newRow("greeting of 64 KiB") << LineOf(64 * 1024) << 0;
}

void TestMailCheck::replyInPiecesIsOneReply() {
    QFETCH(QByteArray, greeting);
    QFETCH(int, pieceSize);
    QList<P::Step> script = Dialogue("+OK 2 3120\r\n");
    script.front() = P::Send(greeting);
    TScriptedServer peer(InPieces(script, pieceSize));
    TMailFixture f(peer);
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_COMPARE(peer.Received(), "USER jd\r\nPASS " + kPassword + "\r\nSTAT\r\nQUIT\r\n");
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
    QCOMPARE(f.state->LastMailboxSize, 3120);
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.core->Log().Text(), QByteArray());
}

// A reply line beyond 64 KiB is no reply: the check ends as on a failed connection, before the
// next command, and interval checking stays on.
void TestMailCheck::overlongReplyLineEndsTheCheck_data() {
    QTest::addColumn<QList<P::Step>>("script");
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("said");
    const QByteArray endless = "+OK " + QByteArray(1024 * 1024, 'x');
    QTest::newRow("1 MB greeting without a line end")
        << QList<P::Step>{P::Send(endless)} << QByteArray("0") << QByteArray();
    QTest::newRow("greeting of 64 KiB and one")
        << QList<P::Step>{P::Send(LineOf(64 * 1024 + 1))} << QByteArray("0") << QByteArray();
    QTest::newRow("answer to USER of 64 KiB and one")
        << QList<P::Step>{P::Send("+OK\r\n"), P::Expect("USER jd\r\n"),
                          P::Send(LineOf(64 * 1024 + 1))}
        << QByteArray("0") << QByteArray("USER jd\r\n");
    QTest::newRow("STLS: 1 MB greeting without a line end")
        << QList<P::Step>{P::Send(endless)} << QByteArray("2") << QByteArray();
}

void TestMailCheck::overlongReplyLineEndsTheCheck() {
    QFETCH(QList<P::Step>, script);
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, said);
    TScriptedServer peer(script);
    TMailFixture f(peer);
    f.state->Settings.POPSecurity = security;
    f.state->Settings.POPIntChecking = true;
    f.MailNotifyOn();
    f.core->Timer().start();
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("POP Socket error: Message too long")));
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^POP Error: \"Message too long\": 10040 :\" on socket: [0-9]+\r\n$"))
            .match(QString::fromLatin1(f.core->Log().Text()))
            .hasMatch(),
        f.core->Log().Text().constData());
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.desktop.checkItemsEnabled);
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.core->Timer().isActive());
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{0});
    QTRY_VERIFY(peer.ClientClosed());
    QCOMPARE(peer.Received(), said);
}

void TestMailCheck::replyInTimeCountsAfterAStall() {
    TScriptedServer peer({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Send("+OK\r\n"),
                        P::Expect("PASS " + kPassword + "\r\n"), P::Send("+OK\r\n"),
                        P::Expect("STAT\r\n"), P::Send("+OK 0 0\r\n"), P::Expect("QUIT\r\n")});
    TMailFixture f(peer, TReplyLimits::AtMost(200));
    f.CheckFromMenu();
    QTRY_VERIFY(peer.Received().contains("USER"));
    // The program is busy past the limit while the answer to USER arrives; when it gets back
    // both are due. The server answered in time, so the check goes on.
    QThread::msleep(400);
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("No new mail (0)"));
    QVERIFY(!f.core->Log().Text().contains("no answer"));
}

void TestMailCheck::silentServerEndsByTheLimit() {
    TScriptedServer peer({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n")});
    TMailFixture f(peer, TReplyLimits::AtMost(300));
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.core->Log().Text().contains("no answer"));
    QVERIFY(f.desktop.checkItemsEnabled);
}

void TestMailCheck::serverClosingMidwayEndsTheCheck() {
    TScriptedServer peer({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Close()});
    TMailFixture f(peer);
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.core->Log().Text().contains("closed the connection"));
    QVERIFY(f.boxes.Boxes().empty());
}

void TestMailCheck::resetEndsSilently() {
    TScriptedServer peer({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Reset()});
    TMailFixture f(peer);
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.core->Log().Text(), QByteArray());
}

void TestMailCheck::menuCommandChecks_data() {
    QTest::addColumn<QByteArray>("missing");
    QTest::addColumn<QString>("box");
    QTest::newRow("disabled") << QByteArray("dissabled")
                              << QStringLiteral("POP Mail Notify is dissabled. Enable it first.");
    QTest::newRow("server") << QByteArray("server")
                            << QStringLiteral("You must specify a POP server to use");
    QTest::newRow("user") << QByteArray("user")
                          << QStringLiteral("You must specify a POP user name");
    QTest::newRow("password") << QByteArray("password")
                              << QStringLiteral("You must specify a POP password");
}

void TestMailCheck::menuCommandChecks() {
    QFETCH(QByteArray, missing);
    QFETCH(QString, box);
    TScriptedServer peer({});
    TMailFixture f(peer);
    TSettings& s = f.state->Settings;
    if (missing == "dissabled") s.POPDissabled = true;
    if (missing == "server") s.POPServer.clear();
    if (missing == "user") s.POPUser.clear();
    if (missing == "password") s.POPPasswd.clear();
    f.CheckFromMenu();
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    QVERIFY(!f.state->MailCheckInProgress);
    QTest::qWait(50);
    QCOMPARE(peer.Connections(), 0);
}

void TestMailCheck::menuLockedDuringAManualCheck() {
    TScriptedServer peer({P::Pause(300), P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"),
                          P::Send("-ERR no\r\n")});
    TMailFixture f(peer);
    f.CheckFromMenu();
    QVERIFY(!f.desktop.checkItemsEnabled);
    QVERIFY(!f.desktop.checkItemsEnabled);
    f.WaitForEnd();
    QVERIFY(f.desktop.checkItemsEnabled);
    QVERIFY(f.desktop.checkItemsEnabled);
}

void TestMailCheck::scheduleCountsTicks() {
    TScriptedServer peer(Dialogue("+OK 1 1\r\n"));
    TMailFixture f(peer);
    f.state->Settings.POPInterval = 5;
    for (int round = 1; round <= 2; ++round) {
        for (int tick = 1; tick < 5; ++tick) f.core->TimerTimer();
        QCOMPARE(peer.Connections(), round - 1);
        f.core->TimerTimer();
        QVERIFY(f.state->MailCheckInProgress);
        // A timer check leaves the menu items as they were.
        QVERIFY(f.desktop.checkItemsEnabled);
        f.core->TimerTimer();  // during the check: not counted
        f.WaitForEnd();
        QCOMPARE(peer.Connections(), round);
        QCOMPARE(f.state->MinutesSinceCheck, std::uint16_t{0});
    }
}

void TestMailCheck::ticksDuringTheNewMailDialogAreNotCounted() {
    TScriptedServer peer(Dialogue("+OK 3 300\r\n"));
    TMailFixture f(peer);
    f.state->Settings.POPNDialog = true;
    f.state->MinutesSinceCheck = 2;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) {
        for (int i = 0; i < 3; ++i) f.core->TimerTimer();
    });
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("You have new mail ! (3)")));
    QCOMPARE(f.state->MinutesSinceCheck, std::uint16_t{2});
    QTRY_VERIFY(peer.Received().endsWith("QUIT\r\n"));
}

void TestMailCheck::notifyItemToggles() {
    TScriptedServer peer({});
    TMailFixture f(peer);
    f.MailNotifyOn();
    f.state->Settings.POPIntChecking = true;
    f.ToggleNotifyFromMenu();
    QVERIFY(!f.desktop.mailNotifyChecked);
    QVERIFY(!f.state->Settings.POPIntChecking);
    QVERIFY(!f.core->Timer().isActive());
    f.ToggleNotifyFromMenu();
    QVERIFY(f.desktop.mailNotifyChecked);
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.core->Timer().isActive());
    QTest::qWait(50);
    QCOMPARE(peer.Connections(), 0);
    QVERIFY(f.boxes.Boxes().empty());
}

void TestMailCheck::notifyItemRefusesWithoutValues() {
    TScriptedServer peer({});
    TMailFixture f(peer);
    f.state->Settings.POPUser.clear();
    f.MailNotifyOn();
    f.state->Settings.POPIntChecking = true;
    f.ToggleNotifyFromMenu();
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("You must first give Server/User/Password information")));
    QVERIFY(!f.desktop.mailNotifyChecked);
    QVERIFY(f.state->Settings.POPIntChecking);  // the setting keeps its value
    f.state->Settings.POPDissabled = true;
    f.boxes.Clear();
    f.ToggleNotifyFromMenu();
    QCOMPARE(f.boxes.Texts(),
             QStringList(QStringLiteral("You must first enable POP Mail notify.")));
}

void TestMailCheck::newMailActionsFollowTheSettings() {
    TScriptedServer peer(Dialogue("+OK 1 1\r\n"));
    TMailFixture f(peer);
    TSettings& s = f.state->Settings;
    s.POPTrayIcon = false;
    s.POPSound = true;
    s.POPSoundPath = "/no/such/sound.wav";
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY(f.sound.played.empty());
    QVERIFY(!f.desktop.newMailIconShown);
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (1)"));
}

void TestMailCheck::serverLeavingDuringTheNewMailDialog_data() {
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("interval");
    QTest::newRow("close") << false << false;
    QTest::newRow("reset") << true << false;
    QTest::newRow("close, interval checking on") << false << true;
    QTest::newRow("reset, interval checking on") << true << true;
}

void TestMailCheck::serverLeavingDuringTheNewMailDialog() {
    QFETCH(bool, reset);
    QFETCH(bool, interval);
    QList<P::Step> script = Dialogue("+OK 2 3120\r\n").mid(0, 7);
    script << (reset ? P::Reset() : P::Close());
    TScriptedServer peer(script);
    TMailFixture f(peer);
    f.state->Settings.POPNDialog = true;
    f.state->Settings.POPInterval = 5;
    if (interval) {
        f.state->Settings.POPIntChecking = true;
        f.MailNotifyOn();
        f.core->Timer().start();
    }
    bool inProgressDuringDialog = false;
    f.boxes.KeepOpenFor(300);
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) {
        // The server leaves while the dialog is open; ticks then reach the interval.
        QTRY_VERIFY(peer.Finished());
        QTest::qWait(100);
        for (int i = 0; i < 5; ++i) f.core->TimerTimer();
        inProgressDuringDialog = f.state->MailCheckInProgress;
    });
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY(inProgressDuringDialog);
    // The news stands, nothing went out on the gone connection, and no box or line says more.
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("You have new mail ! (2)")));
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
    QCOMPARE(f.state->LastMailboxSize, 3120);
    QCOMPARE(f.state->Settings.MLChecked, QByteArray("12/3/96 4:05:00 PM"));
    QCOMPARE(f.core->Log().Text(), QByteArray());
    QVERIFY(!peer.Received().contains("QUIT"));
    // No second check started, and the ticks during the dialog were not counted.
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 1);
    QCOMPARE(f.state->MinutesSinceCheck, std::uint16_t{0});
    QVERIFY(!f.state->MailCheckInProgress);
    QCOMPARE(f.boxes.Texts().size(), 1);
}

void TestMailCheck::serverLeavingDuringTheGreetingRefusal_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("close") << false;
    QTest::newRow("reset") << true;
}

void TestMailCheck::serverLeavingDuringTheGreetingRefusal() {
    QFETCH(bool, reset);
    // The server leaves once the refusal has been read and its box is open.
    TScriptedServer peer(
        {P::Send("-ERR busy\r\n"), P::Pause(100), reset ? P::Reset() : P::Close()});
    TMailFixture f(peer);
    f.boxes.KeepOpenFor(300);
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) { QTRY_VERIFY(peer.Finished()); });
    f.CheckFromMenu();
    f.WaitForEnd();
    QTest::qWait(100);
    // One check, ended once, by the refusal alone.
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("POP Server reported error on connect.")));
    QCOMPARE(f.core->Log().Text(), QByteArray("POP Error on connect\r\n"));
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QCOMPARE(f.desktop.checkItemsUnlocks, 1);
}

// Sockets, timers and the waiting macros need an application object and its event loop, so the
// appless variant will not do here.
QTEST_MAIN(TestMailCheck)
#include "tst_MailCheck.moc"
