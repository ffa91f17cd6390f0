/*
 * Exercises a registry-like settings store kept in a REGEDIT4 text file, through real files in a
 * temporary folder. Opening the store takes a lock and reads the file, reads and writes then work
 * on the loaded values, and Close saves changes and releases the lock. Many tests therefore put
 * each store object in a block of its own, so that it is closed or destroyed before the file is
 * inspected or reopened. They also fix how failures, file permissions and backups behave.
 */
#include <sys/stat.h>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <thread>

#include "platform/RegIniFile.h"
#include "platform/RegistryError.h"

using tesslane::ERegistryException;
using tesslane::RegType;
using tesslane::TRegIniFile;
using tesslane::TRegValue;

namespace {

// TRegValue carries its type as a plain 32-bit number, so the enum values are converted once here.
constexpr auto kSz = static_cast<std::uint32_t>(RegType::Sz);
constexpr auto kExpandSz = static_cast<std::uint32_t>(RegType::ExpandSz);
constexpr auto kBinary = static_cast<std::uint32_t>(RegType::Binary);
constexpr auto kDword = static_cast<std::uint32_t>(RegType::Dword);

// The root is given to the constructor and sections are relative to it: kGlobal ends up as
// HKEY_CURRENT_USER\Software\Quorvel\Tesslane in the file. kUser is a subkey of kGlobal.
const QByteArray kRoot = QByteArrayLiteral("Software");
const QByteArray kGlobal = QByteArrayLiteral("Quorvel\\Tesslane");
const QByteArray kUser = QByteArrayLiteral("Quorvel\\Tesslane\\jdoe");

// The text of the ERegistryException `f` throws, or a marker when it throws none.
template <typename F>
QByteArray ErrorOf(F&& f) {
    // Only ERegistryException is caught; any other exception leaves the helper and fails the test.
    try {
        f();
    } catch (const ERegistryException& e) {
        return QByteArray(e.what());
    }
    // A marker instead of an empty string makes a missing exception show up in the failed
    // comparison's output.
    return QByteArrayLiteral("<no exception>");
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed QVERIFY or QCOMPARE returns from this helper only; the calling test runs on, though
    // Qt Test has already recorded the failure.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

unsigned ModeOf(const QString& path) {
    struct stat st {};
    // No masked mode can equal this value, so a missing file fails every permission comparison.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xffffffffu;
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so a
    // result can be compared with 0600 or 0700 directly.
    return st.st_mode & 07777u;
}

}  // namespace

class TestRegIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int counter_ = 0;
    QString hive_;  // a fresh hive path, in a folder that does not exist yet, for each test

  private slots:
    // Qt Test calls init before each test function. The counter gives each one its own folder, t1,
    // t2 and so on, so no hive, lock or backup carries over from one test to the next.
    void init() {
        QVERIFY(dir_.isValid());
        hive_ = dir_.filePath(QStringLiteral("t%1/tesslane/HKCU.reg").arg(++counter_));
    }

    void missingHiveGivesDefaultsAndWritesNothing() {
        {
            TRegIniFile reg(hive_, kRoot);
            QCOMPARE(reg.ReadString(kGlobal, "MailServer", "mail.example"),
                     QByteArray("mail.example"));
            QCOMPARE(reg.ReadInteger(kUser, "POPInterval", 15), 15);
            // Both defaults are tried, since a single one could not tell a returned default from a
            // fixed result.
            QCOMPARE(reg.ReadBool(kUser, "Enable", true), true);
            QCOMPARE(reg.ReadBool(kUser, "Enable", false), false);
            QVERIFY(!reg.ReadValue(kUser, "POPPasswd"));
            reg.Close();
        }
        // Close without any write leaves no hive behind, even though opening created the folder
        // and the lock file.
        QVERIFY(!QFile::exists(hive_));
        const QDir folder = QFileInfo(hive_).dir();
        QVERIFY(folder.exists());  // the lock lives there
        // Hidden entries are listed too, so a leftover temporary file would be noticed. The lock
        // file is expected to remain after Close.
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList(QStringLiteral("HKCU.reg.lock")));
        QCOMPARE(ModeOf(folder.path()), 0700u);
    }

    void writeThenReopenReadsBack() {
        {
            TRegIniFile reg(hive_, kRoot);
            reg.WriteString(kGlobal, "LoginNameUsed", "jdoe");
            reg.WriteBool(kGlobal, "NoLogin", true);
            reg.WriteInteger(kUser, "POPInterval", -5);
            reg.WriteString(kUser, "Hex", "0x1F");
            reg.WriteValue(kUser, "POPPasswd", {kBinary, QByteArray("\x00\x01\xff", 3)});
            // A write is visible to reads on the same object before Close has saved anything.
            QCOMPARE(reg.ReadString(kGlobal, "LoginNameUsed", ""), QByteArray("jdoe"));
            reg.Close();
        }
        // The file can hold a password, so only its owner may read or write it.
        QCOMPARE(ModeOf(hive_), 0600u);
        TRegIniFile reg(hive_, kRoot);
        QCOMPARE(reg.ReadString(kGlobal, "LoginNameUsed", ""), QByteArray("jdoe"));
        // Booleans and integers are stored as text, true as "1" and -5 as "-5", which is why
        // ReadString can read them as well.
        QCOMPARE(reg.ReadString(kGlobal, "NoLogin", ""), QByteArray("1"));
        QCOMPARE(reg.ReadBool(kGlobal, "NoLogin", false), true);
        QCOMPARE(reg.ReadString(kUser, "POPInterval", ""), QByteArray("-5"));
        QCOMPARE(reg.ReadInteger(kUser, "POPInterval", 0), -5);
        // A 0x prefix is read as hexadecimal: 0x1F is 16 + 15 = 31.
        QCOMPARE(reg.ReadInteger(kUser, "Hex", 0), 31);
        const std::optional<TRegValue> password = reg.ReadValue(kUser, "POPPasswd");
        QVERIFY(password);
        QCOMPARE(password->type, kBinary);
        QCOMPARE(password->data, QByteArray("\x00\x01\xff", 3));
        // Sections and idents are found case-insensitively.
        QCOMPARE(reg.ReadString("QUORVEL\\tesslane", "loginnameused", ""), QByteArray("jdoe"));
        reg.Close();

        const QByteArray text = ReadAll(hive_);
        QVERIFY(text.startsWith("REGEDIT4\n\n"));
        QVERIFY(
            text.contains("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\n"
                          "\"LoginNameUsed\"=\"jdoe\"\n"
                          "\"NoLogin\"=\"1\"\n"));
        QVERIFY(text.contains("\"POPInterval\"=\"-5\"\n"));
    }

    void integerAndBoolRules() {
        TRegIniFile reg(hive_, kRoot);
        reg.WriteString(kUser, "Empty", "");
        reg.WriteString(kUser, "Word", "abc");
        reg.WriteString(kUser, "Zero", "0");
        reg.WriteString(kUser, "Two", "2");
        reg.WriteString(kUser, "Dollar", "$ff");
        // Text that is empty or no number gives the caller's default, and $ marks hexadecimal like
        // 0x does, so $ff is 255. ReadBool rests on the same rule: any number other than 0 is
        // true, and the default stands in when there is no number.
        QCOMPARE(reg.ReadInteger(kUser, "Empty", 7), 7);
        QCOMPARE(reg.ReadInteger(kUser, "Word", 7), 7);
        QCOMPARE(reg.ReadInteger(kUser, "Dollar", 7), 255);
        QCOMPARE(reg.ReadBool(kUser, "Zero", true), false);
        QCOMPARE(reg.ReadBool(kUser, "Two", false), true);
        QCOMPARE(reg.ReadBool(kUser, "Empty", true), true);
        QCOMPARE(reg.ReadBool(kUser, "Word", false), false);
    }

    void backslashIdentStaysOneValue() {
        {
            TRegIniFile reg(hive_, kRoot);
            // A backslash in a section separates keys, but in an ident it is an ordinary
            // character. This must stay one value of kUser, so the lookup through a Programs
            // subkey finds nothing.
            reg.WriteString(kUser, "Programs\\WWW", "firefox %1");
            QCOMPARE(reg.ReadString(kUser, "Programs\\WWW", ""), QByteArray("firefox %1"));
            QCOMPARE(reg.ReadString(kUser + "\\Programs", "WWW", "none"), QByteArray("none"));
            reg.Close();
        }
        const QByteArray text = ReadAll(hive_);
        // In the file the ident's backslash is doubled as an escape, while those in the key line
        // stay single.
        QVERIFY2(text.contains("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\n"
                               "\"Programs\\\\WWW\"=\"firefox %1\"\n"),
                 text.constData());
        QVERIFY(!text.contains("\\Programs]"));
        TRegIniFile reg(hive_, kRoot);
        QCOMPARE(reg.ReadString(kUser, "Programs\\WWW", ""), QByteArray("firefox %1"));
    }

    void backslashLoginIsOneKeyDeeper() {
        {
            TRegIniFile reg(hive_, kRoot);
            reg.WriteString("Quorvel\\Tesslane\\jo\\x", "MailServer", "m");
            reg.Close();
        }
        const QByteArray text = ReadAll(hive_);
        // The key in between is created too and appears as a header without values.
        QVERIFY(text.contains("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jo]\n\n"));
        QVERIFY(
            text.contains("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jo\\x]\n"
                          "\"MailServer\"=\"m\"\n"));
        TRegIniFile reg(hive_, kRoot);
        QCOMPARE(reg.ReadString("Quorvel\\Tesslane\\jo\\x", "MailServer", ""), QByteArray("m"));
        // Moving the backslash from the section to the ident names a different value, so the
        // default comes back.
        QCOMPARE(reg.ReadString("Quorvel\\Tesslane\\jo", "x\\MailServer", "-"), QByteArray("-"));
    }

    void otherTypesAreInvalidForText() {
        TRegIniFile reg(hive_, kRoot);
        // A DWORD is held as four bytes, lowest first, so this is the number 1. The text readers
        // still refuse it: they go by the stored type, not by whether the data could be converted.
        reg.WriteValue(kUser, "Enable", {kDword, QByteArray("\x01\x00\x00\x00", 4)});
        reg.WriteValue(kUser, "Blob", {kBinary, "x"});
        QCOMPARE(ErrorOf([&] { reg.ReadString(kUser, "Enable", ""); }),
                 QByteArray("Invalid data type for 'Enable'"));
        QCOMPARE(ErrorOf([&] { reg.ReadBool(kUser, "Enable", false); }),
                 QByteArray("Invalid data type for 'Enable'"));
        QCOMPARE(ErrorOf([&] { reg.ReadInteger(kUser, "Blob", 0); }),
                 QByteArray("Invalid data type for 'Blob'"));
        try {
            // The checks above have shown that this call throws; here the exception's QString text
            // is compared with the same message.
            reg.ReadString(kUser, "Enable", "");
        } catch (const ERegistryException& e) {
            QCOMPARE(e.Text(), QStringLiteral("Invalid data type for 'Enable'"));
        }
    }

    void emptyDataOfAnyTypeIsEmptyText() {
        TRegIniFile reg(hive_, kRoot);
        reg.WriteValue(kUser, "EmptyBinary", {kBinary, QByteArray()});
        reg.WriteValue(kUser, "EmptyDword", {kDword, QByteArray()});
        // With no data there is nothing to misread, so the type is not held against the value. It
        // exists, so the result is the empty text and not the default; ReadInteger finds no number
        // in it and does give the default.
        QCOMPARE(reg.ReadString(kUser, "EmptyBinary", "default"), QByteArray());
        QCOMPARE(reg.ReadString(kUser, "EmptyDword", "default"), QByteArray());
        QCOMPARE(reg.ReadInteger(kUser, "EmptyBinary", 9), 9);
    }

    void textEndsAtFirstNul() {
        TRegIniFile reg(hive_, kRoot);
        // The length is passed because the bytes contain NULs: a constructor that looks for the
        // end would stop after abc. Three letters, a NUL, three letters and a NUL make 8.
        reg.WriteValue(kUser, "Sz", {kSz, QByteArray("abc\0def\0", 8)});
        reg.WriteValue(kUser, "Expand", {kExpandSz, QByteArray("%HOME%\0", 7)});
        reg.WriteValue(kUser, "Nul", {kSz, QByteArray("\0x", 2)});
        QCOMPARE(reg.ReadString(kUser, "Sz", ""), QByteArray("abc"));
        // The variable is returned as written; reading does not expand it.
        QCOMPARE(reg.ReadString(kUser, "Expand", ""), QByteArray("%HOME%"));
        // A leading NUL makes the text empty, but the value exists, so the default is not used.
        QCOMPARE(reg.ReadString(kUser, "Nul", "default"), QByteArray());
        reg.WriteString(kUser, "Plain", "text");
        QCOMPARE(reg.ReadValue(kUser, "Plain")->data, QByteArray("text"));  // no NUL stored
    }

    void destructorWithoutCloseDiscardsWrites() {
        {
            TRegIniFile reg(hive_, kRoot);
            reg.WriteString(kGlobal, "Kept", "yes");
            reg.Close();
        }
        const QByteArray before = ReadAll(hive_);
        {
            TRegIniFile reg(hive_, kRoot);
            // There is no Close here on purpose: leaving the block must drop the write, so that
            // changes abandoned by an exception, for example, never reach the file.
            reg.WriteString(kGlobal, "Lost", "yes");
        }
        QCOMPARE(ReadAll(hive_), before);
        TRegIniFile reg(hive_, kRoot);
        QCOMPARE(reg.ReadString(kGlobal, "Lost", "no"), QByteArray("no"));
        QCOMPARE(reg.ReadString(kGlobal, "Kept", "no"), QByteArray("yes"));
    }

    void invalidKeyNames() {
        TRegIniFile reg(hive_, kRoot);
        // Four kinds of bad section are tried: an empty part between two backslashes, a trailing
        // backslash, a part of 256 characters and a line break, which would split the key's line
        // in the file.
        QCOMPARE(ErrorOf([&] { reg.WriteString("Quorvel\\\\Tesslane", "a", "b"); }),
                 QByteArray("Failed to create key Quorvel\\\\Tesslane"));
        QCOMPARE(ErrorOf([&] { reg.WriteBool("Quorvel\\Tesslane\\", "a", true); }),
                 QByteArray("Failed to create key Quorvel\\Tesslane\\"));
        const QByteArray longName = "Quorvel\\" + QByteArray(256, 'n');
        QCOMPARE(ErrorOf([&] { reg.WriteInteger(longName, "a", 1); }),
                 "Failed to create key " + longName);
        QCOMPARE(ErrorOf([&] { reg.WriteValue("Quorvel\\a\nb", "a", {}); }),
                 QByteArray("Failed to create key Quorvel\\a\nb"));
        // Reading under a bad name does not throw; such a key cannot exist, so the default is
        // returned.
        QCOMPARE(reg.ReadString("Quorvel\\\\Tesslane", "a", "def"), QByteArray("def"));
        reg.Close();
        QVERIFY(!QFile::exists(hive_));  // nothing was written
        // The root is checked by the same rule, already in the constructor.
        QCOMPARE(ErrorOf([&] { TRegIniFile bad(hive_, "Soft\\\\ware"); }),
                 QByteArray("Failed to create key Soft\\\\ware"));
    }

    void sequentialObjectsSeeEachOthersWrites() {
        {
            TRegIniFile a(hive_, kRoot);
            a.WriteString(kGlobal, "FromA", "a");
            a.Close();
        }
        {
            TRegIniFile b(hive_, kRoot);
            QCOMPARE(b.ReadString(kGlobal, "FromA", ""), QByteArray("a"));
            b.WriteString(kUser, "FromB", "b");
            b.Close();
        }
        TRegIniFile c(hive_, kRoot);
        QCOMPARE(c.ReadString(kGlobal, "FromA", ""), QByteArray("a"));
        QCOMPARE(c.ReadString(kUser, "FromB", ""), QByteArray("b"));
        c.Close();
    }

    void secondOpenWaitsForTheLock() {
        std::promise<void> locked;
        QByteArray holderError;
        std::thread holder([&] {
            try {
                TRegIniFile reg(hive_, kRoot);
                reg.WriteString(kGlobal, "Holder", "saved before unlocking");
                // Signalled after the write but before Close, so the main thread tries to open the
                // store while the lock is held and the value is not yet on disk.
                locked.set_value();
                // The pause gives the main thread time to reach its constructor. An open that did
                // not wait would then read "not saved yet".
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                reg.Close();
            } catch (const std::exception& e) {
                holderError = e.what();
                locked.set_value();
            }
        });
        locked.get_future().wait();
        QByteArray seen;
        QByteArray error;
        // Exceptions are kept as text so that the join below is reached; destroying a std::thread
        // that is still joinable ends the program.
        try {
            TRegIniFile reg(hive_, kRoot);  // waits until the holder has saved and unlocked
            seen = reg.ReadString(kGlobal, "Holder", "not saved yet");
            reg.Close();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The join comes before the comparisons for two reasons: a failing QCOMPARE returns at
        // once, and holderError may be read only when the other thread has finished with it.
        holder.join();
        QCOMPARE(holderError, QByteArray());
        QCOMPARE(error, QByteArray());
        QCOMPARE(seen, QByteArray("saved before unlocking"));
    }

    void unlockableStoreThrows() {
        // The folder cannot be created: a file stands where it should be.
        const QString folder = QFileInfo(hive_).absolutePath();
        // The file takes the place of the hive's own folder, so the lock file has nowhere to go.
        // The failure is reported as one of locking, as the lock is taken before the hive is read.
        WriteFile(folder, "not a folder");
        const QByteArray expected = "Failed to lock the settings store " + hive_.toLocal8Bit();
        QCOMPARE(ErrorOf([&] { TRegIniFile reg(hive_, kRoot); }), expected);
    }

    void unreadableStoreThrows() {
        // Here the parent folder exists and the lock succeeds, so it is the read that fails.
        // Falling back to defaults instead could hide the user's settings behind an empty store.
        QVERIFY(QDir().mkpath(hive_));  // a folder where the file should be
        QCOMPARE(ErrorOf([&] { TRegIniFile reg(hive_, kRoot); }),
                 "Failed to read the settings store " + hive_.toLocal8Bit());
    }

    void skippedLinesAreBackedUpBeforeOverwriting() {
        // The last line has no quoted name, so the reader skips it and a rewrite would lose it.
        // The CR LF ends also make the original differ from what the store itself writes.
        const QByteArray original =
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"
            "\"MailServer\"=\"hand.example\"\r\n"
            "MailServer = typed by hand\r\n";
        WriteFile(hive_, original);
        const QString backup = hive_ + QStringLiteral(".bak");
        {
            TRegIniFile reg(hive_, kRoot);  // reading alone neither backs up nor writes
            QCOMPARE(reg.ReadString(kGlobal, "MailServer", ""), QByteArray("hand.example"));
            reg.Close();
        }
        QCOMPARE(ReadAll(hive_), original);
        QVERIFY(!QFile::exists(backup));
        {
            // The first actual write triggers the backup, which must hold the original bytes,
            // skipped line included, with the same 0600 mode as the hive.
            TRegIniFile reg(hive_, kRoot);
            reg.WriteString(kGlobal, "POPServer", "pop.example");
            reg.Close();
        }
        QCOMPARE(ReadAll(backup), original);
        QCOMPARE(ModeOf(backup), 0600u);
        // The value that could be read survives next to the new one. The skipped line is no longer
        // between them; it lives on in the backup only.
        const QByteArray rewritten = ReadAll(hive_);
        QVERIFY(
            rewritten.contains("\"MailServer\"=\"hand.example\"\n\"POPServer\"=\"pop.example\""));
        // A clean file is not backed up again: the person's copy stays.
        {
            // The rewritten file has no skipped lines, so this save must leave the .bak alone.
            // Replacing it here would destroy the only copy of the hand-typed line.
            TRegIniFile reg(hive_, kRoot);
            reg.WriteString(kGlobal, "POPServer", "pop2.example");
            reg.Close();
        }
        QCOMPARE(ReadAll(backup), original);
    }

    void notAHiveIsBackedUp() {
        // A UTF-16 byte order mark and three characters of two bytes each make 8 bytes; the length
        // is given because of the NULs. Nothing in it can be read as a hive, so opening gives
        // defaults, and the old bytes are kept aside on the first save.
        const QByteArray utf16("\xFF\xFE[\0K\0]\0", 8);
        WriteFile(hive_, utf16);
        {
            TRegIniFile reg(hive_, kRoot);
            QCOMPARE(reg.ReadString(kGlobal, "MailServer", "default"), QByteArray("default"));
            reg.WriteString(kGlobal, "MailServer", "new");
            reg.Close();
        }
        QCOMPARE(ReadAll(hive_ + QStringLiteral(".bak")), utf16);
        TRegIniFile reg(hive_, kRoot);
        QCOMPARE(reg.ReadString(kGlobal, "MailServer", ""), QByteArray("new"));
    }

    void writesAfterCloseThrow() {
        TRegIniFile reg(hive_, kRoot);
        reg.Close();
        // After Close the lock is gone and nothing would save the value, so a write throws instead
        // of being lost silently.
        QCOMPARE(ErrorOf([&] { reg.WriteString(kGlobal, "Late", "x"); }),
                 QByteArray("Failed to set data for 'Late'"));
        reg.Close();  // a second Close does nothing
        QVERIFY(!QFile::exists(hive_));
    }
};

QTEST_APPLESS_MAIN(TestRegIniFile)
#include "tst_RegIniFile.moc"
