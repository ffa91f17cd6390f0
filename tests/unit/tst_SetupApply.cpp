#include <QTemporaryDir>
#include <QtTest>

#include "settings/ProgramState.h"
#include "shell/SetupApply.h"
#include "shell/SetupHost.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using tesslane::test::TTestPki;

namespace {

// Records what confirming the dialog switched, in order.
class TRecordingSetupHost final : public ISetupHost {
  public:
    void OpenDaytimeListener() override { calls << QStringLiteral("open daytime"); }
    void CloseDaytimeListener() override { calls << QStringLiteral("close daytime"); }
    void OpenFingerListener() override { calls << QStringLiteral("open finger"); }
    void CloseFingerListener() override { calls << QStringLiteral("close finger"); }
    void SetFingerChecked(bool on) override { calls << Mark("finger mark", on); }
    void SetMailNotifyChecked(bool on) override { calls << Mark("notify mark", on); }
    void SetTimerEnabled(bool on) override { calls << Mark("timer", on); }
    void SetProgramsIconShown(bool on) override { calls << Mark("programs icon", on); }
    void SaveToStore() override { calls << QStringLiteral("save"); }
    void ShowMessage(const QString& text) override { calls << text; }

    QStringList calls;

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

// The values that decide how secure the mail connections are.
QByteArrayList SecureValues(const TSettings& s) {
    return {s.POPSecurity, s.POPPort,  s.SMTPSecurity, s.SMTPPort,
            s.SMTPAuth,    s.SMTPUser, s.SMTPPasswd,   s.TLSCAFile};
}

// Mail checked and sent over TLS, the login given.
TSettings Secured() {
    TSettings s = MailReady();
    s.POPSecurity = "1";
    s.SMTPSecurity = "1";
    s.SMTPAuth = "1";
    s.SMTPUser = "ju";
    s.SMTPPasswd = "jp";
    return s;
}

}  // namespace

class TestSetupApply : public QObject {
    Q_OBJECT
  private slots:
    void switchesAndOrder_data();
    void switchesAndOrder();
    void stopAtAnEmptyPopValue();
    void refusedOkKeepsTheSecurity_data();
    void refusedOkKeepsTheSecurity();
    void soundSecureValuesTakenTogether();
    void smtpTokenLoginTakenOverTls_data();
    void smtpTokenLoginTakenOverTls();
    void passwordCommandsAndTokens_data();
    void passwordCommandsAndTokens();

  private:
    QTemporaryDir dir_;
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
    state.Settings.EnableDayTime = daytimeOn;
    state.FingerListening = fingerListening;
    state.MinutesSinceCheck = 7;
    TSettings boxes = MailReady();
    boxes.EnableDayTime = daytimeBox;
    boxes.Enable = fingerBox;
    boxes.POPDissabled = dissabledBox;
    boxes.POPIntChecking = intervalBox;
    TRecordingSetupHost host;
    QVERIFY(ApplySetup(boxes, state, host));
    QCOMPARE(host.calls, calls);
    QCOMPARE(state.Settings.EnableDayTime, daytimeBox);
    QCOMPARE(state.FingerListening, fingerBox);
    QCOMPARE(state.MailNotifyEnabled, intervalBox && !dissabledBox);
    QCOMPARE(state.MinutesSinceCheck, std::uint16_t{0});
}

void TestSetupApply::stopAtAnEmptyPopValue() {
    TProgramState state;
    state.Settings = MailReady();
    state.Settings.EnableDayTime = false;
    state.MinutesSinceCheck = 7;
    TSettings boxes = MailReady();
    boxes.POPUser.clear();
    boxes.POPServer = "new.example.invalid";
    boxes.POPInterval = 5;
    boxes.ProgramsTIcon = true;
    TRecordingSetupHost host;
    QVERIFY(!ApplySetup(boxes, state, host));
    QCOMPARE(host.calls,
             QStringList({QStringLiteral("open daytime"), QStringLiteral("notify mark off"),
                          QStringLiteral("You must give a POP user name")}));
    QCOMPARE(state.Settings.POPServer, QByteArray("new.example.invalid"));
    QCOMPARE(state.Settings.POPUser, QByteArray());
    QCOMPARE(state.Settings.POPPasswd, QByteArray("pw"));
    QCOMPARE(state.Settings.POPInterval, std::uint16_t{10});
    QCOMPARE(state.MinutesSinceCheck, std::uint16_t{7});
    QVERIFY(!state.Settings.ProgramsTIcon);
}

// Whichever value of either mail page OK refuses, no value that decides how secure a connection
// is has changed, and nothing is saved.
void TestSetupApply::refusedOkKeepsTheSecurity_data() {
    QTest::addColumn<TSettings>("boxes");
    QTest::addColumn<QString>("message");
    const QString popPort = QStringLiteral(
        "The POP port must be a number from 1 to 65535, or empty for the standard port.");
    const QString unusable = QString::fromLatin1(kUnusableCertificates);
    const QByteArray missing = dir_.filePath(QStringLiteral("none.pem")).toLocal8Bit();
    const auto boxes = [](auto change) {
        TSettings b = Secured();
        change(b);
        return b;
    };
    QTest::newRow("POP to None, a port that is none") << boxes([](TSettings& b) {
        b.POPSecurity = "0";
        b.POPPort = "abc";
    }) << popPort;
    QTest::newRow("POP to None, no certificates file") << boxes([&](TSettings& b) {
        b.POPSecurity = "0";
        b.TLSCAFile = missing;
    }) << unusable + QStringLiteral("No such file or directory");
    QTest::newRow("POP to None, the send page refused") << boxes([](TSettings& b) {
        b.POPSecurity = "0";
        b.POPPort = "110";
        b.SMTPPort = "25x";
    }) << QString::fromLatin1(kSmtpPortRefusal);
    QTest::newRow("SMTP to None, a port that is none") << boxes([](TSettings& b) {
        b.SMTPSecurity = "0";
        b.SMTPAuth = "0";
        b.SMTPPort = "abc";
    }) << QString::fromLatin1(kSmtpPortRefusal);
    QTest::newRow("SMTP to None with the login") << boxes([](TSettings& b) {
        b.SMTPSecurity = "0";
        b.SMTPPort = "25";
    }) << QString::fromLatin1(kSmtpLoginNeedsTls);
    // A token never goes in the clear.
    QTest::newRow("SMTP to None with an OAuth2 login") << boxes([](TSettings& b) {
        b.SMTPSecurity = "0";
        b.SMTPAuth = "2";
    }) << QString::fromLatin1(kOAuth2NeedsTls);
    QTest::newRow("SMTP OAuth2 login without a token") << boxes([](TSettings& b) {
        b.SMTPAuth = "2";
        b.SMTPPasswd.clear();
    }) << QString::fromLatin1(kNoSmtpPassword);
    QTest::newRow("SMTP to STARTTLS, the login without a password") << boxes([](TSettings& b) {
        b.SMTPSecurity = "2";
        b.SMTPUser = "new";
        b.SMTPPasswd.clear();
    }) << QString::fromLatin1(kNoSmtpPassword);
    QTest::newRow("SMTP to None, a folder for certificates, notify off")
        << boxes([&](TSettings& b) {
               b.POPDissabled = true;
               b.SMTPSecurity = "0";
               b.SMTPAuth = "0";
               b.TLSCAFile = dir_.path().toLocal8Bit();
           })
        << unusable + QStringLiteral("Is a directory");
    QTest::newRow("both to None, no POP password") << boxes([](TSettings& b) {
        b.POPSecurity = "0";
        b.SMTPSecurity = "0";
        b.SMTPAuth = "0";
        b.POPPasswd.clear();
    }) << QStringLiteral("You must give a POP password");
}

void TestSetupApply::refusedOkKeepsTheSecurity() {
    QFETCH(TSettings, boxes);
    QFETCH(QString, message);
    TProgramState state;
    state.Settings = Secured();
    const QByteArrayList before = SecureValues(state.Settings);
    TRecordingSetupHost host;
    QVERIFY(!ApplySetup(boxes, state, host));
    QCOMPARE(host.calls.back(), message);
    QVERIFY(!host.calls.contains(QStringLiteral("save")));
    QCOMPARE(SecureValues(state.Settings), before);
}

void TestSetupApply::soundSecureValuesTakenTogether() {
    TTestPki pki;
    QVERIFY2(pki.Ok(), pki.Log().constData());
    TProgramState state;
    state.Settings = MailReady();
    state.Settings.UnreadableSMTPPasswd = "sealed with another key";
    TSettings boxes = MailReady();
    boxes.POPSecurity = "2";
    boxes.POPPort = " 1110";
    boxes.SMTPSecurity = "1";
    boxes.SMTPPort = "4650";
    boxes.SMTPAuth = "1";
    boxes.SMTPUser = "ju";
    boxes.SMTPPasswd = "jp";
    boxes.TLSCAFile = pki.CA();
    TRecordingSetupHost host;
    QVERIFY(ApplySetup(boxes, state, host));
    QVERIFY(host.calls.contains(QStringLiteral("save")));
    boxes.POPPort = "1110";
    QCOMPARE(SecureValues(state.Settings), SecureValues(boxes));
    QVERIFY(state.Settings.UnreadableSMTPPasswd.isEmpty());
}

void TestSetupApply::smtpTokenLoginTakenOverTls_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("TLS, the token typed") << QByteArray("1") << QByteArray();
    QTest::newRow("STARTTLS, a token helper") << QByteArray("2") << QByteArray("oauth2-helper");
}

void TestSetupApply::smtpTokenLoginTakenOverTls() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, command);
    TProgramState state;
    state.Settings = MailReady();
    TSettings boxes = Secured();
    boxes.SMTPSecurity = security;
    boxes.SMTPAuth = "2";
    boxes.SMTPPasswdCommand = command;
    if (!command.isEmpty()) boxes.SMTPPasswd.clear();
    TRecordingSetupHost host;
    QVERIFY2(ApplySetup(boxes, state, host), qPrintable(host.calls.join(u'|')));
    QCOMPARE(state.Settings.SMTPAuth, QByteArray("2"));
    QCOMPARE(state.Settings.SMTPSecurity, security);
    QCOMPARE(state.Settings.SMTPPasswdCommand, command);
}

// A password command counts as a given password; a token login is refused without TLS and leaves
// the settings as they were.
void TestSetupApply::passwordCommandsAndTokens_data() {
    QTest::addColumn<QByteArray>("popCommand");
    QTest::addColumn<QByteArray>("smtpCommand");
    QTest::addColumn<QByteArray>("popSecurity");
    QTest::addColumn<QByteArray>("popAuth");
    QTest::addColumn<QString>("refusal");  // empty: OK takes the values
    QTest::newRow("POP command for the password")
        << QByteArray("pass show pop") << QByteArray() << QByteArray("1") << QByteArray("0")
        << QString();
    QTest::newRow("no POP password, no command")
        << QByteArray() << QByteArray() << QByteArray("1") << QByteArray("0")
        << QStringLiteral("You must give a POP password");
    QTest::newRow("SMTP command for the password")
        << QByteArray("pass show pop") << QByteArray("tok") << QByteArray("1") << QByteArray("1")
        << QString();
    QTest::newRow("token over TLS")
        << QByteArray("tok") << QByteArray() << QByteArray("2") << QByteArray("2") << QString();
    QTest::newRow("token in the clear")
        << QByteArray("tok") << QByteArray() << QByteArray("0") << QByteArray("2")
        << QStringLiteral("An OAuth2 login needs a secure connection.");
}

void TestSetupApply::passwordCommandsAndTokens() {
    QFETCH(QByteArray, popCommand);
    QFETCH(QByteArray, smtpCommand);
    QFETCH(QByteArray, popSecurity);
    QFETCH(QByteArray, popAuth);
    QFETCH(QString, refusal);
    TProgramState state;
    state.Settings = Secured();
    TSettings boxes = Secured();
    boxes.POPPasswd.clear();
    boxes.SMTPPasswd.clear();
    boxes.POPPasswdCommand = popCommand;
    boxes.SMTPPasswdCommand = smtpCommand;
    boxes.POPSecurity = popSecurity;
    boxes.POPAuth = popAuth;
    if (smtpCommand.isEmpty()) boxes.SMTPPasswd = "jp";
    TRecordingSetupHost host;
    QCOMPARE(ApplySetup(boxes, state, host), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QVERIFY2(host.calls.contains(refusal), qPrintable(host.calls.join(u'|')));
        QCOMPARE(state.Settings.POPAuth, QByteArray("0"));
        QCOMPARE(state.Settings.POPSecurity, QByteArray("1"));
        return;
    }
    QCOMPARE(state.Settings.POPPasswdCommand, popCommand);
    QCOMPARE(state.Settings.SMTPPasswdCommand, smtpCommand);
    QCOMPARE(state.Settings.POPAuth, popAuth);
}

QTEST_MAIN(TestSetupApply)
#include "tst_SetupApply.moc"
