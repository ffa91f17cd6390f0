// The secure-mail values of the settings store: their defaults, what a stored text loads as, and
// where they stand in the hive, after the first 33 values.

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

using Member = QByteArray TSettings::*;

}  // namespace

// Lets a table column hold a pointer to a TSettings field, so one test function can check
// whichever field its row names.
Q_DECLARE_METATYPE(Member)

class TestSecureMailSettings : public QObject {
    Q_OBJECT
  private slots:
    void defaults();
    void loading_data();
    void loading();
    void savedAfterTheFirst33InOrder();
    void imapValuesSavedOnceSet();
    void portsAsTyped_data();
    void portsAsTyped();
};

void TestSecureMailSettings::defaults() {
    TStoreFixture f;
    TSettings s;
    s.POPSecurity = "2";
    s.POPPort = "1";
    s.TLSCAFile = "/x";
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s.POPSecurity, QByteArray("0"));
    QCOMPARE(s.POPPort, QByteArray());
    QCOMPARE(s.TLSCAFile, QByteArray());
    QCOMPARE(s, TSettings{});
    QCOMPARE(s.MailProtocol, QByteArray("0"));
    QCOMPARE(s.IMAPFolder, QByteArray("INBOX"));
    QCOMPARE(s.IMAPIdle, QByteArray("1"));
}

void TestSecureMailSettings::loading_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Member>("member");
    QTest::addColumn<QByteArray>("loaded");
    const Member security = &TSettings::POPSecurity;
    const Member port = &TSettings::POPPort;
    const Member ca = &TSettings::TLSCAFile;
    QTest::newRow("security 0") << QByteArray("\"POPSecurity\"=\"0\"") << security
                                << QByteArray("0");
    QTest::newRow("security 1") << QByteArray("\"POPSecurity\"=\"1\"") << security
                                << QByteArray("1");
    QTest::newRow("security 2") << QByteArray("\"POPSecurity\"=\"2\"") << security
                                << QByteArray("2");
    QTest::newRow("security 3 is out of range")
        << QByteArray("\"POPSecurity\"=\"3\"") << security << QByteArray("0");
    QTest::newRow("security -1") << QByteArray("\"POPSecurity\"=\"-1\"") << security
                                 << QByteArray("0");
    QTest::newRow("security no number")
        << QByteArray("\"POPSecurity\"=\"tls\"") << security << QByteArray("0");
    QTest::newRow("security empty")
        << QByteArray("\"POPSecurity\"=\"\"") << security << QByteArray("0");
    // The integer rule of every stored number.
    QTest::newRow("security 0x2") << QByteArray("\"POPSecurity\"=\"0x2\"") << security
                                  << QByteArray("2");
    QTest::newRow("security 65537, low bits 1, still out of range")
        << QByteArray("\"POPSecurity\"=\"65537\"") << security << QByteArray("0");
    QTest::newRow("port 995") << QByteArray("\"POPPort\"=\"995\"") << port << QByteArray("995");
    QTest::newRow("port 1") << QByteArray("\"POPPort\"=\"1\"") << port << QByteArray("1");
    QTest::newRow("port 65535") << QByteArray("\"POPPort\"=\"65535\"") << port
                                << QByteArray("65535");
    QTest::newRow("port with blanks and a leading zero")
        << QByteArray("\"POPPort\"=\" 0110 \"") << port << QByteArray("110");
    QTest::newRow("port 0") << QByteArray("\"POPPort\"=\"0\"") << port << QByteArray();
    QTest::newRow("port 65536") << QByteArray("\"POPPort\"=\"65536\"") << port << QByteArray();
    QTest::newRow("port 70000, low bits 4464, is no port")
        << QByteArray("\"POPPort\"=\"70000\"") << port << QByteArray();
    QTest::newRow("port negative") << QByteArray("\"POPPort\"=\"-110\"") << port << QByteArray();
    QTest::newRow("port hexadecimal") << QByteArray("\"POPPort\"=\"0x6E\"") << port << QByteArray();
    QTest::newRow("port with a name")
        << QByteArray("\"POPPort\"=\"pop3s\"") << port << QByteArray();
    QTest::newRow("port with more after it")
        << QByteArray("\"POPPort\"=\"110 995\"") << port << QByteArray();
    QTest::newRow("port of many zeros then 5")
        << QByteArray("\"POPPort\"=\"0000000005\"") << port << QByteArray("5");
    QTest::newRow("port of many digits")
        << QByteArray("\"POPPort\"=\"99999999999999999999\"") << port << QByteArray();
    QTest::newRow("CA file as it is")
        << QByteArray("\"TLSCAFile\"=\"/etc/my ca.pem\"") << ca << QByteArray("/etc/my ca.pem");
    QTest::newRow("CA file with 8-bit bytes")
        << QByteArray("\"TLSCAFile\"=\"/home/j\xe4ne/ca.pem\"") << ca
        << QByteArray("/home/j\xe4ne/ca.pem");
    const Member protocol = &TSettings::MailProtocol;
    const Member folder = &TSettings::IMAPFolder;
    const Member idle = &TSettings::IMAPIdle;
    QTest::newRow("protocol IMAP")
        << QByteArray("\"MailProtocol\"=\"1\"") << protocol << QByteArray("1");
    QTest::newRow("protocol 2 is POP3")
        << QByteArray("\"MailProtocol\"=\"2\"") << protocol << QByteArray("0");
    QTest::newRow("folder with a blank and 8-bit bytes")
        << QByteArray("\"IMAPFolder\"=\"Caf\xc3\xa9 Mail\"") << folder
        << QByteArray("Caf\xc3\xa9 Mail");
    QTest::newRow("IDLE off") << QByteArray("\"IMAPIdle\"=\"0\"") << idle << QByteArray("0");
    QTest::newRow("IDLE other is on")
        << QByteArray("\"IMAPIdle\"=\"x\"") << idle << QByteArray("1");
}

void TestSecureMailSettings::loading() {
    QFETCH(QByteArray, line);
    QFETCH(Member, member);
    QFETCH(QByteArray, loaded);
    TStoreFixture f;
    // The hive holds just this one line under the user's key, so every other field must come from
    // its default.
    WriteHiveFile(f.hive, kUserKey + line + "\r\n");
    TSettings s;
    LoadSettings(s, "jdoe", f.Store());
    QCOMPARE(s.*member, loaded);
    // Nothing else moves.
    TSettings expected;
    // The expected struct is the defaults plus the one loaded field; comparing whole structs
    // catches a line that also changes a neighbouring field.
    expected.*member = loaded;
    QCOMPARE(s, expected);
}

void TestSecureMailSettings::savedAfterTheFirst33InOrder() {
    TStoreFixture f;
    TSettings s;
    s.POPSecurity = "1";
    s.POPPort = "995";
    s.TLSCAFile = "/srv/ca.pem";
    SaveSettings(s, "jdoe", f.Store());
    const QByteArrayList names = ValueNames(ReadFileBytes(f.hive));
    // The 33 older values plus the 3 secure-mail ones make 36.
    QCOMPARE(names.size(), 36);
    // Counting from 0, index 32 is the 33rd name. Including it shows that the new values come
    // directly after the last older one and in this order.
    QCOMPARE(names.mid(32),
             QByteArrayList({"ProgramsTIcon", "POPSecurity", "POPPort", "TLSCAFile"}));
    // Carriage returns are removed so that the expected text can be written with plain line feeds.
    const QByteArray text = ReadFileBytes(f.hive).replace('\r', "");
    QVERIFY2(text.contains("\"POPSecurity\"=\"1\"\n\"POPPort\"=\"995\"\n"
                           "\"TLSCAFile\"=\"/srv/ca.pem\"\n"),
             text.constData());
    // Loading into a fresh struct shows that the saved form is also one the loader accepts
    // unchanged.
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back, s);
}

void TestSecureMailSettings::imapValuesSavedOnceSet() {
    TStoreFixture f;
    TSettings s;
    s.MailProtocol = "1";
    s.IMAPFolder = "Work";
    s.IMAPIdle = "0";
    SaveSettings(s, "jdoe", f.Store());
    const QByteArrayList names = ValueNames(ReadFileBytes(f.hive));
    QCOMPARE(names.mid(names.size() - 3),
             QByteArrayList({"MailProtocol", "IMAPFolder", "IMAPIdle"}));
    TSettings back;
    LoadSettings(back, "jdoe", f.Store());
    QCOMPARE(back, s);
}

void TestSecureMailSettings::portsAsTyped_data() {
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    // A field left blank is valid and means that no port was chosen, so the result is present but
    // empty. The refused rows below give no result at all, and a caller has to tell the two apart.
    QTest::newRow("blanks only") << QByteArray("   ") << true << QByteArray();
    QTest::newRow("110") << QByteArray("110") << true << QByteArray("110");
    QTest::newRow("0") << QByteArray("0") << false << QByteArray();
    QTest::newRow("00") << QByteArray("00") << false << QByteArray();
    QTest::newRow("65536") << QByteArray("65536") << false << QByteArray();
    // A sign is refused even when the number itself would be in range; so are a blank between
    // digits and a trailing letter.
    QTest::newRow("+995") << QByteArray("+995") << false << QByteArray();
    QTest::newRow("9 95") << QByteArray("9 95") << false << QByteArray();
    QTest::newRow("995x") << QByteArray("995x") << false << QByteArray();
}

void TestSecureMailSettings::portsAsTyped() {
    QFETCH(QByteArray, typed);
    QFETCH(bool, valid);
    QFETCH(QByteArray, value);
    const std::optional<QByteArray> port = PortValue(typed);
    QCOMPARE(port.has_value(), valid);
    // The value column means something only in valid rows, and an empty optional must not be
    // dereferenced.
    if (valid) QCOMPARE(*port, value);
}

QTEST_GUILESS_MAIN(TestSecureMailSettings)
#include "tst_SecureMailSettings.moc"
