// The file of trusted certificates as the setup and the secure connections read it before
// connecting: real files made here, certificates made by the openssl command.

#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/CertificateFile.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

QByteArray Read(const QByteArray& path) {
    QFile file(Text(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestCertificateFile : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void problem_data();
    void problem();
    void failureBeforeConnecting_data();
    void failureBeforeConnecting();

  private:
    QByteArray Make(const char* name, const QByteArray& bytes) const {
        const QByteArray path = dir_.filePath(QLatin1String(name)).toLocal8Bit();
        QFile file(Text(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", path.constData());
        return path;
    }

    std::unique_ptr<TTestPki> pki_;
    QTemporaryDir dir_;
};

void TestCertificateFile::initTestCase() {
    pki_ = std::make_unique<TTestPki>();
    QVERIFY2(pki_->Ok(), pki_->Log().constData());
    QVERIFY(dir_.isValid());
}

void TestCertificateFile::problem_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("reason");
    const QByteArray ca = Read(pki_->CA());
    const QByteArray key = Read(pki_->Path("localhost.key"));
    const QByteArray server = Read(pki_->Path("localhost.pem"));
    QVERIFY(ca.startsWith("-----BEGIN CERTIFICATE-----\n"));
    QTest::newRow("a CA certificate") << pki_->CA() << QByteArray();
    QTest::newRow("two certificates after a comment")
        << Make("bundle.pem", "# my own CA and the server\n" + ca + server) << QByteArray();
    QTest::newRow("a key and its certificate") << Make("pair.pem", key + server) << QByteArray();
    QTest::newRow("missing") << dir_.filePath(QStringLiteral("none.pem")).toLocal8Bit()
                             << QByteArray("No such file or directory");
    QTest::newRow("a folder") << dir_.path().toLocal8Bit() << QByteArray("Is a directory");
    QTest::newRow("below a file") << pki_->CA() + "/ca.pem" << QByteArray("Not a directory");
    QTest::newRow("empty") << Make("empty.pem", {}) << QByteArray("no certificate in it");
    QTest::newRow("a key alone") << Make("key.pem", key) << QByteArray("no certificate in it");
    QTest::newRow("text") << Make("notes.txt", "not a certificate\n")
                          << QByteArray("no certificate in it");
    QByteArray broken = ca;
    broken.replace(30, 8, "!!!!!!!!");
    QTest::newRow("a broken certificate")
        << Make("broken.pem", broken) << QByteArray("bad base64 decode");
    // Root reads every file whatever its mode.
    if (::geteuid() != 0) {
        const QByteArray locked = Make("locked.pem", ca);
        QFile::setPermissions(Text(locked), QFileDevice::WriteOwner);
        QTest::newRow("unreadable") << locked << QByteArray("Permission denied");
    }
}

void TestCertificateFile::problem() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, reason);
    QCOMPARE(CertificateFileProblem(path), reason);
}

// What a check or send says instead of connecting; nothing for no file or a usable one.
void TestCertificateFile::failureBeforeConnecting_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("failure");
    const QByteArray missing = dir_.filePath(QStringLiteral("my ca.pem")).toLocal8Bit();
    const QByteArray empty = Make("nothing.pem", {});
    QTest::newRow("none") << QByteArray() << QByteArray();
    QTest::newRow("usable") << pki_->CA() << QByteArray();
    QTest::newRow("missing") << missing
                             << "cannot read the trusted certificates in " + missing +
                                    ": No such file or directory";
    QTest::newRow("no certificate")
        << empty << "cannot read the trusted certificates in " + empty + ": no certificate in it";
}

void TestCertificateFile::failureBeforeConnecting() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, failure);
    QCOMPARE(TrustedCertificatesFailure(path), failure);
}

QTEST_MAIN(TestCertificateFile)
#include "tst_CertificateFile.moc"
