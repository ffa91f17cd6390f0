#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

#include "platform/Hive.h"

namespace tesslane {

// The hive's file: locking, loading and atomic saving.
//
// The lock is an flock on "<file>.lock" in the same folder: the kernel drops it when its holder
// ends, however it ends, so a crash never leaves the store locked. Saving writes a temporary
// file "<file>.tmp.XXXXXX" (mode 0600) in the same folder, syncs it and renames it over the
// file, so the file always holds either the old or the new contents. When the file about to be
// overwritten holds lines the parser skips (or is not a hive file at all), it is first copied
// to "<file>.bak" (the newest such copy is kept), so nothing a person wrote is lost. Folders
// the program creates get mode 0700.
class THiveFile {
  public:
    static constexpr std::chrono::milliseconds kDefaultLockTimeout{10000};

    explicit THiveFile(QString path);
    ~THiveFile();  // unlocks
    THiveFile(const THiveFile&) = delete;
    THiveFile& operator=(const THiveFile&) = delete;

    const QString& Path() const { return path_; }
    QString LockPath() const { return path_ + QStringLiteral(".lock"); }
    QString BackupPath() const { return path_ + QStringLiteral(".bak"); }

    // Creates the folder when missing (the lock file lives there), then waits up to `timeout`
    // for the lock. Throws ERegistryException "Failed to lock the settings store <path>".
    void Lock(std::chrono::milliseconds timeout = kDefaultLockTimeout);
    void Unlock();
    bool IsLocked() const;

    // A missing file is an empty hive. Throws ERegistryException
    // "Failed to read the settings store <path>" when the file cannot be read. Never writes.
    THive Load() const;
    // Saves atomically (see above). False, with a description in `error`, when anything
    // failed; the file then still holds its old contents and no temporary file is left. When
    // locked, first removes temporary files left by saves that were killed.
    bool Save(const THive& hive, QString* error = nullptr) const;

    // The pieces, for tests and for Save: creating a folder chain (new folders mode 0700) and
    // replacing one file atomically with `bytes` (mode 0600).
    static bool MakeFolder(const QString& folder, QString* error = nullptr);
    static bool WriteAtomically(const QString& path, const QByteArray& bytes,
                                QString* error = nullptr);

  private:
    QString path_;
    int lockFd_ = -1;
};

}  // namespace tesslane
