// A password command named for the POP or SMTP server gives that server's secret afresh for each
// check or send: what it prints goes to the server, what goes wrong ends the check or send before
// anything connects, and the secret appears nowhere else.

#include <signal.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "mail/ui/MessageField.h"
#include "platform/PasswordCommand.h"
#include "platform/Sockets.h"
#include "platform/ui/TrayIcon.h"
#include "settings/SettingsStore.h"
#include "support/ScriptedServer.h"
#include "support/SecrecyHarness.h"
#include "support/SendMailTexts.h"
#include "support/SmtpTlsPeer.h"
#include "support/TlsPeers.h"
#include "support/TypeText.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kUser = "jane";
// Long enough for a shell on a busy machine, short enough that the hanging command's limit is
// met within a moment.
const TReplyLimits kLimits = TReplyLimits::AtMost(3000);

QString Failed(const char* what) {
    return QString::fromLatin1(kPasswordCommandFailedText) + QLatin1String(what);
}

QList<P::Step> PopDialogue(const QByteArray& password) {
    return {P::Send("+OK ready\r\n"), P::Expect("USER " + kUser + "\r\n"),
            P::Send("+OK\r\n"),       P::Expect("PASS " + password + "\r\n"),
            P::Send("+OK\r\n"),       P::Expect("STAT\r\n"),
            P::Send("+OK 1 10\r\n"),  P::Expect("QUIT\r\n")};
}

struct TLoginFixture : TSecrecyFixture {
    void EnablePop(const QByteArray& command) {
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "127.0.0.1";
        s.POPUser = kUser;
        s.POPPasswd.clear();
        s.POPPasswdCommand = command;
    }
    void CheckFromMenu() {
        mainForm->Menus().CheckMail1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, 20000);
    }
    void EnableSmtp(quint16 port, const QByteArray& caFile, const QByteArray& command) {
        TSettings& s = state->Settings;
        s.SMTPServer = "127.0.0.1";
        s.EMailAddress = kSender;
        s.SMTPSecurity = "2";
        s.SMTPPort = QByteArray::number(port);
        s.SMTPAuth = "1";
        s.SMTPUser = kUser;
        s.SMTPPasswd.clear();
        s.SMTPPasswdCommand = command;
        s.TLSCAFile = caFile;
    }
    void Send() {
        mainForm->Menus().SendEMail1->trigger();
        auto* to = sendMail->findChild<QComboBox*>(QStringLiteral("ToEditor"));
        QTest::keyClicks(to->lineEdit(), QString::fromLatin1(kRecipient));
        TypeText(sendMail->findChild<QLineEdit*>(QStringLiteral("SubjectEditor")),
                 QStringLiteral("Commanded"));
        TypeText(sendMail->findChild<TMessageField*>(QStringLiteral("MsgEditor")),
                 QStringLiteral("Hello."));
        QTest::mouseClick(sendMail->findChild<QPushButton*>(QStringLiteral("OKBtn")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, 30000);
    }
};

// A command that leaves a child behind writes the child's process id to `pidFile`.
QByteArray WithChildPid(const QByteArray& command, const QString& pidFile) {
    return QByteArray(command).replace("PIDFILE", pidFile.toLocal8Bit());
}

bool ChildGone(const QString& pidFile) {
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly)) return true;
    const int pid = file.readAll().trimmed().toInt();
    return pid <= 0 || ::kill(pid, 0) != 0;
}

}  // namespace

class TestPasswordCommandLogins : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void popCommands_data();
    void popCommands();
    void smtpCommands_data();
    void smtpCommands();
    void commandCountsAsAGivenPasswordAtStart();
    void secretAppearsNowhere();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestPasswordCommandLogins::initTestCase() {
    pki_ = std::make_unique<TTestPki>();
    QVERIFY2(pki_->Ok(), pki_->Log().constData());
}

// The rows both servers meet: the command, the secret it gives (empty: it fails) and the box.
static void CommandRows() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("failure");
    QTest::newRow("prints the secret")
        << QByteArray("echo cmd-s3cret") << QByteArray("cmd-s3cret") << QString();
    QTest::newRow("arguments and quotes")
        << QByteArray(R"(printf '%s|%s\n' "a b" 'c"d')") << QByteArray(R"(a b|c"d)") << QString();
    QTest::newRow("fails with stderr") << QByteArray("echo vault locked >&2; exit 3")
                                       << QByteArray() << Failed("exit status 3: vault locked");
    QTest::newRow("hangs") << QByteArray("sleep 100") << QByteArray() << Failed("timed out");
    QTest::newRow("prints nothing") << QByteArray("true") << QByteArray() << Failed("no output");
    QTest::newRow("forks a child that hangs")
        << QByteArray("sh -c 'echo $$ > PIDFILE; exec sleep 100' & echo cmd-s3cret")
        << QByteArray("cmd-s3cret") << QString();
}

void TestPasswordCommandLogins::popCommands_data() { CommandRows(); }

void TestPasswordCommandLogins::popCommands() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, secret);
    QFETCH(QString, failure);
    TScriptedServer peer(secret.isEmpty() ? QList<P::Step>{} : PopDialogue(secret));
    TLoginFixture f;
    const QString pidFile = f.dir.filePath(QStringLiteral("child.pid"));
    f.Start({0, 0, peer.Port(), 0}, kLimits);
    f.EnablePop(WithChildPid(command, pidFile));
    f.state->Settings.POPIntChecking = true;
    f.mainForm->Menus().MailNotifyEnabled1->trigger();
    QVERIFY(f.state->MailNotifyEnabled);
    f.CheckFromMenu();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    if (failure.isEmpty()) {
        QVERIFY2(f.boxes.Texts().isEmpty(), qPrintable(f.boxes.Texts().join(u'|')));
        QVERIFY(peer.Received().contains("PASS " + secret + "\r\n"));
        QVERIFY(f.state->MailNotifyEnabled);
        // Nothing the command started outlives its run.
        QTRY_VERIFY(ChildGone(pidFile));
    } else {
        // Ended before connecting, as a refused password ends a check.
        QCOMPARE(f.boxes.Texts(), QStringList(failure));
        QCOMPARE(peer.Connections(), 0);
        QVERIFY(!f.state->MailNotifyEnabled);
        QVERIFY(!f.state->Settings.POPIntChecking);
        QCOMPARE(f.mainForm->TrayIcon()->ToolTip(), QStringLiteral("Idle"));
    }
}

void TestPasswordCommandLogins::smtpCommands_data() { CommandRows(); }

void TestPasswordCommandLogins::smtpCommands() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, secret);
    QFETCH(QString, failure);
    TAiosmtpd server(*pki_, "starttls", kUser, secret.isEmpty() ? QByteArray("unused") : secret);
    QVERIFY(server.Port() != 0);
    TLoginFixture f;
    const QString pidFile = f.dir.filePath(QStringLiteral("child.pid"));
    f.Start({0, 0, 0, 1}, kLimits);
    f.EnableSmtp(server.Port(), pki_->CA(), WithChildPid(command, pidFile));
    f.Send();
    if (failure.isEmpty()) {
        QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
        QCOMPARE(server.Messages().size(), 1);
        QVERIFY(server.Record().contains("MAIL FROM:<me@example.org> tls=1 auth=1\n"));
        QTRY_VERIFY(ChildGone(pidFile));
    } else {
        QCOMPARE(f.boxes.Texts(), QStringList({failure, kFailure}));
        QVERIFY(f.stat->Log().Text().contains(failure.toLatin1()));
        // The server never heard from the program.
        QCOMPARE(server.Record(), QByteArray());
        QVERIFY(f.sendMail->isVisible());
    }
}

void TestPasswordCommandLogins::commandCountsAsAGivenPasswordAtStart() {
    TScriptedServer peer(PopDialogue("from-the-command"));
    TLoginFixture f;
    TSettings stored;
    stored.POPDissabled = false;
    stored.POPServer = "127.0.0.1";
    stored.POPUser = kUser;
    stored.POPStartCheck = true;
    stored.POPPasswdCommand = "echo from-the-command";
    SaveSettings(stored, "jdoe", {f.paths.hiveFile, &f.protection, {}});
    f.system.userName = "jdoe";
    f.Start({0, 0, peer.Port(), 0}, kLimits);
    QCOMPARE(f.state->Settings.POPPasswdCommand, QByteArray("echo from-the-command"));
    // No warning of a missing password; the start-up check runs with the command's secret.
    QTRY_VERIFY_WITH_TIMEOUT(peer.Finished(), 20000);
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY2(f.boxes.Texts().isEmpty(), qPrintable(f.boxes.Texts().join(u'|')));
}

void TestPasswordCommandLogins::secretAppearsNowhere() {
    // The command names where the secret is, never the secret itself.
    const QByteArray secret = "Zq9-commanded-secret";
    QTemporaryFile secretFile;
    QVERIFY(secretFile.open());
    secretFile.write(secret + "\n");
    secretFile.flush();
    const QByteArray command = "cat " + secretFile.fileName().toLocal8Bit();
    TScriptedServer accepting(PopDialogue(secret));
    QList<P::Step> refused = PopDialogue(secret).mid(0, 5);
    refused.back() = P::Send("-ERR invalid password\r\n");
    TScriptedServer refusing(refused);
    TAiosmtpd smtp(*pki_, "starttls", kUser, secret);
    QVERIFY(smtp.Port() != 0);
    TLoginFixture f;
    QByteArray output;
    {
        TCapturedOutput captured;
        f.Start({0, 0, accepting.Port(), 1}, kLimits);
        f.EnablePop(command);
        f.EnableSmtp(smtp.Port(), pki_->CA(), command);
        f.CheckFromMenu();
        f.core->POP3Socket().SetPort(QString::number(refusing.Port()));
        f.CheckFromMenu();
        f.Send();
        f.boxes.QueueAnswer(true);
        f.mainForm->Menus().Exit1->trigger();
        output = captured.Text();
    }
    QVERIFY(accepting.Received().contains("PASS " + secret + "\r\n"));
    QVERIFY(refusing.Received().contains("PASS " + secret + "\r\n"));
    QCOMPARE(smtp.Messages().size(), 1);

    const QByteArray stored = f.StoredBytes();
    QVERIFY(stored.contains(command));
    QVERIFY2(!stored.contains(secret), "the secret is stored in clear");
    QVERIFY2(!stored.contains(AsHiveHex(secret)), "the secret is stored as hex");
    QVERIFY2(!f.stat->Log().Text().contains(secret), f.stat->Log().Text().constData());
    QVERIFY(f.boxes.Boxes().size() >= 2);
    for (const auto& box : f.boxes.Boxes()) {
        QVERIFY2(!box.text.contains(QLatin1String(secret)), qPrintable(box.text));
        QVERIFY2(!box.caption.contains(QLatin1String(secret)), qPrintable(box.caption));
    }
    QVERIFY(!f.mainForm->TrayIcon()->ToolTip().contains(QLatin1String(secret)));
    QVERIFY2(!output.contains(secret), output.constData());
}

QTEST_MAIN(TestPasswordCommandLogins)
#include "tst_PasswordCommandLogins.moc"
