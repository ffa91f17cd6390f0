/*
 * Exercises loading and saving of settings against a hive kept as a text file. Each test builds
 * its own fixture, which supplies the store, the path of the hive, the protection key file and the
 * collected log lines, so nothing carries over between tests. The hive gets its content either as
 * raw text, to pin down how stored values are decoded, or through a save, to pin down what is
 * written. Results are then checked on the loaded struct, on the bytes of the file, or on both.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/DataProtection.h"
#include "platform/RegistryError.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/StoreFixture.h"

using namespace tesslane;
using namespace tesslane::test;

class TestSettingsStore : public QObject {
    Q_OBJECT
  private slots:
    void emptyHiveGivesDefaultsAndWritesNothing();
    void decoding_data();
    void decoding();
    void wrongTypeStopsLoadingAtThatValue();
    void emptyValueOfAnyTypeIsEmptyText();
    void saveThenLoadRoundTrips();
    void clearTextPasswordIsUsedThenSavedProtected();
    void unopenablePasswordGivesEmptyAndALogLine();
    void unopenablePasswordIsWrittenBackAsItWas();
    void loginNameWithBackslashIsOneKeyDeeper();
    void twoLoginsShareTheGlobalValues();
    void failedSaveLeavesTheHiveAsItWas();
};

void TestSettingsStore::emptyHiveGivesDefaultsAndWritesNothing() {
    TStoreFixture f;
    TSettings s;
    // Loading must overwrite what the struct already held; without this odd value, a load that did
    // nothing would pass as well.
    s.RealName = "not a default";
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s, TSettings{});
    QCOMPARE(s.EMailAddress, QByteArray("user@example.invalid"));
    // A load only reads, so it must not leave a new hive behind.
    QVERIFY(!QFile::exists(f.hive));
    QVERIFY(f.logLines.isEmpty());
}

void TestSettingsStore::decoding_data() {
    QTest::addColumn<QByteArray>("line");  // a value line in the per-user or global key
    QTest::addColumn<bool>("global");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("flag");  // the boolean named in the line; -1 when not a boolean
    const auto interval = [](const char* name, const char* stored, int expected) {
        // The stored text goes in quotes, so even numbers reach the loader as string values. The
        // flag of -1 makes decoding() skip the boolean check.
        QTest::newRow(name) << QByteArray("\"POPInterval\"=\"") + stored + "\"" << false << expected
                            << -1;
    };
    // Intervals end up within 5 to 999, so 3 is raised to 5 and 1000 lowered to 999.
    interval("interval 3 -> 5", "3", 5);
    interval("interval 1000 -> 999", "1000", 999);
    // The number is cut to 16 bits before the range is applied: 70000 - 65536 = 4464, which is
    // lowered to 999, while 65541 - 65536 = 5 is in range. Applying the range first would turn
    // 65541 into 999.
    interval("interval 70000 -> 999 (low bits 4464)", "70000", 999);
    interval("interval 65541 -> 5 (low bits 5)", "65541", 5);
    interval("interval 0x10 -> 16", "0x10", 16);
    interval("interval $1F -> 31", "$1F", 31);
    // Text that is empty or no number gives the default of 10, not the lower bound of 5.
    interval("interval no number -> 10", "ten", 10);
    interval("interval empty -> 10", "", 10);
    interval("interval -1 -> 999 (low bits 65535)", "-1", 999);
    interval("interval 999 stays", "999", 999);
    const auto flag = [](const char* name, const char* line, bool global, int expected) {
        // These lines hold no interval, so the default of 10 is expected beside the flag.
        QTest::newRow(name) << QByteArray(line) << global << 10 << expected;
    };
    flag("bool 2 is true", "\"POPSound\"=\"2\"", false, 1);
    flag("bool -1 is true", "\"POPSound\"=\"-1\"", false, 1);
    flag("bool 0 is false", "\"Beep\"=\"0\"", true, 0);
    // Unusable text falls back to the default of the field itself, which is false for POPSound and
    // true for Beep.
    flag("bool empty gives default false", "\"POPSound\"=\"\"", false, 0);
    flag("bool no number gives default true", "\"Beep\"=\"yes\"", true, 1);
    flag("bool $0 is false", "\"Beep\"=\"$0\"", true, 0);
}

void TestSettingsStore::decoding() {
    QFETCH(QByteArray, line);
    QFETCH(bool, global);
    QFETCH(int, interval);
    QFETCH(int, flag);
    TStoreFixture f;
    WriteHiveFile(f.hive, (global ? kGlobalKey : kUserKey) + line + "\r\n");
    TSettings s;
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(int{s.POPInterval}, interval);
    // The field to check is picked by the name in the line, so a row for another boolean needs a
    // further case here.
    if (flag >= 0) QCOMPARE(line.contains("Beep") ? s.Beep : s.POPSound, flag == 1);
}

void TestSettingsStore::wrongTypeStopsLoadingAtThatValue() {
    TStoreFixture f;
    WriteHiveFile(f.hive, kUserKey +
                              "\"RealName\"=\"Jane Doe\"\r\n"
                              "\"POPServer\"=dword:00000001\r\n"
                              "\"POPUser\"=\"stored user\"\r\n");
    TSettings s;
    s.POPUser = "in memory";
    try {
        LoadSettings(s, "jdoe", f.Store());
        QFAIL("no error");
    } catch (const ERegistryException& e) {
        QCOMPARE(e.Text(), QStringLiteral("Invalid data type for 'POPServer'"));
    }
    // Nothing is rolled back on the error: RealName was read before the bad value and stays, while
    // POPUser comes after it and keeps its value from memory although the hive holds another.
    QCOMPARE(s.RealName, QByteArray("Jane Doe"));
    QCOMPARE(s.POPUser, QByteArray("in memory"));
}

void TestSettingsStore::emptyValueOfAnyTypeIsEmptyText() {
    TStoreFixture f;
    // The first value is binary with no bytes; the second is a string given as bytes, "A", NUL,
    // "B".
    WriteHiveFile(f.hive, kUserKey + "\"RealName\"=hex:\r\n\"HPhone\"=hex(1):41,00,42\r\n");
    TSettings s;
    LoadSettings(s, "jdoe", f.Store());
    // A stored empty value counts as present, so it does not bring back the default name.
    QCOMPARE(s.RealName, QByteArray());
    QCOMPARE(s.HPhone, QByteArray("A"));  // the text ends at the first NUL
}

void TestSettingsStore::saveThenLoadRoundTrips() {
    TStoreFixture f;
    TSettings s;
    s.Enable = false;
    // The quotes and the closing backslash need escaping in the hive text, and the byte E4 is not
    // valid UTF-8 here, so the text must travel as plain bytes.
    s.RealName = QByteArray("J\xe4ne \"Q\" Doe\\", 13);
    s.Plan = "/home/jdoe/.plan";
    s.POPInterval = 999;
    // The explicit length keeps the NUL inside the password; built from the bare literal it would
    // end after "p".
    s.POPPasswd = QByteArray("p\0w", 3);
    s.ProgramsTalk = "/usr/bin/talk -x";
    s.ProgramsTIcon = true;
    SaveSettings(s, "jdoe", f.Store());
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back, s);
    const QByteArray file = ReadFileBytes(f.hive);
    // A backslash in a value name is doubled in the file, so the name there reads Programs\\Talk.
    QVERIFY(file.contains("\"Programs\\\\Talk\"=\"/usr/bin/talk -x\""));
    // Numbers and booleans are saved as quoted text, the same form the decoding rows read.
    QVERIFY(file.contains("\"POPInterval\"=\"999\""));
    QVERIFY(file.contains("\"Enable\"=\"0\""));
}

void TestSettingsStore::clearTextPasswordIsUsedThenSavedProtected() {
    TStoreFixture f;
    WriteHiveFile(f.hive, kUserKey + "\"POPPasswd\"=\"old-clear-pw\"\r\n");
    TSettings s;
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s.POPPasswd, QByteArray("old-clear-pw"));
    SaveSettings(s, "jdoe", f.Store());
    const QByteArray file = ReadFileBytes(f.hive);
    QVERIFY(!file.contains("old-clear-pw"));
    // Saving turns the quoted password into a binary value, and the load below must still give the
    // same text.
    QVERIFY(file.contains("\"POPPasswd\"=hex:"));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back.POPPasswd, QByteArray("old-clear-pw"));
    QVERIFY(f.logLines.isEmpty());
}

void TestSettingsStore::unopenablePasswordGivesEmptyAndALogLine() {
    TStoreFixture f;
    TSettings s;
    s.POPPasswd = "secret";
    SaveSettings(s, "jdoe", f.Store());
    // As after copying the settings to another account: the key is not there.
    QVERIFY(QFile::remove(f.protection.KeyFile()));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back.POPPasswd, QByteArray());
    QCOMPARE(f.logLines.size(), 1);
    QVERIFY(!f.logLines.front().contains("secret"));
    // Loading must not make a new key in place of the lost one.
    QVERIFY(!QFile::exists(f.protection.KeyFile()));
}

void TestSettingsStore::unopenablePasswordIsWrittenBackAsItWas() {
    TStoreFixture f;
    TSettings s;
    s.POPPasswd = "secret";
    SaveSettings(s, "jdoe", f.Store());
    const QByteArray sealed = PasswordValue(ReadFileBytes(f.hive));
    QVERIFY(sealed.startsWith("hex:"));
    const QString away = f.protection.KeyFile() + QStringLiteral(".away");
    // The key is moved rather than removed, because the same key must return for the last part of
    // the test.
    QVERIFY(QFile::rename(f.protection.KeyFile(), away));

    TSettings keyless;
    LoadSettings(keyless, "jdoe", f.Store());
    QCOMPARE(keyless.POPPasswd, QByteArray());
    QCOMPARE(f.logLines, QList<QByteArray>{kUnreadablePasswordText});
    keyless.RealName = "Changed meanwhile";
    SaveSettings(keyless, "jdoe", f.Store());
    // The second save shows that the first did not use up the sealed value the load had kept. The
    // changed name below proves that the saves did write.
    SaveSettings(keyless, "jdoe", f.Store());
    QCOMPARE(PasswordValue(ReadFileBytes(f.hive)), sealed);
    QVERIFY(ReadFileBytes(f.hive).contains("\"RealName\"=\"Changed meanwhile\""));

    // The key is back: the password opens again.
    QVERIFY(QFile::rename(away, f.protection.KeyFile()));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back.POPPasswd, QByteArray("secret"));
    // Once the password opens, no sealed copy is kept beside it.
    QCOMPARE(back.UnreadablePOPPasswd, QByteArray());
    QCOMPARE(f.logLines.size(), 1);
}

void TestSettingsStore::loginNameWithBackslashIsOneKeyDeeper() {
    TStoreFixture f;
    TSettings s;
    s.RealName = "Deep";
    SaveSettings(s, "jo\\x", f.Store());
    const QByteArray file = ReadFileBytes(f.hive);
    // Backslashes in a key heading stay single, unlike those in a value name.
    QVERIFY(file.contains("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jo\\x]"));
    TSettings back;
    LoadSettings(back, "jo\\x", f.Store());
    QCOMPARE(back.RealName, QByteArray("Deep"));
    TSettings other;
    LoadSettings(other, "jo", f.Store());
    // The parent key must not pick up values of the deeper one, so "jo" gets the default name.
    QCOMPARE(other.RealName, QByteArray("Unknown"));
}

void TestSettingsStore::twoLoginsShareTheGlobalValues() {
    TStoreFixture f;
    TSettings a;
    a.RealName = "Ann";
    a.Beep = false;
    SaveSettings(a, "ann", f.Store());
    TSettings b;
    b.RealName = "Bob";
    b.EnableInfo = false;
    // Beep was never touched in b, so this save writes its default of true over the false that Ann
    // stored.
    SaveSettings(b, "bob", f.Store());
    TSettings back;
    LoadSettings(back, "ann", f.Store());
    QCOMPARE(back.RealName, QByteArray("Ann"));
    QVERIFY(back.Beep);  // Bob's save wrote the shared value last
    QVERIFY(!back.EnableInfo);
}

void TestSettingsStore::failedSaveLeavesTheHiveAsItWas() {
    TStoreFixture f;
    WriteHiveFile(f.hive, kGlobalKey + "\"Enable\"=\"1\"\r\n");
    const QByteArray before = ReadFileBytes(f.hive);
    TSettings s;
    s.Enable = false;
    // An empty name component cannot be a key; the globals written before it must not land.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, SaveSettings(s, "a\\\\b", f.Store()));
    // A save lands whole or not at all: the stored "1" must not have become "0".
    QCOMPARE(ReadFileBytes(f.hive), before);
}

QTEST_APPLESS_MAIN(TestSettingsStore)
#include "tst_SettingsStore.moc"
