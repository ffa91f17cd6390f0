// The IMAP IDLE connection through the program core against scripted servers on loopback: one
// for the checks, one for the connection kept waiting for news.

#include <QTcpServer>
#include <QtTest>

#include "mail/ImapIdle.h"
#include "platform/Sockets.h"
#include "shell/SetupApply.h"
#include "support/CoreFixture.h"
#include "support/ScriptedServer.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kPassword = "pw-secret";
using Script = QList<P::Step>;

// A check with IDLE among the capabilities, finding 2 messages, UIDNEXT 31.
Script CheckDialogue(const QByteArray& capabilities = "IMAP4rev1 IDLE",
                     const QByteArray& figures = "MESSAGES 2 UIDNEXT 31") {
    return {P::Send("* OK [CAPABILITY " + capabilities + "] ready\r\n"),
            P::Expect("A1 LOGIN \"jd\" \"" + kPassword + "\"\r\n"),
            P::Send("A1 OK in\r\n"),
            P::Expect("A2 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
            P::Send("* STATUS INBOX (" + figures + ")\r\nA2 OK done\r\n"),
            P::Expect("A3 LOGOUT\r\n")};
}

// The IDLE connection up to the server's "+": the check's login, EXAMINE, STATUS, IDLE (A4).
Script UpToIdle() {
    return {P::Send("* OK [CAPABILITY IMAP4rev1 IDLE] ready\r\n"),
            P::Expect("A1 LOGIN \"jd\" \"" + kPassword + "\"\r\n"),
            P::Send("A1 OK in\r\n"),
            P::Expect("A2 EXAMINE INBOX\r\n"),
            P::Send("* 2 EXISTS\r\n* OK [UIDNEXT 31] next\r\nA2 OK [READ-ONLY] done\r\n"),
            P::Expect("A3 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
            P::Send("* STATUS INBOX (MESSAGES 2 UIDNEXT 31)\r\nA3 OK done\r\n"),
            P::Expect("A4 IDLE\r\n"),
            P::Send("+ idling\r\n")};
}

const QByteArray kStarted = "IMAP IDLE started for INBOX on 127.0.0.1.";

struct TIdleFixture : TCoreFixture {
    TIdleFixture(TScriptedServer& check, TScriptedServer& idle) {
        Start({0, 0, 0, 0, check.Port()});
        core->IMAPIdleSocket().SetPort(QString::number(idle.Port()));
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "127.0.0.1";
        s.POPUser = "jd";
        s.POPPasswd = kPassword;
        s.MailProtocol = "1";
        s.POPIntChecking = true;
        s.POPInterval = 1;
        MailNotifyOn();
        // Short enough that no test waits long for a renewal or a next try.
        core->ImapIdle().SetTimes(
            {.renewMs = 60 * 60 * 1000, .firstRetryMs = 100, .lastRetryMs = 400});
    }
    void CheckFromMenu() {
        core->Guarded([this] { core->CheckMail1Click(); });
    }
    void WaitForCheck() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, 20000); }
    void CheckThenIdle() {
        CheckFromMenu();
        WaitForCheck();
        QTRY_COMPARE_WITH_TIMEOUT(core->ImapIdle().Stage(), TIdleStage::Idling, 20000);
    }
    void Tick() {
        core->Guarded([this] { core->TimerTimer(); });
    }
    void UseCheckServer(TScriptedServer& check) {
        core->IMAPSocket().SetPort(QString::number(check.Port()));
    }
};

}  // namespace

class TestImapIdle : public QObject {
    Q_OBJECT
  private slots:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void existsTellsNewMailAtOnce();
    void expungeIsSilent();
    void renewal();
    void dropReconnectsWithDoubling();
    void cleanCloses_data();
    void cleanCloses();
    void noIdle_data();
    void noIdle();
    void delayTexts_data();
    void delayTexts();
};

// New mail while idling is told at once, through the checks' own logic; a later menu check, which
// still runs while the connection is up, does not tell it again.
void TestImapIdle::existsTellsNewMailAtOnce() {
    TScriptedServer check(CheckDialogue());
    TScriptedServer idle(UpToIdle() + Script{P::Pause(50), P::Send("* 3 EXISTS\r\n"),
                                             P::Expect("DONE\r\n"), P::Send("A4 OK done\r\n"),
                                             P::Expect("A5 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
                                             P::Send("* STATUS INBOX (MESSAGES 3 UIDNEXT 32)\r\n"
                                                     "A5 OK done\r\n"),
                                             P::Expect("A6 IDLE\r\n"), P::Send("+ idling\r\n")});
    TIdleFixture f(check, idle);
    f.state->Settings.POPNDialog = true;
    f.CheckThenIdle();
    QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("You have new mail ! (2)")});
    f.boxes.Clear();
    QTRY_VERIFY_WITH_TIMEOUT(idle.Finished(), 20000);
    QVERIFY2(idle.Failure().isEmpty(), qPrintable(idle.Failure()));
    QTRY_COMPARE(f.core->ImapIdle().Stage(), TIdleStage::Idling);
    QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("You have new mail ! (3)")});
    QCOMPARE(f.desktop.trayToolTip, QStringLiteral("You have new mail ! (3)"));
    QVERIFY(f.desktop.newMailIconShown);
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{3});
    QCOMPARE(f.state->LastMailboxSize, 32);
    QCOMPARE(f.LogLines(), QByteArrayList{kStarted});

    // The minute timer starts no check while the connection is up.
    for (int i = 0; i < 3; ++i) f.Tick();
    QVERIFY(!f.state->MailCheckInProgress);
    QCOMPARE(check.Connections(), 1);

    TScriptedServer later(CheckDialogue("IMAP4rev1 IDLE", "MESSAGES 3 UIDNEXT 32"));
    f.UseCheckServer(later);
    f.CheckFromMenu();
    f.WaitForCheck();
    QVERIFY2(later.Failure().isEmpty(), qPrintable(later.Failure()));
    QCOMPARE(later.Connections(), 1);
    QCOMPARE(f.desktop.trayToolTip, QStringLiteral("No new mail (3)"));
    QCOMPARE(f.boxes.Texts().size(), 1);
    QCOMPARE(f.core->ImapIdle().Stage(), TIdleStage::Idling);
    QCOMPARE(idle.Connections(), 1);
}

void TestImapIdle::expungeIsSilent() {
    TScriptedServer check(CheckDialogue());
    TScriptedServer idle(UpToIdle() + Script{P::Pause(50), P::Send("* 1 EXPUNGE\r\n")});
    TIdleFixture f(check, idle);
    f.CheckThenIdle();
    f.boxes.Clear();
    QTRY_VERIFY_WITH_TIMEOUT(idle.Finished(), 20000);
    QTRY_COMPARE(f.state->LastMessageCount, std::uint16_t{1});
    QCOMPARE(f.state->LastMailboxSize, 31);
    QCOMPARE(f.core->ImapIdle().Stage(), TIdleStage::Idling);
    QCOMPARE(f.desktop.trayToolTip, QStringLiteral("You have new mail ! (2)"));
    QTest::qWait(100);
    QVERIFY(f.boxes.Texts().isEmpty());
    QVERIFY2(!idle.Received().endsWith("DONE\r\n"), idle.Received().constData());

    // The next check reads the count the EXPUNGE left: nothing new.
    TScriptedServer later(CheckDialogue("IMAP4rev1 IDLE", "MESSAGES 1 UIDNEXT 31"));
    f.UseCheckServer(later);
    f.CheckFromMenu();
    f.WaitForCheck();
    QCOMPARE(f.desktop.trayToolTip, QStringLiteral("No new mail (1)"));
}

// Every renewal ends the IDLE and asks it again on the same connection.
void TestImapIdle::renewal() {
    TScriptedServer check(CheckDialogue());
    TScriptedServer idle(UpToIdle() + Script{P::Expect("DONE\r\n"), P::Send("A4 OK done\r\n"),
                                             P::Expect("A5 IDLE\r\n"), P::Send("+ idling\r\n"),
                                             P::Expect("DONE\r\n"), P::Send("A5 OK done\r\n"),
                                             P::Expect("A6 IDLE\r\n"), P::Send("+ idling\r\n")});
    TIdleFixture f(check, idle);
    f.core->ImapIdle().SetTimes({.renewMs = 200, .firstRetryMs = 100, .lastRetryMs = 400});
    f.CheckThenIdle();
    QTRY_VERIFY_WITH_TIMEOUT(idle.Finished(), 20000);
    QVERIFY2(idle.Failure().isEmpty(), qPrintable(idle.Failure()));
    QCOMPARE(idle.Connections(), 1);
    QCOMPARE(f.LogLines(), QByteArrayList{kStarted});
    QVERIFY(f.boxes.Texts().size() <= 1);
}

// A dropped connection is logged and tried again, 100 ms, then 200, then 400 at most (the
// program's 30 s to 15 min, shortened); no box is shown, and meanwhile the minute timer checks.
void TestImapIdle::dropReconnectsWithDoubling() {
    TScriptedServer check(CheckDialogue());
    TScriptedServer idle(UpToIdle() + Script{P::Pause(50), P::Close()});
    TIdleFixture f(check, idle);
    f.CheckThenIdle();
    f.boxes.Clear();
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 nobody = gone.serverPort();
    gone.close();
    QTRY_COMPARE_WITH_TIMEOUT(f.core->ImapIdle().Up(), false, 20000);
    f.core->IMAPIdleSocket().SetPort(QString::number(nobody));
    QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().size() >= 5, 20000);
    const QByteArrayList lines = f.LogLines();
    QCOMPARE(lines[0], kStarted);
    QVERIFY2(lines[1].startsWith("IMAP IDLE failed: IMAP server closed the connection") &&
                 lines[1].endsWith("; next try in 100 ms."),
             lines[1].constData());
    const QByteArray refused = "IMAP IDLE failed: IMAP Error: \"Connection refused\": 10061";
    for (const auto& [at, delay] : {std::pair{2, "200 ms."}, {3, "400 ms."}, {4, "400 ms."}}) {
        QVERIFY2(lines[at].startsWith(refused) && lines[at].endsWith(delay), lines[at].constData());
    }
    QVERIFY(f.boxes.Texts().isEmpty());
    for (const QByteArray& line : lines) QVERIFY(!line.contains(kPassword));

    // Down: the minute timer runs the schedule as for POP3.
    QTRY_VERIFY(!f.core->ImapIdle().Up());
    f.Tick();
    QVERIFY(f.state->MailCheckInProgress);
    f.WaitForCheck();
    QCOMPARE(check.Connections(), 2);
}

void TestImapIdle::cleanCloses_data() {
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QByteArray>("logLine");
    QTest::newRow("Exit") << QByteArray("exit") << QByteArray("IMAP IDLE ended: the program ends.");
    QTest::newRow("Mail Notify off")
        << QByteArray("notify") << QByteArray("IMAP IDLE ended: Mail Notify is off.");
    QTest::newRow("Setup OK, another server")
        << QByteArray("server") << QByteArray("IMAP IDLE ended: the mail settings changed.");
    QTest::newRow("Setup OK, POP3")
        << QByteArray("pop3") << QByteArray("IMAP IDLE ended: the mail settings changed.");
    QTest::newRow("session end") << QByteArray("session") << QByteArray("IMAP IDLE ended: the session ends.");
    QTest::newRow("Setup OK, nothing changed") << QByteArray("setup") << QByteArray();
}

void TestImapIdle::cleanCloses() {
    QFETCH(QByteArray, how);
    QFETCH(QByteArray, logLine);
    TScriptedServer check(CheckDialogue());
    TScriptedServer idle(UpToIdle() + Script{P::Expect("DONE\r\n"), P::Expect("A5 LOGOUT\r\n")});
    TIdleFixture f(check, idle);
    f.CheckThenIdle();
    TSettings boxes = f.state->Settings;
    if (how == "exit") {
        f.boxes.QueueAnswer(true);
        f.core->Guarded([&] { f.core->Exit1Click(); });
    } else if (how == "notify") {
        f.core->Guarded([&] { f.core->MailNotifyEnabled1Click(); });
    } else if (how == "session") {
        f.core->EndSession();
    } else {
        if (how == "server") boxes.POPServer = "localhost";
        // The protocol as the dialog's control will have set it.
        if (how == "pop3") boxes.MailProtocol = f.state->Settings.MailProtocol = "0";
        f.core->Guarded([&] { QVERIFY(ApplySetup(boxes, *f.state, *f.core)); });
        QVERIFY2(f.boxes.Texts().isEmpty(), qPrintable(f.boxes.Texts().join(u'|')));
    }
    if (logLine.isEmpty()) {
        QTest::qWait(300);
        QCOMPARE(f.core->ImapIdle().Stage(), TIdleStage::Idling);
        QCOMPARE(f.LogLines(), QByteArrayList{kStarted});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(idle.Finished(), 20000);
    QVERIFY2(idle.Failure().isEmpty(), qPrintable(idle.Failure()));
    QTRY_VERIFY(idle.ClientClosed());
    QCOMPARE(f.LogLines(), (QByteArrayList{kStarted, logLine}));
    // No next try follows a close.
    QTest::qWait(300);
    QCOMPARE(idle.Connections(), 1);
    QVERIFY(!f.core->ImapIdle().Active());
}

void TestImapIdle::noIdle_data() {
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<QByteArray>("idleSetting");
    QTest::addColumn<bool>("notify");
    QTest::newRow("not offered") << QByteArray("IMAP4rev1") << QByteArray("1") << true;
    QTest::newRow("IMAPIdle 0") << QByteArray("IMAP4rev1 IDLE") << QByteArray("0") << true;
    QTest::newRow("Mail Notify off") << QByteArray("IMAP4rev1 IDLE") << QByteArray("1") << false;
}

void TestImapIdle::noIdle() {
    QFETCH(QByteArray, capabilities);
    QFETCH(QByteArray, idleSetting);
    QFETCH(bool, notify);
    TScriptedServer check(CheckDialogue(capabilities));
    TScriptedServer idle(UpToIdle());
    TIdleFixture f(check, idle);
    f.state->Settings.IMAPIdle = idleSetting;
    f.state->MailNotifyEnabled = notify;
    f.CheckFromMenu();
    f.WaitForCheck();
    QVERIFY2(check.Failure().isEmpty(), qPrintable(check.Failure()));
    QCOMPARE(f.desktop.trayToolTip, QStringLiteral("You have new mail ! (2)"));
    QTest::qWait(200);
    QCOMPARE(idle.Connections(), 0);
    QVERIFY(!f.core->ImapIdle().Active());
    QVERIFY(f.LogLines().isEmpty());
}

void TestImapIdle::delayTexts_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("first try") << 30000 << QByteArray("30 seconds");
    QTest::newRow("doubled") << 120000 << QByteArray("2 minutes");
    QTest::newRow("one minute") << 60000 << QByteArray("1 minute");
    QTest::newRow("at most") << 900000 << QByteArray("15 minutes");
    QTest::newRow("one second") << 1000 << QByteArray("1 second");
    QTest::newRow("shortened") << 250 << QByteArray("250 ms");
}

void TestImapIdle::delayTexts() {
    QFETCH(int, ms);
    QFETCH(QByteArray, text);
    QCOMPARE(IdleDelayText(ms), text);
}

QTEST_MAIN(TestImapIdle)
#include "tst_ImapIdle.moc"
