/*
 * Checks the sealing of secrets with a key kept in a file: Protect creates the key file on first
 * use and returns a blob, and Unprotect gives the secret back or nullopt. The tests cover the
 * blob's layout, the refusal of altered, shortened or foreign blobs, and the care taken of the key
 * file and its folders. A test works in its own temporary folder, so no key carries over from one
 * to the next. The helpers at the top read modes, contents and folder listings directly from the
 * file system, so the results are judged apart from the class under test.
 */
#include "platform/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <latch>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

using tesslane::EProtectionError;
using tesslane::TDataProtection;

namespace {

// The sum is 45, the size of a blob with an empty secret. The offsets used below follow from the
// same order: magic 0 to 3, version 4, nonce 5 to 28, MAC 29 to 44, ciphertext from 45.
constexpr qsizetype kOverhead = 4 + 1 + 24 + 16;  // magic, version, nonce, MAC

// Sets the process umask for the lifetime of the object.
class TUmask {
  public:
    // umask returns the previous mask while setting the new one, so one call does both. The mask
    // belongs to the whole process, so other threads creating files meanwhile would be affected
    // too.
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }
    // A copy would put the saved mask back a second time, at the end of its own life.
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

  private:
    mode_t saved_;
};

// The permission bits of a file or folder, or -1 when it cannot be examined.
int ModeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    // The mask drops the file type but keeps the set-id and sticky bits, so a result of 0600 also
    // shows that those are off.
    return static_cast<int>(status.st_mode & 07777);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers need a check that an empty result
    // would fail, such as the key size of 32.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    // Opening for writing cuts an existing file to nothing first. The data reaches the disk at the
    // latest when the QFile is destroyed on return, so callers can read it back at once.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList FilesIn(const QString& folder) {
    // Hidden entries are listed so that a leftover temporary file starting with a dot shows. QDir
    // sorts by name unless told otherwise, which the comparisons with fixed lists rely on.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray AllByteValues() {
    QByteArray bytes;
    for (int value = 255; value >= 0; --value) bytes.append(static_cast<char>(value));
    return bytes;
}

QByteArray Pattern(qsizetype size) {
    QByteArray bytes;
    // 37 is odd, so the values run through all 256 bytes before they repeat: 11, 48, 85 and so on,
    // with i = 7 giving 270 % 256 = 14.
    for (qsizetype i = 0; i < size; ++i) bytes.append(static_cast<char>((i * 37 + 11) % 256));
    return bytes;
}

}  // namespace

class TestDataProtection : public QObject {
    Q_OBJECT

  private slots:
    void roundTrip_data();
    void roundTrip();
    void blobDoesNotContainClearText();
    void twoProtectionsDiffer();
    void keyIsCreatedOnceAndKept();
    void keyFileAndFolderModesIgnoreUmask();
    void unprotectWithoutKeyFileCreatesNothing();
    void tamperedByte_data();
    void tamperedByte();
    void truncated_data();
    void truncated();
    void extended();
    void differentKey();
    void isProtected_data();
    void isProtected();
    void wrongSizeKeyFile_data();
    void wrongSizeKeyFile();
    void concurrentFirstUseAgreesOnOneKey();
};

void TestDataProtection::roundTrip_data() {
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArrayLiteral("correct horse battery staple");
    QTest::newRow("8-bit bytes") << QByteArrayLiteral("m\xf6t\xf6rhead \xe9t\xe9 \x80\xff");
    QTest::newRow("every byte value") << AllByteValues();
    // The length is given because the constructor would otherwise stop at the NUL: 4 + 1 + 4 = 9
    // bytes.
    QTest::newRow("NUL inside") << QByteArray("pass\0word", 9);
    QTest::newRow("1000 bytes") << Pattern(1000);
}

void TestDataProtection::roundTrip() {
    QFETCH(QByteArray, secret);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder "keys" does not exist yet, so Protect has to create it along with the key.
    const TDataProtection protection(dir.filePath(QStringLiteral("keys/protect.key")));

    const QByteArray blob = protection.Protect(secret);
    // The ciphertext is as long as the secret, with no padding: 1000 bytes give 1045, and the
    // empty secret gives 45.
    QCOMPARE(blob.size(), secret.size() + kOverhead);
    QVERIFY(blob.startsWith(QByteArrayView("TSLP\x01", 5)));
    QVERIFY(TDataProtection::IsProtected(blob));

    const std::optional<QByteArray> opened = protection.Unprotect(blob);
    // The optional tells an opened empty secret from a refusal, which the "empty" row needs; it
    // must be checked before it is read below.
    QVERIFY(opened.has_value());
    QCOMPARE(*opened, secret);
}

void TestDataProtection::blobDoesNotContainClearText() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TDataProtection protection(dir.filePath(QStringLiteral("protect.key")));
    const QByteArray secret = QByteArrayLiteral("correct horse battery staple");
    const QByteArray blob = protection.Protect(secret);
    QVERIFY(!blob.contains(secret));
    // The first eight bytes are looked for as well, to catch a blob that leaves part of the secret
    // readable.
    QVERIFY(!blob.contains(secret.left(8)));
}

void TestDataProtection::twoProtectionsDiffer() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TDataProtection protection(dir.filePath(QStringLiteral("protect.key")));
    const QByteArray secret = QByteArrayLiteral("same text");
    const QByteArray first = protection.Protect(secret);
    const QByteArray second = protection.Protect(secret);
    QVERIFY(first != second);
    // Bytes 5 to 28 must differ by themselves: the same key and text are used twice, so only a new
    // nonce sets the two blobs apart.
    QVERIFY(first.mid(5, 24) != second.mid(5, 24));  // the nonces
    // A refusal becomes an empty array, which can never equal the secret, so one comparison covers
    // both.
    QCOMPARE(protection.Unprotect(first).value_or(QByteArray()), secret);
    QCOMPARE(protection.Unprotect(second).value_or(QByteArray()), secret);
}

void TestDataProtection::keyIsCreatedOnceAndKept() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString keyFile = dir.filePath(QStringLiteral("keys/protect.key"));
    // The object is gone at the end of this statement, so the later one can learn the key from the
    // file alone.
    const QByteArray blob = TDataProtection(keyFile).Protect(QByteArrayLiteral("kept"));
    const QByteArray key = ReadFile(keyFile);
    QCOMPARE(key.size(), 32);

    // Another object (as in the next run of the program) uses the same key and keeps it.
    const TDataProtection later(keyFile);
    QCOMPARE(later.Unprotect(blob).value_or(QByteArray()), QByteArrayLiteral("kept"));
    // The returned blob is not needed; the call is made to show that protecting again leaves the
    // existing key as it is.
    later.Protect(QByteArrayLiteral("again"));
    QCOMPARE(ReadFile(keyFile), key);
    QCOMPARE(FilesIn(dir.filePath(QStringLiteral("keys"))),
             QStringList{QStringLiteral("protect.key")});
}

void TestDataProtection::keyFileAndFolderModesIgnoreUmask() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("share/tesslane"));
    const QString keyFile = folder + QStringLiteral("/protect.key");
    {
        // With mask 0 nothing is taken from the modes asked for, so 0600 and 0700 below must come
        // from the code itself. The block puts the old mask back before the checks, which may
        // leave the function early.
        const TUmask permissive(0);
        TDataProtection(keyFile).Protect(QByteArrayLiteral("x"));
    }
    QCOMPARE(ModeOf(keyFile), 0600);
    QCOMPARE(ModeOf(folder), 0700);
    QCOMPARE(ModeOf(dir.filePath(QStringLiteral("share"))), 0700);  // a created parent too
}

void TestDataProtection::unprotectWithoutKeyFileCreatesNothing() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The blob is sealed with a real key elsewhere, so that its refusal below is due to the absent
    // key file and not to its form.
    const QByteArray blob =
        TDataProtection(dir.filePath(QStringLiteral("a/protect.key"))).Protect("secret");

    const QString keyFile = dir.filePath(QStringLiteral("b/keys/protect.key"));
    const TDataProtection protection(keyFile);
    QCOMPARE(protection.Unprotect(blob), std::nullopt);
    QCOMPARE(protection.Unprotect(QByteArrayLiteral("clear text")), std::nullopt);
    QVERIFY(!QFile::exists(keyFile));
    // The outer folder is checked too: trying to open a blob must not leave even an empty folder
    // behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("b"))));
}

void TestDataProtection::tamperedByte_data() {
    QTest::addColumn<qsizetype>("position");  // negative: from the end
    QTest::newRow("magic") << qsizetype{0};
    QTest::newRow("version") << qsizetype{4};
    QTest::newRow("nonce, first byte") << qsizetype{5};
    // The nonce starts at 5 and has 24 bytes, so its last is 28; the MAC follows from 29 to 44.
    QTest::newRow("nonce, last byte") << qsizetype{28};
    QTest::newRow("MAC, first byte") << qsizetype{29};
    QTest::newRow("MAC, last byte") << qsizetype{44};
    QTest::newRow("ciphertext, first byte") << qsizetype{45};
    QTest::newRow("ciphertext, last byte") << qsizetype{-1};
}

void TestDataProtection::tamperedByte() {
    QFETCH(qsizetype, position);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TDataProtection protection(dir.filePath(QStringLiteral("protect.key")));
    QByteArray blob = protection.Protect(QByteArrayLiteral("hunter2 and more"));
    // The secret has 16 bytes, so the blob has 61, and position -1 becomes 60, the last byte of
    // the ciphertext.
    const qsizetype at = position < 0 ? blob.size() + position : position;
    // Flipping a bit changes the byte whatever it was; a fixed value could by chance be the one
    // already there. In the version byte 1 becomes 0.
    blob[at] = static_cast<char>(blob.at(at) ^ 0x01);
    QCOMPARE(protection.Unprotect(blob), std::nullopt);
}

void TestDataProtection::truncated_data() {
    QTest::addColumn<qsizetype>("size");  // negative: that many bytes fewer than the whole blob
    QTest::newRow("nothing") << qsizetype{0};
    QTest::newRow("magic only") << qsizetype{4};
    QTest::newRow("header only") << qsizetype{5};
    QTest::newRow("one short of the minimum") << kOverhead - 1;
    // At 45 bytes the header and length are still acceptable, so it is the MAC, made for 16 bytes
    // of ciphertext, that no longer fits.
    QTest::newRow("the minimum") << kOverhead;
    QTest::newRow("last byte missing") << qsizetype{-1};
}

void TestDataProtection::truncated() {
    QFETCH(qsizetype, size);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TDataProtection protection(dir.filePath(QStringLiteral("protect.key")));
    QByteArray blob = protection.Protect(QByteArrayLiteral("hunter2 and more"));
    // The whole blob has 61 bytes: a size of -1 keeps 60 of them, while 44 keeps just that many.
    blob.truncate(size < 0 ? blob.size() + size : size);
    QCOMPARE(protection.Unprotect(blob), std::nullopt);
}

void TestDataProtection::extended() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TDataProtection protection(dir.filePath(QStringLiteral("protect.key")));
    const QByteArray blob = protection.Protect(QByteArrayLiteral("hunter2 and more"));
    // A surplus byte must lead to refusal, not be ignored with the secret returned.
    QCOMPARE(protection.Unprotect(blob + 'x'), std::nullopt);
}

void TestDataProtection::differentKey() {
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TDataProtection mine(dir.filePath(QStringLiteral("mine/protect.key")));
    const TDataProtection theirs(dir.filePath(QStringLiteral("theirs/protect.key")));
    const QByteArray myBlob = mine.Protect(QByteArrayLiteral("mine"));
    const QByteArray theirBlob = theirs.Protect(QByteArrayLiteral("theirs"));
    // Each Protect above made the key in its own folder. Comparing the files first shows that the
    // refusals below come from different keys; two unreadable files would compare equal and fail
    // here.
    QVERIFY(ReadFile(mine.KeyFile()) != ReadFile(theirs.KeyFile()));
    QCOMPARE(theirs.Unprotect(myBlob), std::nullopt);
    QCOMPARE(mine.Unprotect(theirBlob), std::nullopt);
    QCOMPARE(mine.Unprotect(myBlob).value_or(QByteArray()), QByteArrayLiteral("mine"));
}

void TestDataProtection::isProtected_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("expected");
    const QByteArray header("TSLP\x01", 5);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("a clear-text password") << QByteArrayLiteral("secret") << false;
    // 200 bytes are well over the minimum, so the missing header is the reason for false.
    QTest::newRow("long clear text") << Pattern(200) << false;
    QTest::newRow("magic only") << QByteArrayLiteral("TSLP") << false;
    QTest::newRow("header only") << header << false;
    QTest::newRow("one short of the minimum") << header + QByteArray(kOverhead - 6, 'x') << false;
    // 5 + 40 = 45 bytes are enough, although the x bytes were never sealed: IsProtected looks at
    // header and length without the key, and does not promise that Unprotect will succeed.
    QTest::newRow("the minimum") << header + QByteArray(kOverhead - 5, 'x') << true;
    // 5 + 45 = 50 bytes exceed the minimum, so the version byte alone decides.
    QTest::newRow("other version")
        << QByteArray("TSLP\x02", 5) + QByteArray(kOverhead, 'x') << false;
    QTest::newRow("other magic") << QByteArray("TSLQ\x01", 5) + QByteArray(kOverhead, 'x') << false;
}

void TestDataProtection::isProtected() {
    QFETCH(QByteArray, data);
    QFETCH(bool, expected);
    QCOMPARE(TDataProtection::IsProtected(data), expected);
}

void TestDataProtection::wrongSizeKeyFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // One byte below and one above the right size of 32: a longer file must not be accepted by
    // using just its first 32 bytes.
    QTest::newRow("31 bytes") << QByteArray(31, 'k');
    QTest::newRow("33 bytes") << QByteArray(33, 'k');
    QTest::newRow("64 bytes") << Pattern(64);
}

void TestDataProtection::wrongSizeKeyFile() {
    QFETCH(QByteArray, content);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray blob =
        TDataProtection(dir.filePath(QStringLiteral("good/protect.key"))).Protect("secret");
    const QString keyFile = dir.filePath(QStringLiteral("protect.key"));
    QVERIFY(WriteFile(keyFile, content));
    // The mode is noted rather than assumed, since it depends on the umask the tests run under.
    const int mode = ModeOf(keyFile);

    const TDataProtection protection(keyFile);
    // Protect has no other way to report an unusable key and throws, while Unprotect answers
    // nullopt as for a bad blob. Neither may replace the file, change its mode or leave another
    // file beside it, as the checks below show.
    QVERIFY_THROWS_EXCEPTION(EProtectionError, protection.Protect(QByteArrayLiteral("x")));
    QCOMPARE(protection.Unprotect(blob), std::nullopt);
    QCOMPARE(ReadFile(keyFile), content);
    QCOMPARE(ModeOf(keyFile), mode);
    QCOMPARE(FilesIn(dir.path()),
             (QStringList{QStringLiteral("good"), QStringLiteral("protect.key")}));
}

// Several users of one key file racing to create it end up with one key, and no temporary
// file is left behind.
void TestDataProtection::concurrentFirstUseAgreesOnOneKey() {
    constexpr int kRounds = 20;
    constexpr std::ptrdiff_t kRacers = 8;
    for (int round = 0; round < kRounds; ++round) {
        // Each round needs a new folder, because the race exists only while there is no key file.
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString keyFile = dir.filePath(QStringLiteral("keys/protect.key"));
        // The vector gets its full size before the threads start; each writes its own element and
        // nothing moves, so no lock is needed.
        std::vector<QByteArray> blobs(static_cast<std::size_t>(kRacers));
        {
            // The latch is declared before the threads, so it is destroyed after them. The end of
            // this block joins the threads, and only then are the blobs read.
            std::latch start(kRacers);
            std::vector<std::jthread> racers;
            for (std::size_t i = 0; i < blobs.size(); ++i) {
                // The index is copied because the loop goes on changing it; the rest outlives the
                // threads and is taken by reference.
                racers.emplace_back([&, i] {
                    const TDataProtection protection(keyFile);
                    // Each thread builds its object first and then waits here until the eighth
                    // arrives, so that the Protect calls start as close together as possible.
                    start.arrive_and_wait();
                    try {
                        blobs[i] = protection.Protect(QByteArray::number(qulonglong{i}));
                    } catch (const EProtectionError&) {
                        // An exception leaving the thread would end the program. The empty blob
                        // makes the check below see "failed" instead, on the main thread.
                        blobs[i].clear();
                    }
                });
            }
        }
        const TDataProtection protection(keyFile);
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            // A thread that had sealed with a key other than the one that ended up in the file
            // would have a blob that cannot be opened here.
            QCOMPARE(protection.Unprotect(blobs[i]).value_or(QByteArray("failed")),
                     QByteArray::number(qulonglong{i}));
        }
        QCOMPARE(FilesIn(dir.filePath(QStringLiteral("keys"))),
                 QStringList{QStringLiteral("protect.key")});
    }
}

QTEST_APPLESS_MAIN(TestDataProtection)
#include "tst_DataProtection.moc"
