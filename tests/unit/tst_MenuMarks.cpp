// The main menu's two check marks show the core's state, and the commands decide on that state:
// with no view at all, or with a view whose marks say otherwise, each takes the same branch.

#include <QtTest>

#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "shell/SetupApply.h"
#include "shell/SetupHost.h"
#include "support/CoreFixture.h"
#include "support/HiveText.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// Mail set up and interval checking on, no check at start-up.
const QByteArray kMailReady =
    kUserKey +
    "\"POPDissabled\"=\"0\"\r\n\"POPServer\"=\"pop.example.invalid\"\r\n\"POPUser\"=\"jd\"\r\n"
    "\"POPPasswd\"=\"pw\"\r\n\"POPIntChecking\"=\"1\"\r\n\"POPStartCheck\"=\"0\"\r\n";

// A core started from `hive`, shown on the fake desktop or on none.
void Start(TCoreFixture& f, const QByteArray& hive, bool withView) {
    WriteHiveFile(f.paths.hiveFile, hive);
    f.Create();
    if (!withView) f.core->AttachDesktop(nullptr);
    f.core->FormCreate();
}

// A view whose marks say the opposite of the state: nothing that decides may look at them.
void Contradict(TCoreFixture& f) {
    f.desktop.fingerChecked = !f.state->FingerListening;
    f.desktop.mailNotifyChecked = !f.state->MailNotifyEnabled;
}

// The mark the view shows, where there is one, is the state's.
void VerifyFingerShown(const TCoreFixture& f, bool withView) {
    if (withView) QCOMPARE(f.desktop.fingerChecked, f.state->FingerListening);
}
void VerifyNotifyShown(const TCoreFixture& f, bool withView) {
    if (withView) QCOMPARE(f.desktop.mailNotifyChecked, f.state->MailNotifyEnabled);
}

}  // namespace

class TestMenuMarks : public QObject {
    Q_OBJECT
  private slots:
    void fingerItemSwitchesTheListener_data() { Views(); }
    void fingerItemSwitchesTheListener();
    void notifyItemSwitchesIntervalChecking_data() { Views(); }
    void notifyItemSwitchesIntervalChecking();
    void setupOkRunsTheTimerAsItsMarkSays_data() { Views(); }
    void setupOkRunsTheTimerAsItsMarkSays();
    void startupEndedByAnErrorShowsWhatItSetUp();

  private:
    static void Views() {
        QTest::addColumn<bool>("withView");
        QTest::newRow("no view") << false;
        QTest::newRow("a view whose marks say the opposite") << true;
    }
};

void TestMenuMarks::fingerItemSwitchesTheListener() {
    QFETCH(bool, withView);
    TCoreFixture f;
    Start(f, kMailReady, withView);
    QVERIFY(f.state->FingerListening);
    VerifyFingerShown(f, withView);
    Contradict(f);
    f.core->Enabled1Click();
    QVERIFY(!f.state->FingerListening);
    QVERIFY(!f.state->Settings.Enable);
    QCOMPARE(f.core->Sockets().ListeningPort(), 0);
    VerifyFingerShown(f, withView);
    Contradict(f);
    f.core->Enabled1Click();
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.state->Settings.Enable);
    QVERIFY(f.core->Sockets().ListeningPort() != 0);
    VerifyFingerShown(f, withView);
}

void TestMenuMarks::notifyItemSwitchesIntervalChecking() {
    QFETCH(bool, withView);
    TCoreFixture f;
    Start(f, kMailReady, withView);
    QVERIFY(f.state->MailNotifyEnabled);
    QVERIFY(f.core->Timer().isActive());
    VerifyNotifyShown(f, withView);
    Contradict(f);
    f.core->MailNotifyEnabled1Click();
    QVERIFY(!f.state->MailNotifyEnabled);
    QVERIFY(!f.state->Settings.POPIntChecking);
    QVERIFY(!f.core->Timer().isActive());
    VerifyNotifyShown(f, withView);
    Contradict(f);
    f.core->MailNotifyEnabled1Click();
    QVERIFY(f.state->MailNotifyEnabled);
    QVERIFY(f.state->Settings.POPIntChecking);
    QVERIFY(f.core->Timer().isActive());
    VerifyNotifyShown(f, withView);
    QVERIFY(f.boxes.Boxes().empty());
}

void TestMenuMarks::setupOkRunsTheTimerAsItsMarkSays() {
    QFETCH(bool, withView);
    TCoreFixture f;
    Start(f, kMailReady, withView);
    Contradict(f);
    // OK with the boxes as the settings are: interval checking stays on.
    const TSettings boxes = f.state->Settings;
    QVERIFY(ApplySetup(boxes, *f.state, static_cast<ISetupHost&>(*f.core)));
    QVERIFY(f.state->MailNotifyEnabled);
    QVERIFY(f.core->Timer().isActive());
    VerifyNotifyShown(f, withView);
}

void TestMenuMarks::startupEndedByAnErrorShowsWhatItSetUp() {
    TCoreFixture f;
    // Loading stops at the value of the wrong type, before the finger listener is opened.
    Start(f, kGlobalKey + "\"EnableDayTime\"=dword:00000000\r\n", true);
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Invalid data type for 'EnableDayTime'")));
    QVERIFY(!f.state->FingerListening);
    VerifyFingerShown(f, true);
    VerifyNotifyShown(f, true);
    // So the item opens the listener the start-up never opened.
    f.core->Enabled1Click();
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.core->Sockets().ListeningPort() != 0);
    VerifyFingerShown(f, true);
}

QTEST_MAIN(TestMenuMarks)
#include "tst_MenuMarks.moc"
