// The IMAP check through the program core against a scripted server on loopback: the same
// tooltips, counts, boxes and log lines as the POP3 check, in IMAP's words on the wire.

#include <QtTest>

#include "mail/ImapCheck.h"
#include "platform/Sockets.h"
#include "support/CoreFixture.h"
#include "support/ScriptedServer.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kPassword = "pw-secret";
const QByteArray kLogin = "A2 LOGIN \"jd\" \"" + kPassword + "\"\r\n";

using Script = QList<P::Step>;

// Greeting without capabilities, CAPABILITY, LOGIN, STATUS with `status` (the untagged data and
// the completion), LOGOUT.
Script Dialogue(const QByteArray& status) {
    return {P::Send("* OK IMAP ready\r\n"),
            P::Expect("A1 CAPABILITY\r\n"),
            P::Send("* CAPABILITY IMAP4rev1 IDLE\r\nA1 OK done\r\n"),
            P::Expect(kLogin),
            P::Send("A2 OK logged in\r\n"),
            P::Expect("A3 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
            P::Send(status),
            P::Expect("A4 LOGOUT\r\n"),
            P::Send("* BYE\r\nA4 OK bye\r\n")};
}

Script InPieces(const Script& script, int pieceSize) {
    Script cut;
    for (const P::Step& step : script) {
        if (step.kind != P::Step::Kind::Send || pieceSize == 0) {
            cut << step;
            continue;
        }
        for (qsizetype at = 0; at < step.bytes.size(); at += pieceSize) {
            if (at > 0) cut << P::Pause(5);
            cut << P::Send(step.bytes.mid(at, pieceSize));
        }
    }
    return cut;
}

struct TImapFixture : TCoreFixture {
    explicit TImapFixture(TScriptedServer& peer, TReplyLimits replyLimits = {}) {
        Start({0, 0, 0, 0, peer.Port()}, replyLimits);
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "127.0.0.1";
        s.POPUser = "jd";
        s.POPPasswd = kPassword;
        s.MailProtocol = "1";
    }
    void CheckFromMenu() {
        core->Guarded([this] { core->CheckMail1Click(); });
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, 20000); }
    QString ToolTip() const { return desktop.trayToolTip; }
};

}  // namespace

class TestImapCheck : public QObject {
    Q_OBJECT
  private slots:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void countsAndNewMail_data();
    void countsAndNewMail();
    void uidNextTellsNewMailAtTheSameCount();
    void refusals_data();
    void refusals();
    void noPasswordInClearWhenLoginIsDisabled();
    void startTlsRefused_data();
    void startTlsRefused();
    void overlongLineEndsTheCheck();
    void silentServerEndsByTheLimit();
    void popStaysTheDefault();
};

void TestImapCheck::countsAndNewMail_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("folder");
    const QByteArray status = "* STATUS INBOX (MESSAGES 2 UIDNEXT 31)\r\nA3 OK done\r\n";
    QTest::newRow("whole replies") << Dialogue(status) << QByteArray("INBOX");
    QTest::newRow("split at every byte") << InPieces(Dialogue(status), 1) << QByteArray("INBOX");
    QTest::newRow("mailbox as a literal")
        << Dialogue("* STATUS {5}\r\nINBOX (MESSAGES 2 UIDNEXT 31)\r\nA3 OK done\r\n")
        << QByteArray("INBOX");
    QTest::newRow("mailbox as a literal, split at every byte")
        << InPieces(Dialogue("* STATUS {5}\r\nINBOX (MESSAGES 2 UIDNEXT 31)\r\nA3 OK done\r\n"), 1)
        << QByteArray("INBOX");
    QTest::newRow("capabilities in the greeting")
        << Script{P::Send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
                  P::Expect("A1 LOGIN \"jd\" \"" + kPassword + "\"\r\n"),
                  P::Send("A1 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n"),
                  P::Expect("A2 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
                  P::Send("* STATUS INBOX (MESSAGES 2 UIDNEXT 31)\r\nA2 OK done\r\n"),
                  P::Expect("A3 LOGOUT\r\n")}
        << QByteArray("INBOX");
    QTest::newRow("PREAUTH skips the login")
        << Script{P::Send("* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n"),
                  P::Expect("A1 STATUS INBOX (MESSAGES UIDNEXT)\r\n"),
                  P::Send("* STATUS INBOX (MESSAGES 2 UIDNEXT 31)\r\nA1 OK done\r\n"),
                  P::Expect("A2 LOGOUT\r\n")}
        << QByteArray("INBOX");
    QTest::newRow("folder with a blank and non-ASCII, quoted and encoded")
        << Script{P::Send("* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n"),
                  P::Expect("A1 STATUS \"Caf&AOk- Mail\" (MESSAGES UIDNEXT)\r\n"),
                  P::Send("* STATUS \"Caf&AOk- Mail\" (MESSAGES 2 UIDNEXT 31)\r\nA1 OK done\r\n"),
                  P::Expect("A2 LOGOUT\r\n")}
        << QByteArray("Caf\xc3\xa9 Mail");
}

void TestImapCheck::countsAndNewMail() {
    QFETCH(Script, script);
    QFETCH(QByteArray, folder);
    TScriptedServer peer(script);
    TImapFixture f(peer);
    f.state->Settings.IMAPFolder = folder;
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{2});
    QCOMPARE(f.state->LastMailboxSize, 31);
    QCOMPARE(f.state->Settings.MLChecked, QByteArray("12/3/96 4:05:00 PM"));
    QVERIFY(f.desktop.newMailIconShown);
    QVERIFY(f.desktop.checkItemsEnabled);
    QVERIFY(f.boxes.Texts().isEmpty());
    QVERIFY(!f.core->Log().Text().contains(kPassword));
}

void TestImapCheck::uidNextTellsNewMailAtTheSameCount() {
    TScriptedServer peer(Dialogue("* STATUS INBOX (MESSAGES 2 UIDNEXT 31)\r\nA3 OK done\r\n"));
    TImapFixture f(peer);
    f.state->LastMessageCount = 2;
    f.state->LastMailboxSize = 31;
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.ToolTip(), QStringLiteral("No new mail (2)"));
    QVERIFY(!f.desktop.newMailIconShown);

    // One message deleted, one arrived: the same count, a later UIDNEXT.
    TScriptedServer later(Dialogue("* STATUS INBOX (MESSAGES 2 UIDNEXT 32)\r\nA3 OK done\r\n"));
    f.core->IMAPSocket().SetPort(QString::number(later.Port()));
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(later.Failure().isEmpty(), qPrintable(later.Failure()));
    QCOMPARE(f.ToolTip(), QStringLiteral("You have new mail ! (2)"));
    QCOMPARE(f.state->LastMailboxSize, 32);
}

void TestImapCheck::refusals_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("logLine");
    QTest::addColumn<bool>("intervalOff");
    const Script dialogue = Dialogue({});
    QTest::newRow("greeting BYE") << Script{P::Send("* BYE too busy\r\n")}
                                  << QStringLiteral("POP Server reported error on connect.")
                                  << QByteArray("POP Error on connect\r\n") << false;
    QTest::newRow("LOGIN refused")
        << (dialogue.mid(0, 4) << P::Send("A2 NO [AUTHENTICATIONFAILED] invalid\r\n"))
        << QStringLiteral(
               "Server reported error on password.\r\nDissabling interval notify. "
               "Error message: A2 NO [AUTHENTICATIONFAILED] invalid\r\n")
        << QByteArray() << true;
    QTest::newRow("STATUS refused")
        << (dialogue.mid(0, 6) << P::Send("A3 NO no such folder\r\n"))
        << QStringLiteral("Server reported error on STAT request: A3 NO no such folder\r\n")
        << QByteArray() << false;
}

void TestImapCheck::refusals() {
    QFETCH(Script, script);
    QFETCH(QString, box);
    QFETCH(QByteArray, logLine);
    QFETCH(bool, intervalOff);
    TScriptedServer peer(script);
    TImapFixture f(peer);
    f.state->Settings.POPIntChecking = true;
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    QCOMPARE(f.core->Log().Text(), logLine);
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QCOMPARE(!f.state->Settings.POPIntChecking, intervalOff);
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{0});
    QVERIFY(!peer.Received().contains("LOGOUT"));
}

void TestImapCheck::noPasswordInClearWhenLoginIsDisabled() {
    TScriptedServer peer({P::Send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] hi\r\n")});
    TImapFixture f(peer);
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY(!peer.Received().contains(kPassword));
    QVERIFY(!peer.Received().contains(QByteArray(kPassword).toBase64()));
    QCOMPARE(f.boxes.Texts().size(), 1);
    QVERIFY(
        f.boxes.Texts().front().startsWith(QStringLiteral("Server reported error on password.")));
}

// A plain server that will not secure the connection: its answer is said and nothing follows,
// neither the login nor the password.
void TestImapCheck::startTlsRefused_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("box");
    const Script asked{P::Send("* OK ready\r\n"), P::Expect("A1 STARTTLS\r\n")};
    QTest::newRow("NO") << (asked + Script{P::Send("A1 NO not here\r\n")})
                        << QStringLiteral("The IMAP server refused STARTTLS: A1 NO not here");
    QTest::newRow("BAD in two pieces")
        << (asked + Script{P::Send("A1 BAD unk"), P::Pause(100), P::Send("nown\r\n")})
        << QStringLiteral("The IMAP server refused STARTTLS: A1 BAD unknown");
    QTest::newRow("more after the go-ahead")
        << (asked + Script{P::Send("A1 OK begin\r\n* OK [CAPABILITY IMAP4rev1] hi\r\n")})
        << QStringLiteral(
               "Secure connection to the IMAP server failed: the server sent more than its reply "
               "before TLS");
    // Sent before STARTTLS is asked: it would pass for the go-ahead.
    QTest::newRow("a go-ahead ahead of the question")
        << Script{P::Send("* OK ready\r\nA1 OK begin\r\n")}
        << QStringLiteral(
               "Secure connection to the IMAP server failed: the server sent more than its reply "
               "before TLS");
    QTest::newRow("PREAUTH in clear")
        << Script{P::Send("* PREAUTH hi\r\n")}
        << QStringLiteral(
               "Secure connection to the IMAP server failed: the server logged in "
               "before TLS");
}

void TestImapCheck::startTlsRefused() {
    QFETCH(Script, script);
    QFETCH(QString, box);
    TScriptedServer peer(script);
    TImapFixture f(peer);
    f.state->Settings.POPSecurity = "2";
    f.state->Settings.POPIntChecking = true;
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    QVERIFY2(f.core->Log().Text().contains(box.toLocal8Bit()), f.core->Log().Text().constData());
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
    QVERIFY(f.state->Settings.POPIntChecking);
    QTest::qWait(100);
    QVERIFY(!peer.Received().contains("LOGIN"));
    QVERIFY(!peer.Received().contains(kPassword));
}

void TestImapCheck::overlongLineEndsTheCheck() {
    TScriptedServer peer({P::Send("* OK " + QByteArray(70 * 1024, 'x') + "\r\n")});
    TImapFixture f(peer);
    f.CheckFromMenu();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts().size(), 1);
    QVERIFY2(f.boxes.Texts().front().startsWith(QStringLiteral("IMAP Socket error: ")),
             qPrintable(f.boxes.Texts().front()));
    QCOMPARE(f.state->LastMessageCount, std::uint16_t{0});
}

// A server that stops answering after the login: the STATUS stage's limit (shortened here) ends
// the check with a log line and no box.
void TestImapCheck::silentServerEndsByTheLimit() {
    TScriptedServer peer(Dialogue({}).mid(0, 6));
    TImapFixture f(peer, TReplyLimits::AtMost(300));
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY(f.boxes.Texts().isEmpty());
    const QByteArrayList lines = f.LogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().startsWith("IMAP server gave no answer within"),
             lines.front().constData());
    QCOMPARE(f.ToolTip(), QStringLiteral("Idle"));
}

void TestImapCheck::popStaysTheDefault() {
    TScriptedServer imap({P::Send("* OK ready\r\n")});
    TScriptedServer pop({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Close()});
    TImapFixture f(imap);
    f.core->POP3Socket().SetPort(QString::number(pop.Port()));
    f.state->Settings.MailProtocol = "0";
    f.CheckFromMenu();
    f.WaitForEnd();
    QVERIFY2(pop.Failure().isEmpty(), qPrintable(pop.Failure()));
    QVERIFY(pop.Received().startsWith("USER jd"));
    QVERIFY(imap.Received().isEmpty());
}

QTEST_MAIN(TestImapCheck)
#include "tst_ImapCheck.moc"
