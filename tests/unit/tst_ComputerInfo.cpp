/*
 * Checks the object that gathers the user name, computer name, kernel version and processor type,
 * and the two functions that turn a platform number and a kernel release string into readable
 * values. Most cases run against a fake system, which a test adjusts first and then hands to the
 * TComputerInfo it builds. The table-driven tests take their rows from the slot of the same name
 * ending in _data, which Qt Test runs beforehand. The last test reads the machine it runs on
 * instead.
 */
#include <QtTest>

#include "settings/ComputerInfo.h"
#include "support/Fakes.h"

using namespace tesslane;
using namespace tesslane::test;

class TestComputerInfo : public QObject {
    Q_OBJECT
  private slots:
    void platformString_data();
    void platformString();
    void gathersWhatTheSystemSays();
    void failures_data();
    void failures();
    void kernelRelease_data();
    void kernelRelease();
    void realSystemIsKnown();
};

void TestComputerInfo::platformString_data() {
    QTest::addColumn<int>("platformId");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0") << 0 << QByteArray("Windows 3.1 with Win32s");
    QTest::newRow("1") << 1 << QByteArray("Windows 95");
    QTest::newRow("2") << 2 << QByteArray("Windows NT");
    // This is the one row whose result comes from the name handed in as the second argument,
    // "Linux"; the ids 0 to 2 have fixed texts, and 3 and -1 fall through to "Unknown".
    QTest::newRow("posix kernel") << int{ISystemFacts::kPosixPlatform} << QByteArray("Linux");
    QTest::newRow("other") << 3 << QByteArray("Unknown");
    QTest::newRow("negative") << -1 << QByteArray("Unknown");
}

void TestComputerInfo::platformString() {
    QFETCH(int, platformId);
    QFETCH(QByteArray, expected);
    QCOMPARE(PlatformStringFor(platformId, "Linux"), expected);
}

void TestComputerInfo::gathersWhatTheSystemSays() {
    TFakeSystemFacts system;
    system.userName = QByteArray("Jo Ann Smith");
    // OemID must return the whole number, while the architecture expected below, 9, is its low 16
    // bits.
    system.oemId = 0x00010009;
    const TComputerInfo info(system, nullptr);
    // Despite their names, both flags are true when things went well; failures() expects
    // UsrNameError to be false when the user name is missing.
    QVERIFY(info.UsrNameError());
    QVERIFY(info.InitError());
    QCOMPARE(info.LoginName(), QByteArray("Jo Ann Smith"));  // as the system says it
    QCOMPARE(info.ComputerName(), QByteArray("DESK1"));
    QCOMPARE(info.OemID(), 0x00010009);
    QCOMPARE(info.ProcessorArchitecture(), std::uint16_t{9});
    QCOMPARE(info.OsVersionHi(), 6);
    QCOMPARE(info.OsVersionLo(), 1);
    QCOMPARE(info.BuildVersion(), 76);
    QCOMPARE(info.PlatformID(), int{ISystemFacts::kPosixPlatform});
    QCOMPARE(info.PlatformString(), QByteArray("Linux"));
}

void TestComputerInfo::failures_data() {
    QTest::addColumn<bool>("user");
    QTest::addColumn<bool>("computer");
    QTest::addColumn<bool>("version");
    QTest::addColumn<bool>("initError");
    QTest::newRow("no user name") << false << true << true << true;
    QTest::newRow("no computer name") << true << false << true << true;
    QTest::newRow("no version") << true << true << false << true;
    // InitError turns false when computer name and version are both missing; either one alone
    // still leaves it true, and a missing user name does not touch it.
    QTest::newRow("neither computer nor version") << true << false << false << false;
}

void TestComputerInfo::failures() {
    QFETCH(bool, user);
    QFETCH(bool, computer);
    QFETCH(bool, version);
    QFETCH(bool, initError);
    TFakeSystemFacts system;
    if (!user) system.userName.reset();
    if (!computer) system.computerName.reset();
    if (!version) system.version.reset();
    const TComputerInfo info(system, nullptr);
    QCOMPARE(info.UsrNameError(), user);
    QCOMPARE(info.LoginName().isEmpty(), !user);
    QCOMPARE(info.ComputerName().isEmpty(), !computer);
    QCOMPARE(info.InitError(), initError);
    // The platform number comes with the version, so without a version the text falls back to
    // "Unknown".
    if (!version) QCOMPARE(info.PlatformString(), QByteArray("Unknown"));
}

void TestComputerInfo::kernelRelease_data() {
    QTest::addColumn<QByteArray>("release");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    // The build is the third dotted number, 0 here; the 18 after the hyphen must not be taken for
    // it.
    QTest::newRow("distribution kernel") << QByteArray("6.1.0-18-amd64") << 6 << 1 << 0;
    QTest::newRow("stable release") << QByteArray("5.15.153") << 5 << 15 << 153;
    QTest::newRow("two numbers") << QByteArray("4.9") << 4 << 9 << 0;
    QTest::newRow("suffix on build") << QByteArray("6.8.12-rc3") << 6 << 8 << 12;
    // Unreadable text gives zeros rather than an error, and the platform id is still the POSIX
    // one.
    QTest::newRow("garbage") << QByteArray("abc") << 0 << 0 << 0;
}

void TestComputerInfo::kernelRelease() {
    QFETCH(QByteArray, release);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    const TOsVersion v = ParseKernelRelease(release);
    QCOMPARE(v.major, major);
    QCOMPARE(v.minor, minor);
    QCOMPARE(v.build, build);
    QCOMPARE(v.platformId, int{ISystemFacts::kPosixPlatform});
}

void TestComputerInfo::realSystemIsKnown() {
    // The result depends on the machine: it must run an x86-64 Linux kernel and have a host name.
    // The user name is left unchecked.
    const TPosixSystemFacts system;
    const TComputerInfo info(system, nullptr);
    QVERIFY(info.InitError());
    QVERIFY(!info.ComputerName().isEmpty());
    QCOMPARE(info.PlatformString(), QByteArray("Linux"));
    QCOMPARE(info.ProcessorArchitecture(), ArchitectureCode("x86_64"));
}

QTEST_APPLESS_MAIN(TestComputerInfo)
#include "tst_ComputerInfo.moc"
