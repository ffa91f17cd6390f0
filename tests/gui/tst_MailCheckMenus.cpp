// The POP3 check as the tray's real menu items show it; the check itself is tested on the program
// core alone (tests/unit/tst_MailCheck.cpp).

#include <QAction>
#include <QtTest>

#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// The whole program with mail notify on, its POP3 port pointing at the peer.
struct TMailFixture : TMainFormFixture {
    explicit TMailFixture(TScriptedServer& peer) {
        Start({0, 0, peer.Port(), 0});
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "127.0.0.1";
        s.POPUser = "jd";
        s.POPPasswd = "pw-secret";
    }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailCheckInProgress, 10000); }
};

}  // namespace

class TestMailCheckMenus : public QObject {
    Q_OBJECT
  private slots:
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    // Both need the real actions: their enabled state and the check mark a click toggles first.
    void menuLockedDuringAManualCheck();
    void notifyItemToggles();
};

void TestMailCheckMenus::menuLockedDuringAManualCheck() {
    TScriptedServer peer({P::Pause(300), P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"),
                          P::Send("-ERR no\r\n")});
    TMailFixture f(peer);
    f.mainForm->Menus().CheckMail1->trigger();
    QVERIFY(!f.mainForm->Menus().CheckMail1->isEnabled());
    QVERIFY(!f.mainForm->Menus().Setup1->isEnabled());
    f.WaitForEnd();
    QVERIFY(f.mainForm->Menus().CheckMail1->isEnabled());
    QVERIFY(f.mainForm->Menus().Setup1->isEnabled());
}

void TestMailCheckMenus::notifyItemToggles() {
    TScriptedServer peer({});
    TMailFixture f(peer);
    QAction* item = f.mainForm->Menus().MailNotifyEnabled1;
    f.state->MailNotifyEnabled = true;
    item->setChecked(true);
    f.state->Settings.POPIntChecking = true;
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!f.state->Settings.POPIntChecking);
    QVERIFY(!f.core->Timer().isActive());
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.core->Timer().isActive());
    QTest::qWait(50);
    QCOMPARE(peer.Connections(), 0);
    QVERIFY(f.boxes.Boxes().empty());
}

QTEST_MAIN(TestMailCheckMenus)
#include "tst_MailCheckMenus.moc"
