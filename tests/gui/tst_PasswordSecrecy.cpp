// The POP3 password, once given, goes to the server in the PASS command and nowhere else in
// clear: not into the settings file or the key's folder (not even as hex), the log, a message
// box, the tray tooltip or the program's output, across a successful check, a refused password
// and an exit that saves the settings.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "platform/Sockets.h"
#include "platform/ui/TrayIcon.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/SecrecyHarness.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kPassword = "Qx7-clear-secret";

QList<P::Step> Dialogue(const QByteArray& passReply, const QByteArray& stat) {
    QList<P::Step> steps{P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Send("+OK\r\n"),
                         P::Expect("PASS " + kPassword + "\r\n"), P::Send(passReply)};
    if (!stat.isEmpty()) steps << P::Expect("STAT\r\n") << P::Send(stat) << P::Expect("QUIT\r\n");
    return steps;
}

// The program with mail notify switched on and the password typed into the setup dialog, the
// way a user gives it.
struct TSecretFixture : TSecrecyFixture {
    void GivePassword(quint16 popPort) {
        Start({0, 0, popPort, 0});
        mainForm->Menus().Setup1->trigger();
        QTRY_VERIFY(setup->isVisible());
        setup->findChild<QCheckBox*>(QStringLiteral("DissableNotifyBox"))->setChecked(false);
        QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("POP3ServerEditor")),
                         QStringLiteral("127.0.0.1"));
        QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("POP3UserEditor")),
                         QStringLiteral("jd"));
        QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("POP3PasswdEditor")),
                         QLatin1String(kPassword));
        setup->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        QTRY_VERIFY(setup->isHidden());
    }
    void Check(TScriptedServer& peer) {
        core->POP3Socket().SetPort(QString::number(peer.Port()));
        mainForm->Menus().CheckMail1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, 10000);
        QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    }
};

}  // namespace

class TestPasswordSecrecy : public QObject {
    Q_OBJECT
  private slots:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void passwordAppearsNowhereInClear();
};

void TestPasswordSecrecy::passwordAppearsNowhereInClear() {
    TSecretFixture f;
    TScriptedServer accepting(Dialogue("+OK\r\n", "+OK 2 3120\r\n"));
    TScriptedServer refusing(Dialogue("-ERR invalid password\r\n", {}));
    QByteArray output;
    {
        TCapturedOutput captured;
        f.GivePassword(accepting.Port());
        QCOMPARE(f.state->Settings.POPPasswd, kPassword);
        f.Check(accepting);
        f.Check(refusing);
        f.boxes.QueueAnswer(true);
        f.mainForm->Menus().Exit1->trigger();
        output = captured.Text();
    }
    // The password did go to both servers, so the check used it.
    QVERIFY(accepting.Received().contains("PASS " + kPassword + "\r\n"));
    QVERIFY(refusing.Received().contains("PASS " + kPassword + "\r\n"));
    QVERIFY(f.state->TerminationRequested);

    const QByteArray stored = f.StoredBytes();
    QVERIFY(stored.contains("\"POPPasswd\"=hex:"));
    QVERIFY2(!stored.contains(kPassword), "the password is stored in clear");
    QVERIFY2(!stored.contains(AsHiveHex(kPassword)), "the password is stored as hex");
    QVERIFY2(!f.stat->Log().Text().contains(kPassword), f.stat->Log().Text().constData());
    QVERIFY(f.boxes.Boxes().size() >= 2);  // the refusal's box, the exit question
    for (const auto& box : f.boxes.Boxes()) {
        QVERIFY2(!box.text.contains(QLatin1String(kPassword)), qPrintable(box.text));
        QVERIFY2(!box.caption.contains(QLatin1String(kPassword)), qPrintable(box.caption));
    }
    QVERIFY(!f.mainForm->TrayIcon()->ToolTip().contains(QLatin1String(kPassword)));
    QVERIFY2(!output.contains(kPassword), output.constData());

    // What was saved at the exit still opens to the password.
    TSettings reloaded;
    LoadSettings(reloaded, "jdoe", {f.paths.hiveFile, &f.protection, {}});
    QCOMPARE(reloaded.POPPasswd, kPassword);
}

QTEST_MAIN(TestPasswordSecrecy)
#include "tst_PasswordSecrecy.moc"
