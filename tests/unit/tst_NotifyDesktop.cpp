// New mail told by a desktop notification: the value in the store, and what the core shows,
// replaces and closes, and when.

#include <QtTest>

#include "mail/MailCheckHost.h"
#include "settings/SettingsStore.h"
#include "support/CoreFixture.h"
#include "support/HiveText.h"
#include "support/StoreFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// What a mail check that found new mail tells the core.
void NewMail(TCoreFixture& f, std::uint16_t count) {
    static_cast<IMailCheckHost&>(*f.core).NotifyNewMail(count);
}

}  // namespace

class TestNotifyDesktop : public QObject {
    Q_OBJECT
  private slots:
    void storedOnlyOnceItLeavesItsDefault();
    void newMailIsNotifiedBeforeTheBox();
    void offSendsNothing();
    void theActionStartsTheMailReader();
    void removeIconClosesIt();
};

void TestNotifyDesktop::storedOnlyOnceItLeavesItsDefault() {
    TStoreFixture f;
    TSettings s;
    SaveSettings(s, "jdoe", f.Store());
    QVERIFY(!ValueNames(ReadFileBytes(f.hive)).contains("NotifyDesktop"));
    s.NotifyDesktop = true;
    SaveSettings(s, "jdoe", f.Store());
    QVERIFY(ReadFileBytes(f.hive).contains("\"NotifyDesktop\"=\"1\""));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back, s);
    // Once stored it stays, at its default too.
    s.NotifyDesktop = false;
    SaveSettings(s, "jdoe", f.Store());
    QVERIFY(ReadFileBytes(f.hive).contains("\"NotifyDesktop\"=\"0\""));
}

void TestNotifyDesktop::newMailIsNotifiedBeforeTheBox() {
    TCoreFixture f;
    f.Start();
    TSettings& s = f.state->Settings;
    s.NotifyDesktop = true;
    s.POPNDialog = true;
    s.POPUser = "jdoe";
    s.POPServer = "mail.example.invalid";
    std::size_t shownWhileBoxOpen = 0;
    f.boxes.WhileOpen(
        [&](const TFakeMessageBoxes::Box&) { shownWhileBoxOpen = f.notifications.shown.size(); });
    NewMail(f, 3);
    QCOMPARE(shownWhileBoxOpen, std::size_t(1));
    QCOMPARE(f.boxes.Texts(), QStringList({QStringLiteral("You have new mail ! (3)")}));
    NewMail(f, 12);
    QCOMPARE(f.notifications.shown.size(), std::size_t(2));
    const auto& n = f.notifications.shown.back();
    QCOMPARE(n.summary, QStringLiteral("You have new mail ! (12)"));
    QCOMPARE(n.body, QStringLiteral("jdoe@mail.example.invalid"));
    QCOMPARE(n.actionLabel, QStringLiteral("Start Mail Reader"));
    QCOMPARE(f.notifications.closes, 0);
}

void TestNotifyDesktop::offSendsNothing() {
    TCoreFixture f;
    f.Start();
    f.state->Settings.POPTrayIcon = true;
    NewMail(f, 1);
    QVERIFY(f.notifications.shown.empty());
    QVERIFY(f.desktop.newMailIconShown);
}

void TestNotifyDesktop::theActionStartsTheMailReader() {
    TCoreFixture f;
    f.Start();
    f.state->Settings.NotifyDesktop = true;
    f.state->Settings.ProgramsMail = "/usr/bin/mail-reader";
    NewMail(f, 1);
    QCOMPARE(f.notifications.shown.size(), std::size_t(1));
    QVERIFY(f.shell.calls.empty());
    f.notifications.shown.back().onAction();
    QCOMPARE(f.shell.calls.size(), std::size_t(1));
    QCOMPARE(f.shell.calls.back().file, QByteArray("/usr/bin/mail-reader"));
}

void TestNotifyDesktop::removeIconClosesIt() {
    TCoreFixture f;
    f.Start();
    f.state->Settings.NotifyDesktop = true;
    NewMail(f, 1);
    f.core->RemoveIcon1Click();
    QCOMPARE(f.notifications.closes, 1);
    QVERIFY(!f.desktop.newMailIconShown);
}

QTEST_GUILESS_MAIN(TestNotifyDesktop)
#include "tst_NotifyDesktop.moc"
