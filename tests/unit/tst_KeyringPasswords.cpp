// The passwords with PasswordStore "1": the program core over a keyring in memory whose answers the
// test can hold back, to see the order of the steps and the waits.
#include <QtTest>

#include "platform/Sockets.h"
#include "settings/KeyringPasswords.h"
#include "settings/SettingsStore.h"
#include "shell/SetupHost.h"
#include "support/CoreFixture.h"
#include "support/HiveText.h"
#include "support/LoopbackClient.h"
#include "support/RunUntil.h"
#include "support/ScriptedServer.h"
#include "support/StoreFixture.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;
using Mode = TFakeKeyring::Mode;

namespace {

const QString kPopKey = QStringLiteral("jdoe/POPPasswd");
const QString kSmtpKey = QStringLiteral("jdoe/SMTPPasswd");

QByteArray Hive(const QByteArray& pop, const char* store, const QByteArray& extra = {}) {
    QByteArray body = kUserKey +
                      "\"POPServer\"=\"127.0.0.1\"\r\n\"POPUser\"=\"jd\"\r\n"
                      "\"POPDissabled\"=\"0\"\r\n\"POPPasswd\"=\"" +
                      pop + "\"\r\n" + extra;
    if (store != nullptr) body += "\"PasswordStore\"=\"" + QByteArray(store) + "\"\r\n";
    return body;
}

struct TFixture : TCoreFixture {
    TFixture(const QByteArray& hive, Mode mode) {
        keyring.mode = mode;
        WriteHiveFile(paths.hiveFile, hive);
    }
    void Save() {
        ISetupHost& host = *core;
        host.SaveToStore();
    }
    QByteArray Stored() const { return PasswordValue(ReadFileBytes(paths.hiveFile)); }
    TKeyringPasswords& Passwords() { return core->KeyringPasswords(); }
};

}  // namespace

class TestKeyringPasswords : public QObject {
    Q_OBJECT
  private slots:
    void passwordStoreLeftOutUntilSet_data();
    void passwordStoreLeftOutUntilSet();
    void startUpCheckUsesTheKeyringsPassword();
    void fingerAnswersWhileTheKeyringWaits();
    void theWaitForTheKeyringEnds();
    void fileEmptiedOnlyOnceTheKeyringConfirmed();
    void sealedInTheFileBeforeTheEntryGoes();
    void exitDuringAMoveSealsThePassword();
    void refusedMoveKeepsItSealedUntilTheUserSaves();
    void storeZeroNeverAsksTheKeyring();
};

void TestKeyringPasswords::passwordStoreLeftOutUntilSet_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("the file") << QByteArray("0") << QByteArray("0");
    QTest::newRow("the keyring") << QByteArray("1") << QByteArray("1");
    QTest::newRow("no such store") << QByteArray("7") << QByteArray("0");
}

void TestKeyringPasswords::passwordStoreLeftOutUntilSet() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, read);
    TStoreFixture f;
    TSettings s;
    SaveSettings(s, "jdoe", f.Store());
    QVERIFY(!ValueNames(ReadFileBytes(f.hive)).contains("PasswordStore"));
    s.PasswordStore = stored;
    SaveSettings(s, "jdoe", f.Store());
    TSettings loaded;
    LoadSettings(loaded, "jdoe", f.Store());
    QCOMPARE(loaded.PasswordStore, read);
    // Once stored, it stays in the file, back at its default too; never stored, it stays out.
    s.PasswordStore = "0";
    SaveSettings(s, "jdoe", f.Store());
    QCOMPARE(ReadFileBytes(f.hive).contains("\"PasswordStore\"=\"0\""), stored != "0");
}

void TestKeyringPasswords::startUpCheckUsesTheKeyringsPassword() {
    TScriptedServer peer({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Send("+OK\r\n"),
                        P::Expect("PASS from keyring\r\n"), P::Send("+OK\r\n"),
                        P::Expect("STAT\r\n"), P::Send("+OK 0 0\r\n"), P::Expect("QUIT\r\n"),
                        P::Send("+OK bye\r\n")});
    TFixture f(Hive("", "1", "\"POPStartCheck\"=\"1\"\r\n"), Mode::Open);
    f.keyring.entries.insert(kPopKey, "from keyring");
    f.Start({0, 0, peer.Port(), 0});
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.boxes.Texts(), QStringList());
    QCOMPARE(f.keyring.calls,
             QStringList({QStringLiteral("read ") + kPopKey, QStringLiteral("read ") + kSmtpKey}));
}

void TestKeyringPasswords::fingerAnswersWhileTheKeyringWaits() {
    TFixture f(Hive("", "1"), Mode::Silent);
    f.Start();
    const auto port = static_cast<quint16>(f.core->Sockets().ListeningPort());
    TLoopbackClient client(port);
    QVERIFY(client.WaitConnected());
    client.Send("\r\n");
    QVERIFY(client.ReadUntilClosed().startsWith("Finger Reply:"));
    // Still waiting: nothing said yet, nothing that needs the password started.
    QVERIFY(!f.Passwords().Idle());
    QCOMPARE(f.boxes.Texts(), QStringList());
}

void TestKeyringPasswords::theWaitForTheKeyringEnds() {
    TFixture f(Hive("", "1"), Mode::Silent);
    f.Create();
    f.Passwords().SetLimit(50);
    f.core->FormCreate();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    QCOMPARE(f.boxes.Texts(), QStringList({QString::fromLatin1(kKeyringUnreadablePopText),
                                           QStringLiteral("You must give a POP3 Password\r\n")}));
    QVERIFY(f.LogLines().contains(kKeyringUnreadableSmtpText));
}

void TestKeyringPasswords::fileEmptiedOnlyOnceTheKeyringConfirmed() {
    TFixture f(Hive("pa55", nullptr), Mode::Held);
    f.Start();
    f.Save();
    const QByteArray sealed = f.Stored();
    QVERIFY(sealed.startsWith("hex:"));
    f.state->Settings.PasswordStore = "1";
    f.Save();
    QCOMPARE(f.keyring.calls, QStringList{QStringLiteral("write ") + kPopKey});
    QCOMPARE(f.Stored(), sealed);
    f.keyring.Release();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    QCOMPARE(f.keyring.entries.value(kPopKey), QByteArray("pa55"));
    QCOMPARE(f.Stored(), QByteArray("\"\""));
}

void TestKeyringPasswords::sealedInTheFileBeforeTheEntryGoes() {
    TFixture f(Hive("", "1"), Mode::Held);
    f.keyring.entries.insert(kPopKey, "pa55");
    f.Start();
    f.keyring.Release();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray("pa55"));
    f.keyring.calls.clear();

    f.state->Settings.PasswordStore = "0";
    f.Save();
    QVERIFY(f.Stored().startsWith("hex:"));
    QCOMPARE(f.keyring.calls, QStringList{QStringLiteral("remove ") + kPopKey});
    QVERIFY(f.keyring.entries.contains(kPopKey));
    f.keyring.Release();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    QVERIFY(!f.keyring.entries.contains(kPopKey));
}

void TestKeyringPasswords::exitDuringAMoveSealsThePassword() {
    TFixture f(Hive("", "1"), Mode::Held);
    f.Start();
    f.keyring.Release();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    // A new password on its way into the keyring when the program ends.
    f.state->Settings.POPPasswd = "new one";
    f.Save();
    QCOMPARE(f.Stored(), QByteArray("\"\""));
    f.boxes.QueueAnswer(true);
    f.core->Exit1Click();
    QVERIFY(f.Stored().startsWith("hex:"));
    TSettings loaded;
    LoadSettings(loaded, "jdoe", {f.paths.hiveFile, &f.protection, {}});
    QCOMPARE(loaded.POPPasswd, QByteArray("new one"));
}

void TestKeyringPasswords::refusedMoveKeepsItSealedUntilTheUserSaves() {
    TFixture f(Hive("pa55", "1"), Mode::Locked);
    f.Start();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    // Found in the file, the POP password is the one in use: nothing to say about it.
    QCOMPARE(f.boxes.Texts(), QStringList());
    f.keyring.calls.clear();
    f.Save();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    QVERIFY(f.Stored().startsWith("hex:"));
    QVERIFY(f.LogLines().contains(
        "The POP password could not be stored in the desktop keyring (locked); it stays sealed in "
        "the settings file."));
    // Tried once per save of the user's, not again by the save that sealed it.
    QCOMPARE(f.keyring.calls, QStringList{QStringLiteral("write ") + kPopKey});

    f.keyring.mode = Mode::Open;
    f.Save();
    QVERIFY(RunUntil([&f] { return f.Passwords().Idle(); }));
    QCOMPARE(f.keyring.entries.value(kPopKey), QByteArray("pa55"));
    QCOMPARE(f.Stored(), QByteArray("\"\""));
}

void TestKeyringPasswords::storeZeroNeverAsksTheKeyring() {
    TFixture f(Hive("pa55", nullptr), Mode::Open);
    f.Start();
    f.Save();
    f.boxes.QueueAnswer(true);
    f.core->Exit1Click();
    QVERIFY(f.Stored().startsWith("hex:"));
    QCOMPARE(f.keyring.calls, QStringList());
    QVERIFY(!ValueNames(ReadFileBytes(f.paths.hiveFile)).contains("PasswordStore"));
}

QTEST_MAIN(TestKeyringPasswords)
#include "tst_KeyringPasswords.moc"
