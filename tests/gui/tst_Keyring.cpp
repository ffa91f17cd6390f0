// The passwords in a real desktop keyring: GNOME Keyring's daemon on a private session bus, which
// with_keyring.sh starts (unlocked with a test password, or not at all) before this program.
#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "platform/QtKeyring.h"
#include "settings/KeyringPasswords.h"
#include "settings/SettingsStore.h"
#include "shell/SetupHost.h"
#include "shell/ui/SetupDialog.h"
#include "shell/ui/TrayMenus.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/RunUntil.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

const QString kPopKey = QStringLiteral("jdoe/POPPasswd");
const QString kSmtpKey = QStringLiteral("jdoe/SMTPPasswd");

QByteArray Mode() { return qgetenv("TESSLANE_TEST_KEYRING"); }

// The mail values of a user who checks and sends with a login; the passwords as given, in the
// clear, as an earlier installation left them, and where they are kept.
QByteArray MailHive(const QByteArray& pop, const QByteArray& smtp, const char* store) {
    QByteArray body = kUserKey;
    const auto value = [&body](const char* name, const QByteArray& text) {
        body += '"' + QByteArray(name) + "\"=\"" + text + "\"\r\n";
    };
    value("POPServer", "pop.example.invalid");
    value("POPUser", "jdoe");
    value("POPPasswd", pop);
    value("POPDissabled", "0");
    value("SMTPServer", "smtp.example.invalid");
    value("SMTPSecurity", "2");
    value("SMTPAuth", "1");
    value("SMTPUser", "jdoe@example.invalid");
    value("SMTPPasswd", smtp);
    if (store != nullptr) value("PasswordStore", store);
    return body;
}

// What the keyring's own command-line client finds under the program's name for a key.
std::optional<QByteArray> Lookup(const QString& key) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Tesslane"),
                QStringLiteral("user"), key});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return std::nullopt;
    return tool.readAllStandardOutput();
}

// What the same library as the program's reads for a key.
IKeyring::TReply ReadBack(const QString& key) {
    TQtKeyring keyring;
    QObject context;
    std::optional<IKeyring::TReply> reply;
    keyring.Read(key, &context, [&reply](const IKeyring::TReply& r) { reply = r; });
    if (!RunUntil([&reply] { return reply.has_value(); })) qFatal("the keyring did not answer");
    return *reply;
}

// The Secret Service's items for a key: the unlocked ones and the locked ones.
std::pair<int, int> Items(const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> attributes{{QStringLiteral("server"), QStringLiteral("Tesslane")},
                                      {QStringLiteral("user"), key}};
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {-1, -1};
    const auto count = [](const QVariant& v) {
        return static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(v).size());
    };
    return {count(reply.arguments().at(0)), count(reply.arguments().at(1))};
}

void LockLoginKeyring() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) qFatal("the keyring did not lock");
}

// The program on the real keyring, started on a hive file written beforehand, and started again
// over the same files the way a program that was ended at any point starts: nothing is saved on
// the way out.
struct TKeyringFixture : TMainFormFixture {
    explicit TKeyringFixture(const QByteArray& hive) {
        keyringInUse = &real;
        WriteHiveFile(paths.hiveFile, hive);
        Start();
    }
    void Restart() {
        Destroy();
        boxes.Clear();
        Start();
    }
    TKeyringPasswords& Passwords() { return core->KeyringPasswords(); }
    bool WaitIdle() {
        return RunUntil([this] { return Passwords().Idle(); }, 30000);
    }
    QCheckBox* KeyringBox() {
        mainForm->Menus().Setup1->trigger();
        setup->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        return setup->findChild<QCheckBox*>(QStringLiteral("KeyringBox"));
    }
    // Setup with the keyring box as given, confirmed once the box can be used.
    void SetupWithKeyring(bool on) {
        QCheckBox* box = KeyringBox();
        QVERIFY(QTest::qWaitFor([box] { return box->isEnabled(); }, 10000));
        box->setChecked(on);
        setup->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        QVERIFY(!setup->isVisible());
        QVERIFY(WaitIdle());
    }
    // A value's stored form in the hive file as it is now, its lines joined; "(none)" when the
    // file lacks it.
    QByteArray Stored(const char* name) const {
        const QByteArray hive = ReadFileBytes(paths.hiveFile).replace('\r', "");
        const QByteArray prefix = '"' + QByteArray(name) + "\"=";
        const qsizetype at = hive.indexOf(prefix);
        if (at < 0) return "(none)";
        QByteArray value;
        for (qsizetype from = at + prefix.size();;) {
            const qsizetype end = hive.indexOf('\n', from);
            const QByteArray line = hive.mid(from, end < 0 ? -1 : end - from);
            if (!line.endsWith('\\') || end < 0) return value + line;
            value += line.chopped(1);
            from = end + 1;
        }
    }
    TSettings Loaded() const {
        TSettings s;
        LoadSettings(s, "jdoe", {paths.hiveFile, &protection, {}});
        return s;
    }

    TQtKeyring real;
};

}  // namespace

class TestKeyring : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void keyringBoxFollowsTheService();
    void storeAndReadAfterRestart_data();
    void storeAndReadAfterRestart();
    void moveOffWithoutLoss();
    void endedBetweenTheStepsOfAMove_data();
    void endedBetweenTheStepsOfAMove();
    void sealedFileUntouchedWhileInTheKeyring();
    void lockedKeyringAtStartUp();
    void absentKeyring();
    void absentKeyringKeepsAFoundPasswordSealed();
};

void TestKeyring::init() {
    const QByteArray wanted =
        QTest::currentTestFunction() == QByteArray("absentKeyring") ||
                QTest::currentTestFunction() == QByteArray("absentKeyringKeepsAFoundPasswordSealed")
            ? "absent"
            : "unlocked";
    if (Mode().isEmpty()) QSKIP("needs a keyring bus: run through with_keyring.sh");
    if (Mode() != wanted) QSKIP("runs with the keyring " + wanted + ", not " + Mode());
    // Locking the keyring cannot be undone without a person: that case has a daemon of its own.
    const bool lockRun = qEnvironmentVariableIsSet("TESSLANE_TEST_KEYRING_LOCK");
    if ((QTest::currentTestFunction() == QByteArray("lockedKeyringAtStartUp")) != lockRun &&
        wanted == "unlocked")
        QSKIP("the locked keyring runs by itself, with a daemon of its own");
}

void TestKeyring::keyringBoxFollowsTheService() {
    TKeyringFixture f(MailHive("pop secret", "smtp secret", nullptr));
    QCheckBox* box = f.KeyringBox();
    QCOMPARE(box->text(), QStringLiteral("Keep passwords in the desktop &keyring"));
    QVERIFY(!box->isChecked());
    QTRY_VERIFY(box->isEnabled());
    // Nothing was stored: the keyring is asked whether it answers, and that is all.
    QCOMPARE(Items(kPopKey), std::make_pair(0, 0));
}

void TestKeyring::storeAndReadAfterRestart_data() {
    QTest::addColumn<QByteArray>("pop");
    QTest::addColumn<QByteArray>("smtp");
    QTest::newRow("plain") << QByteArray("pa55 word") << QByteArray("smtp pa55");
    QTest::newRow("UTF-8 text") << QByteArray("p\xc3\xa4ss \xe2\x82\xac")
                                << QByteArray("\xc3\xa9t\xc3\xa9");
    // Kept by the library as bytes, not as text.
    QTest::newRow("no UTF-8 text") << QByteArray("p\xe4ss\xff") << QByteArray("sm\x80tp");
}

void TestKeyring::storeAndReadAfterRestart() {
    QFETCH(QByteArray, pop);
    QFETCH(QByteArray, smtp);
    TKeyringFixture f(MailHive(pop, smtp, nullptr));
    f.SetupWithKeyring(true);

    QCOMPARE(f.Stored("PasswordStore"), QByteArray("\"1\""));
    QCOMPARE(f.Stored("POPPasswd"), QByteArray("\"\""));
    QCOMPARE(f.Stored("SMTPPasswd"), QByteArray("\"\""));
    QCOMPARE(ReadBack(kPopKey).secret, pop);
    QCOMPARE(ReadBack(kSmtpKey).secret, smtp);
    if (QString::fromUtf8(pop).toUtf8() == pop) {
        QCOMPARE(Lookup(kPopKey), std::optional<QByteArray>(pop));
        QCOMPARE(Lookup(kSmtpKey), std::optional<QByteArray>(smtp));
    }

    f.Restart();
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.state->Settings.POPPasswd, pop);
    QCOMPARE(f.state->Settings.SMTPPasswd, smtp);
    QCOMPARE(f.boxes.Texts(), QStringList());
    // The mail checks have the password: the menu's check asks for none.
    f.mainForm->Menus().CheckMail1->trigger();
    QVERIFY(!f.boxes.Texts().contains(QStringLiteral("You must specify a POP password")));
}

void TestKeyring::moveOffWithoutLoss() {
    TKeyringFixture f(MailHive("pop secret", "smtp secret", nullptr));
    f.SetupWithKeyring(true);
    QVERIFY(Lookup(kPopKey).has_value());

    f.SetupWithKeyring(false);
    QCOMPARE(f.Stored("PasswordStore"), QByteArray("\"0\""));
    QVERIFY2(f.Stored("POPPasswd").startsWith("hex:"), f.Stored("POPPasswd"));
    QVERIFY2(f.Stored("SMTPPasswd").startsWith("hex:"), f.Stored("SMTPPasswd"));
    QCOMPARE(Items(kPopKey), std::make_pair(0, 0));
    QCOMPARE(Items(kSmtpKey), std::make_pair(0, 0));

    f.Restart();
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray("pop secret"));
    QCOMPARE(f.state->Settings.SMTPPasswd, QByteArray("smtp secret"));
    QCOMPARE(f.boxes.Texts(), QStringList());
}

// The program ends (as if killed) between the keyring's confirmation and the save of the file, or
// between the save and the removal: the password is in both places, in use after the next start,
// and where the settings say after the next save. (An entry left behind by a move out stays: with
// the file chosen, the keyring is not asked at all.)
void TestKeyring::endedBetweenTheStepsOfAMove_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("into the keyring") << true << QByteArray("POPPasswd stored in the keyring");
    QTest::newRow("out of the keyring") << false << QByteArray("POPPasswd sealed in the file");
}

void TestKeyring::endedBetweenTheStepsOfAMove() {
    QFETCH(bool, on);
    QFETCH(QByteArray, step);
    TKeyringFixture f(MailHive("pop secret", "smtp secret", on ? nullptr : "1"));
    if (on) {
        // Sealed by a save, as a user of the file has it.
        ISetupHost& host = *f.core;
        host.SaveToStore();
    } else {
        // Into the keyring first, so there is something to move out.
        f.SetupWithKeyring(true);
        QVERIFY(Lookup(kPopKey).has_value());
    }
    const QByteArray sealedBefore = f.Stored("POPPasswd");
    QByteArrayList steps;
    f.Passwords().SetStepPause(60000, [&steps](const QByteArray& s) { steps << s; });
    f.mainForm->Menus().Setup1->trigger();
    f.setup->findChild<QCheckBox*>(QStringLiteral("KeyringBox"))->setChecked(on);
    QTRY_VERIFY(f.setup->findChild<QCheckBox*>(QStringLiteral("KeyringBox"))->isEnabled());
    f.setup->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QVERIFY(RunUntil([&steps, &step] { return steps.contains(step); }, 30000));

    // Both places hold it now.
    QCOMPARE(Lookup(kPopKey), std::optional<QByteArray>("pop secret"));
    if (on) {
        QCOMPARE(f.Stored("POPPasswd"), sealedBefore);
        QVERIFY2(sealedBefore.startsWith("hex:"), sealedBefore);
    } else {
        QVERIFY2(f.Stored("POPPasswd").startsWith("hex:"), f.Stored("POPPasswd"));
    }

    f.Restart();
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray("pop secret"));
    QCOMPARE(f.boxes.Texts(), QStringList());
    f.SetupWithKeyring(on);
    QCOMPARE(f.Loaded().POPPasswd, on ? QByteArray() : QByteArray("pop secret"));
    if (on) QCOMPARE(Lookup(kPopKey), std::optional<QByteArray>("pop secret"));
}

void TestKeyring::sealedFileUntouchedWhileInTheKeyring() {
    // Found in the clear with the keyring chosen by hand: moved at the first save.
    TKeyringFixture f(MailHive("pop secret", "smtp secret", "1"));
    f.SetupWithKeyring(true);
    QCOMPARE(f.Stored("POPPasswd"), QByteArray("\"\""));
    const QByteArray hive = ReadFileBytes(f.paths.hiveFile);
    QVERIFY(!hive.contains("secret"));
    QVERIFY(!hive.contains("hex:"));

    // A new password goes to the keyring only.
    f.mainForm->Menus().Setup1->trigger();
    f.setup->findChild<QLineEdit*>(QStringLiteral("POP3PasswdEditor"))
        ->setText(QStringLiteral("new pop"));
    f.setup->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QVERIFY(f.WaitIdle());
    QCOMPARE(Lookup(kPopKey), std::optional<QByteArray>("new pop"));
    QCOMPARE(ReadFileBytes(f.paths.hiveFile), hive);

    // Exit saves; nothing is sealed, and no key was ever made for sealing.
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(ReadFileBytes(f.paths.hiveFile), hive);
    QVERIFY(!QFile::exists(f.paths.keyFile));
    f.Restart();
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray("new pop"));
}

void TestKeyring::lockedKeyringAtStartUp() {
    TKeyringFixture f(MailHive("pop secret", "smtp secret", nullptr));
    f.SetupWithKeyring(true);
    const QByteArray hive = ReadFileBytes(f.paths.hiveFile);
    LockLoginKeyring();

    f.Restart();
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.boxes.Texts(), QStringList({QString::fromLatin1(kKeyringUnreadablePopText),
                                           QStringLiteral("You must give a POP3 Password\r\n")}));
    QVERIFY(f.core->Log().Text().contains(kKeyringUnreadablePopText));
    QVERIFY(f.core->Log().Text().contains(kKeyringUnreadableSmtpText));
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray());
    f.boxes.Clear();
    f.mainForm->Menus().CheckMail1->trigger();
    QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("You must specify a POP password")});

    // Exit saves: the file's empty values and the keyring's entries are as they were.
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(ReadFileBytes(f.paths.hiveFile), hive);
    QCOMPARE(Items(kPopKey), std::make_pair(0, 1));
    QCOMPARE(Items(kSmtpKey), std::make_pair(0, 1));
}

void TestKeyring::absentKeyring() {
    const QByteArray written = MailHive("", "", "1");
    TKeyringFixture f(written);
    QVERIFY(f.WaitIdle());
    // Then, as with no password given, the usual warning.
    QCOMPARE(f.boxes.Texts(), QStringList({QString::fromLatin1(kKeyringUnreadablePopText),
                                           QStringLiteral("You must give a POP3 Password\r\n")}));
    QVERIFY(f.core->Log().Text().contains(kKeyringUnreadableSmtpText));

    // The box cannot be used: nothing answers for the keyring.
    QCheckBox* box = f.KeyringBox();
    QVERIFY(box->isChecked());
    bool answered = true;
    bool asked = false;
    f.real.Probe(f.setup.get(), [&](bool a) {
        answered = a;
        asked = true;
    });
    QVERIFY(RunUntil([&asked] { return asked; }));
    QVERIFY(!answered);
    QVERIFY(!box->isEnabled());
    f.setup->findChild<QPushButton*>(QStringLiteral("Button2"))->click();

    f.boxes.Clear();
    f.mainForm->Menus().CheckMail1->trigger();
    QCOMPARE(f.boxes.Texts(), QStringList{QStringLiteral("You must specify a POP password")});
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(f.Stored("PasswordStore"), QByteArray("\"1\""));
    QCOMPARE(f.Stored("POPPasswd"), QByteArray("\"\""));
    QCOMPARE(f.Stored("SMTPPasswd"), QByteArray("\"\""));
}

void TestKeyring::absentKeyringKeepsAFoundPasswordSealed() {
    TKeyringFixture f(MailHive("pop secret", "smtp secret", "1"));
    QCOMPARE(f.boxes.Texts(), QStringList());
    // A save tries the move; the keyring is not there, so the password is sealed in the file.
    ISetupHost& host = *f.core;
    host.SaveToStore();
    QVERIFY(f.WaitIdle());
    QVERIFY2(f.Stored("POPPasswd").startsWith("hex:"), f.Stored("POPPasswd"));
    QVERIFY2(f.Stored("SMTPPasswd").startsWith("hex:"), f.Stored("SMTPPasswd"));
    QVERIFY(!ReadFileBytes(f.paths.hiveFile).contains("secret"));
    QVERIFY(f.core->Log().Text().contains(
        "The POP password could not be stored in the desktop keyring"));
    f.Restart();
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray("pop secret"));
    QCOMPARE(f.state->Settings.SMTPPasswd, QByteArray("smtp secret"));
}

QTEST_MAIN(TestKeyring)
#include "tst_Keyring.moc"
