/*
 * Checks how a system user name becomes a login name and how a stored login is kept in a registry
 * text file. The conversion tests compare bytes directly; the storage test reads, writes and reads
 * again in a temporary directory, so no real settings are touched.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "settings/LoginName.h"
#include "support/HiveText.h"

using namespace tesslane;
using namespace tesslane::test;

class TestLoginName : public QObject {
    Q_OBJECT
  private slots:
    void fromSystemName_data();
    void fromSystemName();
    void underscoreSpacesKeepsEverythingElse();
    void storedLoginRoundTrips();
};

void TestLoginName::fromSystemName_data() {
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("login");
    QTest::newRow("capitals lowered") << QByteArray("Administrator") << QByteArray("administrator");
    QTest::newRow("blanks become underscores")
        << QByteArray("Jo Ann Smith") << QByteArray("jo_ann_smith");
    QTest::newRow("trailing blank too") << QByteArray("John Smith ") << QByteArray("john_smith_");
    // The explicit length 6 counts the byte C4, three letters, the tab and X. C4 and the tab must
    // come through unchanged, so neither locale-aware lowering nor a general whitespace rule would
    // pass.
    QTest::newRow("only A to Z are lowered")
        << QByteArray("\xc4Ile\tX", 6) << QByteArray("\xc4ile\tx", 6);
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestLoginName::fromSystemName() {
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, login);
    QCOMPARE(LoginFromSystemName(system), login);
}

void TestLoginName::underscoreSpacesKeepsEverythingElse() {
    QCOMPARE(UnderscoreSpaces("Jo Ann "), QByteArray("Jo_Ann_"));
    QCOMPARE(UnderscoreSpaces("A\tB  C"), QByteArray("A\tB__C"));
}

void TestLoginName::storedLoginRoundTrips() {
    QTemporaryDir dir;
    const QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
    // A hive that does not exist reads as no stored login, and reading must not create it.
    TStoredLogin none = ReadStoredLogin(hive);
    QVERIFY(!none.NoLogin);
    QVERIFY(none.LoginNameUsed.isEmpty());
    QVERIFY(!QFile::exists(hive));
    // Storing a name also sets NoLogin to 1. The capitals and the trailing underscore must
    // survive, as no lowering happens here.
    StoreLogin(hive, "Jo_Ann_");
    const QByteArray file = ReadFileBytes(hive);
    QVERIFY(file.contains("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]"));
    QVERIFY(file.contains("\"NoLogin\"=\"1\""));
    QVERIFY(file.contains("\"LoginNameUsed\"=\"Jo_Ann_\""));
    const TStoredLogin stored = ReadStoredLogin(hive);
    QVERIFY(stored.NoLogin);
    QCOMPARE(stored.LoginNameUsed, QByteArray("Jo_Ann_"));
}

QTEST_APPLESS_MAIN(TestLoginName)
#include "tst_LoginName.moc"
