// TLS sessions whose system trust file comes from a TTrustStore, against the distribution's
// `openssl s_server` on loopback: the file as it is at each session counts, the hashed folder and
// the CA file still count without it, and every check gives the same answer as a session that
// reads the file itself.

#include <fcntl.h>
#include <sys/stat.h>

#include <QtTest>

#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "platform/TrustStore.h"
#include "support/RunUntil.h"
#include "support/TlsPeers.h"

using tesslane::TSockets;
using tesslane::TTrustStore;
using tesslane::test::RunUntil;
using tesslane::test::Text;
using Pki = tesslane::test::TTestPki;
using Server = tesslane::test::TOpensslServer;

namespace {

constexpr int kWaitMs = 20000;
const QByteArray kUnknownIssuer =
    "^certificate verify failed: unable to get local issuer certificate$";

QByteArray ReadAll(const QByteArray& path) {
    QFile file(Text(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One session from the first byte: empty when it was set up, else the reason it failed with.
QByteArray Session(const TTrustStore* trust, const QByteArray& caFile, const QByteArray& host,
                   int port) {
    TSockets sockets;
    sockets.UseTrustStore(trust);
    sockets.SetCAFile(Text(caFile));
    sockets.SetIPAddr(Text(host));
    sockets.SetPort(QString::number(port));
    bool connected = false;
    QByteArray reason;
    QObject::connect(&sockets, &TSockets::OnSessionConnected, [&](int) { connected = true; });
    QObject::connect(&sockets, &TSockets::OnErrorOccurred,
                     [&](int, int error, const QByteArray& text) {
                         reason = error == tesslane::wsa::TlsFailed ? text : "not TLS: " + text;
                     });
    sockets.SConnectSecure();
    if (!RunUntil([&] { return connected || !reason.isEmpty(); }, kWaitMs))
        return "no answer in time";
    sockets.Disconnect();
    return connected ? QByteArray() : reason;
}

}  // namespace

class TstTrustStore : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY2(trusted_.Ok(), trusted_.Log().constData());
        QVERIFY2(stranger_.Ok(), stranger_.Log().constData());
        QVERIFY(folder_.isValid());
        trustFile_ = folder_.filePath(QStringLiteral("trust.pem")).toLocal8Bit();
        hashed_ = folder_.filePath(QStringLiteral("hashed")).toLocal8Bit();
        QVERIFY(QDir().mkpath(Text(hashed_)));
    }

    void cleanup() {
        qunsetenv("SSL_CERT_FILE");
        qunsetenv("SSL_CERT_DIR");
    }

    // Sessions one after another, each with the trust file as the row has it then: "trusted" (the
    // CA that signed the server), "stranger" (another CA), "missing", "broken" (no certificate
    // can be parsed). folder: the trusted CA in the hashed folder too; caFile: the trusted CA as
    // the CA file. reasons: what each session fails with, empty when it passes.
    void sessions_data() {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("caFile");
        QTest::addColumn<QByteArray>("cert");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArrayList>("reasons");
        for (const bool cached : {true, false}) {
            const char* mode = cached ? "cached: " : "read per session: ";
            auto row = [&](const char* name) {
                return &(QTest::newRow((QByteArray(mode) + name).constData()) << cached);
            };
            *row("trusted by the file, two sessions")
                << QByteArrayList{"trusted", "trusted"} << false << false << QByteArray("localhost")
                << QByteArray("localhost") << QByteArrayList{QByteArray(), QByteArray()};
            *row("file replaced by another CA, then put back")
                << QByteArrayList{"trusted", "stranger", "trusted"} << false << false
                << QByteArray("localhost") << QByteArray("localhost")
                << QByteArrayList{QByteArray(), kUnknownIssuer, QByteArray()};
            *row("file taken away, then back")
                << QByteArrayList{"trusted", "missing", "trusted"} << false << false
                << QByteArray("localhost") << QByteArray("127.0.0.1")
                << QByteArrayList{QByteArray(), kUnknownIssuer, QByteArray()};
            *row("file first missing, then there")
                << QByteArrayList{"missing", "trusted"} << false << false << QByteArray("localhost")
                << QByteArray("localhost") << QByteArrayList{kUnknownIssuer, QByteArray()};
            *row("file missing, CA file trusted")
                << QByteArrayList{"missing", "missing"} << false << true << QByteArray("localhost")
                << QByteArray("localhost") << QByteArrayList{QByteArray(), QByteArray()};
            *row("file broken, CA file trusted")
                << QByteArrayList{"broken", "broken"} << false << true << QByteArray("localhost")
                << QByteArray("localhost") << QByteArrayList{QByteArray(), QByteArray()};
            *row("file missing, CA in the hashed folder")
                << QByteArrayList{"missing", "missing"} << true << false << QByteArray("localhost")
                << QByteArray("localhost") << QByteArrayList{QByteArray(), QByteArray()};
            *row("certificate for another name")
                << QByteArrayList{"trusted"} << false << false << QByteArray("other")
                << QByteArray("localhost")
                << QByteArrayList{"^certificate verify failed: hostname mismatch$"};
            *row("name in the common name only")
                << QByteArrayList{"trusted"} << false << false << QByteArray("cnonly")
                << QByteArray("localhost")
                << QByteArrayList{"^certificate verify failed: hostname mismatch$"};
            *row("certificate expired")
                << QByteArrayList{"trusted"} << false << false << QByteArray("expired")
                << QByteArray("localhost")
                << QByteArrayList{"^certificate verify failed: certificate has expired$"};
        }
    }

    void sessions() {
        QFETCH(bool, cached);
        QFETCH(QByteArrayList, files);
        QFETCH(bool, folder);
        QFETCH(bool, caFile);
        QFETCH(QByteArray, cert);
        QFETCH(QByteArray, host);
        QFETCH(QByteArrayList, reasons);
        QCOMPARE(reasons.size(), files.size());
        QDir(Text(hashed_)).removeRecursively();
        QVERIFY(QDir().mkpath(Text(hashed_)));
        if (folder) QVERIFY(Hash(trusted_.CA()));
        Server server(trusted_, cert);
        QVERIFY2(server.Port() > 0, server.Output().constData());
        // The system's own trust must play no part: only the test's file and folder count. Set
        // after the server started, which would otherwise send the CA along with its certificate.
        qputenv("SSL_CERT_FILE", trustFile_);
        qputenv("SSL_CERT_DIR", hashed_);
        // One store for every session of the row, as the program keeps one while it runs.
        TTrustStore trust;
        for (qsizetype i = 0; i < files.size(); ++i) {
            QVERIFY(Install(files[i], static_cast<int>(i)));
            const QByteArray reason =
                Session(cached ? &trust : nullptr, caFile ? trusted_.CA() : QByteArray(), host,
                        server.Port());
            const QByteArray context = "session " + QByteArray::number(i + 1) + " (" + files[i] +
                                       "): " + (reason.isEmpty() ? "passed" : reason);
            if (reasons[i].isEmpty()) {
                QVERIFY2(reason.isEmpty(), context.constData());
            } else {
                QVERIFY2(QRegularExpression(Text(reasons[i])).match(Text(reason)).hasMatch(),
                         context.constData());
            }
        }
    }

  private:
    // Puts the row's trust file in place as an update does: a new file renamed over the old one,
    // written at a time of its own (step seconds apart), as two updates never come within the
    // same tick of the file system's clock.
    bool Install(const QByteArray& kind, int step) {
        QFile::remove(Text(trustFile_));
        if (kind == "missing") return true;
        QByteArray pem;
        if (kind == "trusted") pem = ReadAll(trusted_.CA());
        if (kind == "stranger") pem = ReadAll(stranger_.CA());
        if (kind == "broken")
            pem = "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n";
        if (pem.isEmpty()) return false;
        const QByteArray fresh = trustFile_ + ".new";
        QFile file(Text(fresh));
        if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size()) return false;
        file.close();
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000 + step, 0}};
        return ::utimensat(AT_FDCWD, fresh.constData(), times, 0) == 0 &&
               ::rename(fresh.constData(), trustFile_.constData()) == 0;
    }

    // The certificate in the hashed folder under the name the TLS library looks it up by.
    bool Hash(const QByteArray& certificate) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"),
                       QStringLiteral("-in"), Text(certificate)});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return false;
        const QByteArray hash = openssl.readAllStandardOutput().trimmed();
        return !hash.isEmpty() && QFile::copy(Text(certificate), Text(hashed_ + "/" + hash + ".0"));
    }

    Pki trusted_;
    Pki stranger_;
    QTemporaryDir folder_;
    QByteArray trustFile_;
    QByteArray hashed_;
};

QTEST_GUILESS_MAIN(TstTrustStore)
#include "tst_TrustStore.moc"
