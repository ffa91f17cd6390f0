#include <sys/resource.h>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "HiveSaveLoop.h"
#include "platform/Hive.h"
#include "platform/HiveFile.h"
#include "platform/RegIniFile.h"
#include "platform/RegistryError.h"

using tesslane::ERegistryException;
using tesslane::THive;
using tesslane::THiveFile;
using tesslane::TRegIniFile;

namespace {

const QByteArray kRoot = QByteArrayLiteral("Software");
const QByteArray kSection = QByteArrayLiteral("Quorvel\\Tesslane");

// Reads the disk directly, without going through the store. The marker for a file that cannot be
// opened matters because an empty result would parse as a valid empty hive.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// What a folder holds besides the lock file, which stays for the next holder.
QStringList FolderEntries(const QString& folder) {
    // Hidden entries are included so that a leftover temporary file shows up even if its name
    // starts with a dot.
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    entries.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".lock")); });
    return entries;
}

void Save(const QString& hive, int save) {
    TRegIniFile reg(hive, kRoot);
    for (int i = 0; i < hive_save_loop::kValues; ++i) {
        reg.WriteString(hive_save_loop::Section(), hive_save_loop::Ident(i),
                        hive_save_loop::Data(save, i));
    }
    reg.Close();
}

// The number of the save the file holds completely, or -1 (after a failed QCOMPARE) when it
// holds anything else.
int CompleteSaveIn(const QString& hive) {
    THive parsed;
    QList<int> skipped;
    const bool ok = THive::Parse(ReadAll(hive), parsed, &skipped);
    [&] {
        QVERIFY(ok);
        QCOMPARE(skipped, QList<int>());
    }();
    const QByteArray key = hive_save_loop::FullKey();
    const QList<QByteArray> names = parsed.ValueNames(key);
    [&] { QCOMPARE(names.size(), hive_save_loop::kValues); }();
    if (QTest::currentTestFailed()) return -1;
    const int save = hive_save_loop::SaveOf(parsed.Value(key, hive_save_loop::Ident(0))->data);
    for (int i = 0; i < hive_save_loop::kValues; ++i) {
        const std::optional<tesslane::TRegValue> value =
            parsed.Value(key, hive_save_loop::Ident(i));
        [&] {
            QVERIFY(value.has_value());
            QCOMPARE(value->data, hive_save_loop::Data(save, i));
        }();
        if (QTest::currentTestFailed()) return -1;
    }
    return save;
}

// Far beyond any save, and beyond the lock's own limit, so a lock never given back shows as the
// loop's reported error and only a save stuck elsewhere as none finishing.
constexpr int kSaveHangsMs = 30000;

}  // namespace

class TestHiveFileSafety : public QObject {
    Q_OBJECT

  private slots:
    void failedSaveLeavesTheOldFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
        {
            TRegIniFile reg(hive, kRoot);
            reg.WriteString(kSection, "MailServer", "mail.example");
            reg.Close();
        }
        const QByteArray before = ReadAll(hive);
        // The old content fits well below the 4 KiB limit set later, so only the new large value
        // can run into it.
        QVERIFY(before.size() < 1024);

        QByteArray error;
        {
            TRegIniFile reg(hive, kRoot);
            reg.WriteString(kSection, "First", "small");
            reg.WriteString(kSection, "Big", QByteArray(256 * 1024, 'x'));

            // Files may grow to 4 KiB only: the temporary file's write fails with EFBIG.
            rlimit saved{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            // Only the soft limit is lowered, so it can be raised again without privileges. It may
            // not exceed the hard limit, hence the minimum.
            small.rlim_cur = std::min<rlim_t>(4096, saved.rlim_max);
            // By default SIGXFSZ ends the process. Ignored, it lets the write return an error
            // instead, so this must come before the limit is lowered.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            // The outcome is only recorded here. A failing check would return at once and leave
            // the limit in force for the tests that follow.
            try {
                reg.Close();
                error = "<no exception>";
            } catch (const ERegistryException& e) {
                error = e.what();
            }
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        }
        // Names the first value waiting to be saved, although "Big" is what exceeds the limit: the
        // changes are written together as one file.
        QCOMPARE(error, QByteArray("Failed to set data for 'First'"));
        QCOMPARE(ReadAll(hive), before);
        QCOMPARE(FolderEntries(dir.path()), QStringList{QStringLiteral("HKCU.reg")});

        // The store still works afterwards.
        {
            // Opening the store again shows that the failed save did not keep the lock. "First"
            // must be absent, as none of that save reached the file.
            TRegIniFile reg(hive, kRoot);
            QCOMPARE(reg.ReadString(kSection, "First", "none"), QByteArray("none"));
            reg.WriteString(kSection, "First", "small");
            reg.Close();
        }
        TRegIniFile reg(hive, kRoot);
        QCOMPARE(reg.ReadString(kSection, "First", "none"), QByteArray("small"));
        QCOMPARE(reg.ReadString(kSection, "MailServer", ""), QByteArray("mail.example"));
    }

    void failedAtomicWriteRemovesTheTemporaryFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // rename() cannot replace a non-empty folder.
        const QString target = dir.filePath(QStringLiteral("busy"));
        // Creates "busy" and "inside" together, so the target is a folder with content. Writing
        // the temporary file can succeed, and the failure comes at the final rename.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        QString error;
        QVERIFY(!THiveFile::WriteAtomically(target, "data", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(FolderEntries(dir.path()), QStringList{QStringLiteral("busy")});
    }

    // Every save finishes or ends the loop with its error; a kill at a random moment loses no
    // finished save and leaves a whole hive: the last finished save or the one it interrupted.
    void killedWhileSavingLeavesOneCompleteSet() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
        int held = 0;
        Save(hive, held);

        std::mt19937 random(4711u);
        int finishedSaves = 0;
        int interruptedAfterRename = 0;  // the kill came between a save's rename and its report
        for (int round = 0; round < 100; ++round) {
            QProcess child;
            child.setProgram(QStringLiteral(HIVE_SAVE_LOOP));
            child.setArguments({hive, QString::number(held + 1)});
            child.start();
            QVERIFY2(child.waitForStarted(5000), qPrintable(child.errorString()));
            // The first save of each child takes the lock over from the one killed before it.
            QByteArray reports;
            while (!reports.contains('\n') && child.waitForReadyRead(kSaveHangsMs))
                reports += child.readAllStandardOutput();
            QVERIFY2(reports.contains('\n'),
                     qPrintable(QStringLiteral("round %1: no save finished: %2")
                                    .arg(round)
                                    .arg(QString::fromLocal8Bit(child.readAllStandardError()))));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
            QVERIFY2(child.state() == QProcess::Running, child.readAllStandardError().constData());
            child.kill();                          // SIGKILL
            QVERIFY(child.waitForFinished(5000));  // reaped: its lock is now visibly stale
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            QCOMPARE(child.readAllStandardError(), QByteArray());
            reports += child.readAllStandardOutput();

            // Its saves finished one after the other, from the number it was given.
            const int finished = held + static_cast<int>(reports.count('\n'));
            QByteArray expected;
            for (int save = held + 1; save <= finished; ++save)
                expected += hive_save_loop::Finished(save);
            QCOMPARE(reports, expected);

            const int save = CompleteSaveIn(hive);
            if (QTest::currentTestFailed()) {
                qWarning("round %d, after save %d finished", round, finished);
                return;
            }
            QVERIFY2(save == finished || save == finished + 1,
                     qPrintable(QStringLiteral("round %1: the file holds save %2, the last one "
                                               "finished was %3")
                                    .arg(round)
                                    .arg(save)
                                    .arg(finished)));
            // It also loads through the store, taking over the lock the killed save may have held.
            {
                TRegIniFile reg(hive, kRoot);
                const QByteArray first =
                    reg.ReadString(hive_save_loop::Section(), hive_save_loop::Ident(0), "");
                QCOMPARE(first, hive_save_loop::Data(save, 0));
            }
            // A file left by a killed save never takes the hive's name.
            QVERIFY(QFileInfo(hive).isFile());
            finishedSaves += finished - held;
            if (save > finished) ++interruptedAfterRename;
            held = save;
        }
        qInfo(
            "%d saves finished; %d kills came after a save's rename, before its report; "
            "folder: %s",
            finishedSaves, interruptedAfterRename,
            qPrintable(FolderEntries(dir.path()).join(QLatin1Char(' '))));

        // The last child's lock (if it held one) is taken over.
        TRegIniFile reg(hive, kRoot);
        const QByteArray first =
            reg.ReadString(hive_save_loop::Section(), hive_save_loop::Ident(0), "");
        QCOMPARE(first, hive_save_loop::Data(held, 0));
        reg.WriteString(kSection, "Survived", "1");
        reg.Close();
        QVERIFY(QFileInfo(hive).isFile());
        // That save removed the temporary files of the killed ones.
        QCOMPARE(FolderEntries(dir.path()), QStringList{QStringLiteral("HKCU.reg")});
    }

    void lockHeldByALiveOwnerTimesOut() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
        THiveFile owner(hive);
        owner.Lock();
        // Two objects in the same process must exclude each other too, not just two processes.
        THiveFile other(hive);
        QByteArray error;
        try {
            other.Lock(std::chrono::milliseconds(300));
        } catch (const ERegistryException& e) {
            error = e.what();
        }
        // If the second Lock() had succeeded, error would still be empty and this comparison would
        // fail.
        QCOMPARE(error, "Failed to lock the settings store " + hive.toLocal8Bit());
        owner.Unlock();
        // The object that timed out can be used again once the owner has let go.
        other.Lock(std::chrono::milliseconds(300));
        QVERIFY(other.IsLocked());
    }

    void lockFileNobodyHoldsIsTakenOver() {
        // What a process killed while holding the lock leaves behind.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
        QFile lock(hive + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        const QDateTime past = QDateTime::currentDateTime().addSecs(-10);
        // Set while the file is open, as setFileTime requires. The file is empty and so names no
        // owner; its time is put ten seconds back.
        QVERIFY(lock.setFileTime(past, QFileDevice::FileModificationTime));
        lock.close();
        THiveFile file(hive);
        file.Lock(std::chrono::milliseconds(3000));
        QVERIFY(file.IsLocked());
    }
};

// No application object is needed: the QProcess calls used here block until they finish and do not
// rely on a running event loop.
QTEST_APPLESS_MAIN(TestHiveFileSafety)
#include "tst_HiveFileSafety.moc"
