#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/DataProtection.h"
#include "settings/SecureMailValues.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/StoreFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// Cuts the stored form of the password out of the hive text, still encoded, so that tests can
// compare sealed bytes without opening them. A missing value gives an empty array.
QByteArray SmtpPasswordValue(const QByteArray& hiveText) {
    const QByteArray name = "\"SMTPPasswd\"=";
    const qsizetype start = hiveText.indexOf(name);
    if (start < 0) return {};
    QByteArray rest = hiveText.mid(start + name.size());
    // The value ends with the next value's name.
    const qsizetype next = rest.indexOf("\r\n\"");
    // If no further value follows, everything up to the end of the text is returned, the line end
    // included.
    return next < 0 ? rest : rest.left(next);
}

}  // namespace

class TestSmtpLoginSettings : public QObject {
    Q_OBJECT
  private slots:
    void defaults();
    void decoding_data();
    void decoding();
    void typedPorts_data();
    void typedPorts();
    void savedOnceSetAfterTheOtherValuesInOrder();
    void roundTripAndThePasswordSealed();
    void clearTextPasswordIsUsedThenSealed();
    void unreadablePasswordIsKeptAndNoted();
};

void TestSmtpLoginSettings::defaults() {
    TStoreFixture f;
    TSettings s;
    s.SMTPSecurity = "2";
    s.SMTPAuth = "1";
    s.TLSCAFile = "x";
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s.SMTPSecurity, QByteArray("0"));
    QCOMPARE(s.SMTPPort, QByteArray());
    QCOMPARE(s.SMTPAuth, QByteArray("0"));
    QCOMPARE(s.SMTPUser, QByteArray());
    QCOMPARE(s.SMTPPasswd, QByteArray());
    QCOMPARE(s.TLSCAFile, QByteArray());
    QCOMPARE(s, TSettings{});
}

void TestSmtpLoginSettings::decoding_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("auth");
    const auto security = [](const char* stored, const char* expected) {
        QTest::addRow("security %s", stored)
            << QByteArray("\"SMTPSecurity\"=\"") + stored + "\"" << QByteArray(expected)
            << QByteArray() << QByteArray("0");
    };
    security("0", "0");
    security("1", "1");
    security("2", "2");
    security("3", "0");
    security("-1", "0");
    security("$2", "2");
    security("0x1", "1");
    security("TLS", "0");
    security("", "0");
    const auto port = [](const char* stored, const char* expected) {
        QTest::addRow("port %s", stored)
            << QByteArray("\"SMTPPort\"=\"") + stored + "\"" << QByteArray("0")
            << QByteArray(expected) << QByteArray("0");
    };
    port("587", "587");
    port("1", "1");
    port("65535", "65535");
    port("0", "");
    port("65536", "");
    port("-25", "");
    port("0x1D1", "");
    port("25a", "");
    port("", "");
    const auto auth = [](const char* stored, const char* expected) {
        QTest::addRow("auth %s", stored) << QByteArray("\"SMTPAuth\"=\"") + stored + "\""
                                         << QByteArray("0") << QByteArray() << QByteArray(expected);
    };
    // Read as the boolean it grew from: any number but 0 logs in, with the password but for 2,
    // the token's kind; no number is the default.
    auth("1", "1");
    auth("0", "0");
    auth("2", "2");
    auth("5", "1");
    auth("-1", "1");
    auth("0x1", "1");
    auth("$2", "2");
    auth("yes", "0");
    auth("", "0");
}

void TestSmtpLoginSettings::decoding() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, auth);
    TStoreFixture f;
    WriteHiveFile(f.hive, kUserKey + line + "\r\n");
    TSettings s;
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s.SMTPSecurity, security);
    QCOMPARE(s.SMTPPort, port);
    QCOMPARE(s.SMTPAuth, auth);
}

void TestSmtpLoginSettings::typedPorts_data() {
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty: the standard port") << QByteArray() << true;
    QTest::newRow("587") << QByteArray("587") << true;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("65535") << QByteArray("65535") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("65536") << QByteArray("65536") << false;
    // Too large for 32 bits, so a conversion that overflows must also end as invalid and not wrap
    // round into the range.
    QTest::newRow("99999999999") << QByteArray("99999999999") << false;
    QTest::newRow("blank: the standard port") << QByteArray(" ") << true;
    QTest::newRow("sign") << QByteArray("+25") << false;
    QTest::newRow("hexadecimal") << QByteArray("$19") << false;
    QTest::newRow("letters") << QByteArray("smtp") << false;
}

void TestSmtpLoginSettings::typedPorts() {
    QFETCH(QByteArray, typed);
    QFETCH(bool, valid);
    // An empty or blank entry still has a value here, so a caller can tell "use the standard port"
    // from a wrong entry, which has none.
    QCOMPARE(PortValue(typed).has_value(), valid);
}

void TestSmtpLoginSettings::savedOnceSetAfterTheOtherValuesInOrder() {
    TStoreFixture f;
    // Never set: the file holds the 33 values it always held, nothing more.
    SaveSettings(TSettings{}, "jdoe", f.Store());
    QList<QByteArray> names = ValueNames(ReadFileBytes(f.hive));
    QCOMPARE(names.size(), 33);
    QCOMPARE(names.back(), QByteArray("ProgramsTIcon"));

    TSettings s;
    s.SMTPSecurity = "1";
    s.SMTPPort = "4650";
    s.SMTPAuth = "1";
    s.SMTPUser = "u";
    s.SMTPPasswd = "p";
    s.TLSCAFile = "/ca.pem";
    SaveSettings(s, "jdoe", f.Store());
    names = ValueNames(ReadFileBytes(f.hive));
    const QList<QByteArray> added{"SMTPSecurity", "SMTPPort",   "SMTPAuth",
                                  "SMTPUser",     "SMTPPasswd", "TLSCAFile"};
    QCOMPARE(names.mid(names.indexOf("ProgramsTIcon") + 1), added);

    // Back to the defaults: each is written as its default, so none keeps its old value.
    SaveSettings(TSettings{}, "jdoe", f.Store());
    names = ValueNames(ReadFileBytes(f.hive));
    QCOMPARE(names.mid(names.indexOf("ProgramsTIcon") + 1), added);
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back, TSettings{});

    // One value set alone is written alone.
    TStoreFixture g;
    TSettings one;
    one.TLSCAFile = "/ca.pem";
    SaveSettings(one, "jdoe", g.Store());
    names = ValueNames(ReadFileBytes(g.hive));
    QCOMPARE(names.mid(names.indexOf("ProgramsTIcon") + 1), QList<QByteArray>{"TLSCAFile"});
}

void TestSmtpLoginSettings::roundTripAndThePasswordSealed() {
    TStoreFixture f;
    TSettings s;
    s.SMTPSecurity = "2";
    s.SMTPPort = "2587";
    s.SMTPAuth = "1";
    s.SMTPUser = "jane@example.org";
    s.SMTPPasswd = QByteArray(
        "s\xe9"
        "cret\0pw",
        9);
    s.TLSCAFile = "/home/jdoe/ca.pem";
    SaveSettings(s, "jdoe", f.Store());
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back, s);
    const QByteArray file = ReadFileBytes(f.hive);
    QVERIFY(!file.contains("cret"));
    QVERIFY(!file.contains(QByteArray("s\xe9"
                                      "cret\0pw",
                                      9)
                               .toHex(',')));
    QVERIFY(SmtpPasswordValue(file).startsWith("hex:"));
    QVERIFY(file.contains("\"SMTPSecurity\"=\"2\""));
    QVERIFY(file.contains("\"SMTPAuth\"=\"1\""));
    QVERIFY(file.contains("\"TLSCAFile\"=\"/home/jdoe/ca.pem\""));
    QVERIFY(f.logLines.isEmpty());
}

void TestSmtpLoginSettings::clearTextPasswordIsUsedThenSealed() {
    TStoreFixture f;
    // A quoted string in place of a hex: value is taken as a password in clear text. The next save
    // replaces it with the sealed form.
    WriteHiveFile(f.hive, kUserKey + "\"SMTPPasswd\"=\"typed-by-hand\"\r\n");
    TSettings s;
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s.SMTPPasswd, QByteArray("typed-by-hand"));
    SaveSettings(s, "jdoe", f.Store());
    QVERIFY(!ReadFileBytes(f.hive).contains("typed-by-hand"));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back.SMTPPasswd, QByteArray("typed-by-hand"));
}

void TestSmtpLoginSettings::unreadablePasswordIsKeptAndNoted() {
    TStoreFixture f;
    TSettings s;
    s.SMTPPasswd = "secret";
    // A second sealed password, so that losing the key is seen to log two notes, in a fixed order.
    s.POPPasswd = "other";
    SaveSettings(s, "jdoe", f.Store());
    const QByteArray sealed = SmtpPasswordValue(ReadFileBytes(f.hive));
    const QString away = f.protection.KeyFile() + QStringLiteral(".away");
    // The key file is moved and not deleted, because the last part of the test needs the same key
    // again.
    QVERIFY(QFile::rename(f.protection.KeyFile(), away));

    TSettings keyless;
    LoadSettings(keyless, "jdoe", f.Store());
    QCOMPARE(keyless.SMTPPasswd, QByteArray());
    QVERIFY(!keyless.UnreadableSMTPPasswd.isEmpty());
    QCOMPARE(f.logLines, (QList<QByteArray>{kUnreadablePasswordText, kUnreadableSmtpPasswordText}));
    // SMTPPasswd is empty at this point, yet the save must leave the sealed value byte for byte as
    // it was. Writing the empty password instead would lose the real one even after the key
    // returns.
    SaveSettings(keyless, "jdoe", f.Store());
    QCOMPARE(SmtpPasswordValue(ReadFileBytes(f.hive)), sealed);

    QVERIFY(QFile::rename(away, f.protection.KeyFile()));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back.SMTPPasswd, QByteArray("secret"));
    QVERIFY(back.UnreadableSMTPPasswd.isEmpty());
}

QTEST_GUILESS_MAIN(TestSmtpLoginSettings)
#include "tst_SmtpLoginSettings.moc"
