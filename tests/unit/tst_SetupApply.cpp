/*
 * Checks what confirming the setup dialog does to the running program. ApplySetup gets the values
 * from the boxes, the current program state and a host, and here the host merely writes down each
 * switching call as text. Comparing the whole list pins the order and also shows that no further
 * call was made. One test runs a table of box combinations that go through to the end; the other
 * stops halfway at a missing mail value and checks what had already been taken over.
 */
#include <QtTest>

#include "settings/ProgramState.h"
#include "shell/SetupApply.h"
#include "shell/SetupHost.h"

using namespace tesslane;

namespace {

// Records what confirming the dialog switched, in order.
class TRecordingHost final : public ISetupHost {
  public:
    void OpenDaytimeListener() override { calls << QStringLiteral("open daytime"); }
    void CloseDaytimeListener() override { calls << QStringLiteral("close daytime"); }
    void OpenFingerListener() override { calls << QStringLiteral("open finger"); }
    void CloseFingerListener() override { calls << QStringLiteral("close finger"); }
    void SetFingerChecked(bool on) override { calls << Mark("finger mark", on); }
    // A query leaves no entry in the list; it answers with the mark last set through
    // SetMailNotifyChecked.
    bool MailNotifyChecked() const override { return notifyChecked; }
    void SetMailNotifyChecked(bool on) override {
        notifyChecked = on;
        calls << Mark("notify mark", on);
    }
    void SetTimerEnabled(bool on) override { calls << Mark("timer", on); }
    void SetProgramsIconShown(bool on) override { calls << Mark("programs icon", on); }
    void SaveToStore() override { calls << QStringLiteral("save"); }
    // The message goes in bare, so a test can compare it with the exact text shown to the user.
    void ShowMessage(const QString& text) override { calls << text; }

    QStringList calls;
    bool notifyChecked = false;

  private:
    static QString Mark(const char* what, bool on) {
        return QLatin1String(what) + (on ? QLatin1String(" on") : QLatin1String(" off"));
    }
};

// Mail checking is on and server, user and password are all filled, so ApplySetup has no reason to
// stop. Tests start from this and change only what they are about.
TSettings MailReady() {
    TSettings s;
    s.POPDissabled = false;
    s.POPServer = "pop.example.invalid";
    s.POPUser = "jd";
    s.POPPasswd = "pw";
    return s;
}

}  // namespace

class TestSetupApply : public QObject {
    Q_OBJECT
  private slots:
    void switchesAndOrder_data();
    void switchesAndOrder();
    void stopAtAnEmptyPopValue();
};

void TestSetupApply::switchesAndOrder_data() {
    // The running program before OK, the boxes, and what OK switches in which order.
    QTest::addColumn<bool>("daytimeOn");
    QTest::addColumn<bool>("daytimeBox");
    QTest::addColumn<bool>("fingerListening");
    QTest::addColumn<bool>("fingerBox");
    QTest::addColumn<bool>("dissabledBox");
    QTest::addColumn<bool>("intervalBox");
    QTest::addColumn<QStringList>("calls");
    const auto calls = [](std::initializer_list<const char*> list) {
        QStringList l;
        for (const char* c : list) l << QLatin1String(c);
        return l;
    };
    // The notify mark, the timer, the programs icon and the save come on every complete run, even
    // without a change. The two listeners are called only when their box differs from the running
    // state.
    QTest::newRow("nothing changes")
        << true << true << true << true << false << true
        << calls({"notify mark on", "timer on", "programs icon off", "save"});
    QTest::newRow("daytime ticked, not yet on")
        << false << true << true << true << false << false
        << calls({"open daytime", "notify mark off", "timer off", "programs icon off", "save"});
    QTest::newRow("daytime cleared while on")
        << true << false << true << true << false << false
        << calls({"close daytime", "notify mark off", "timer off", "programs icon off", "save"});
    QTest::newRow("daytime stays off")
        << false << false << true << true << false << false
        << calls({"notify mark off", "timer off", "programs icon off", "save"});
    // The finger listener is switched after the save, whereas the daytime listener is switched
    // before everything else.
    QTest::newRow("finger ticked while closed")
        << true << true << false << true << false << false
        << calls({"notify mark off", "timer off", "programs icon off", "save", "open finger",
                  "finger mark on"});
    QTest::newRow("finger cleared") << true << true << true << false << false << false
                                    << calls({"notify mark off", "timer off", "programs icon off",
                                              "save", "close finger", "finger mark off"});
    // The ticked interval box first sets the mark, then the dissabled box takes it off again and
    // keeps the timer off too. Both calls are expected, in that order.
    QTest::newRow("notify dissabled takes the check mark off")
        << true << true << true << true << true << true
        << calls({"notify mark on", "notify mark off", "timer off", "programs icon off", "save"});
}

void TestSetupApply::switchesAndOrder() {
    QFETCH(bool, daytimeOn);
    QFETCH(bool, daytimeBox);
    QFETCH(bool, fingerListening);
    QFETCH(bool, fingerBox);
    QFETCH(bool, dissabledBox);
    QFETCH(bool, intervalBox);
    QFETCH(QStringList, calls);
    TProgramState state;
    state.Settings = MailReady();
    // Whether daytime is on is taken from the old settings, but for finger it is FingerListening
    // that decides, which is why the two are prepared in different places.
    state.Settings.EnableDayTime = daytimeOn;
    state.FingerListening = fingerListening;
    // Any value but zero will do, so that the reset to 0 after a complete run can be seen.
    state.MinutesSinceCheck = 7;
    TSettings boxes = MailReady();
    boxes.EnableDayTime = daytimeBox;
    boxes.Enable = fingerBox;
    boxes.POPDissabled = dissabledBox;
    boxes.POPIntChecking = intervalBox;
    TRecordingHost host;
    QVERIFY(ApplySetup(boxes, state, host));
    QCOMPARE(host.calls, calls);
    QCOMPARE(state.Settings.EnableDayTime, daytimeBox);
    // ApplySetup must update this itself, since the recording host changes nothing in the state.
    QCOMPARE(state.FingerListening, fingerBox);
    QCOMPARE(state.MinutesSinceCheck, std::uint16_t{0});
}

void TestSetupApply::stopAtAnEmptyPopValue() {
    TProgramState state;
    state.Settings = MailReady();
    // With daytime off in the old settings, a listener call falls before the stop and shows that
    // it is not undone.
    state.Settings.EnableDayTime = false;
    state.MinutesSinceCheck = 7;
    TSettings boxes = MailReady();
    // Only the user name is empty, so the message must name that value and no other.
    boxes.POPUser.clear();
    boxes.POPServer = "new.example.invalid";
    boxes.POPInterval = 5;
    boxes.ProgramsTIcon = true;
    TRecordingHost host;
    QVERIFY(!ApplySetup(boxes, state, host));
    // The list ends with the message: no timer call, no programs icon and no save follow it.
    QCOMPARE(host.calls,
             QStringList({QStringLiteral("open daytime"), QStringLiteral("notify mark off"),
                          QStringLiteral("You must give a POP user name")}));
    // Server and user were copied before the stop, the empty user included. The interval keeps 10
    // instead of 5, the minutes keep 7 and the icon setting stays off, because those steps come
    // later.
    QCOMPARE(state.Settings.POPServer, QByteArray("new.example.invalid"));
    QCOMPARE(state.Settings.POPUser, QByteArray());
    QCOMPARE(state.Settings.POPPasswd, QByteArray("pw"));
    QCOMPARE(state.Settings.POPInterval, std::uint16_t{10});
    QCOMPARE(state.MinutesSinceCheck, std::uint16_t{7});
    QVERIFY(!state.Settings.ProgramsTIcon);
}

QTEST_MAIN(TestSetupApply)
#include "tst_SetupApply.moc"
