#include "platform/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/RegistryError.h"

namespace tesslane {

namespace {

QString ErrnoText(const QString& what, const QString& path, int error) {
    return QStringLiteral("%1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

void SetError(QString* error, const QString& text) {
    if (error != nullptr) *error = text;
}

enum class TReadResult { Ok, Missing, Failed };

TReadResult ReadWholeFile(const QString& path, QByteArray& out, int& error) {
    out.clear();
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? TReadResult::Missing : TReadResult::Failed;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return TReadResult::Failed;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return TReadResult::Ok;
}

bool WriteAll(int fd, const QByteArray& bytes, int& error) {
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {  // should not happen for a regular file; do not spin
            error = EIO;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// Temporary files of saves that were killed. Only called under the lock, when no save of ours
// can be in progress.
void RemoveLeftoverTemporaries(const QString& path) {
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".tmp.");
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) folder.remove(name);
}

}  // namespace

THiveFile::THiveFile(QString path) : path_(std::move(path)) {}

THiveFile::~THiveFile() { Unlock(); }

void THiveFile::Lock(std::chrono::milliseconds timeout) {
    if (IsLocked()) return;
    const QByteArray failure = "Failed to lock the settings store " + path_.toLocal8Bit();
    if (!MakeFolder(FolderOf(path_))) throw ERegistryException(failure);
    const int fd =
        ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw ERegistryException(failure);
    const QDeadlineTimer deadline(timeout);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            ::close(fd);
            throw ERegistryException(failure);
        }
        QThread::msleep(10);
    }
    lockFd_ = fd;
}

void THiveFile::Unlock() {
    // Closing the descriptor releases the lock; the lock file itself stays for the next holder.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

bool THiveFile::IsLocked() const { return lockFd_ >= 0; }

THive THiveFile::Load() const {
    QByteArray bytes;
    int error = 0;
    THive hive;
    switch (ReadWholeFile(path_, bytes, error)) {
        case TReadResult::Missing:
            return hive;
        case TReadResult::Failed:
            throw ERegistryException("Failed to read the settings store " + path_.toLocal8Bit());
        case TReadResult::Ok:
            break;
    }
    THive::Parse(bytes, hive);
    return hive;
}

bool THiveFile::Save(const THive& hive, QString* error) const {
    if (!MakeFolder(FolderOf(path_), error)) return false;
    if (IsLocked()) RemoveLeftoverTemporaries(path_);

    // Keep what a person wrote that the parser does not understand.
    QByteArray old;
    int readError = 0;
    switch (ReadWholeFile(path_, old, readError)) {
        case TReadResult::Missing:
            break;
        case TReadResult::Failed:
            SetError(error, ErrnoText(QStringLiteral("read"), path_, readError));
            return false;
        case TReadResult::Ok: {
            THive parsed;
            QList<int> skipped;
            if (!THive::Parse(old, parsed, &skipped) || !skipped.isEmpty()) {
                if (!WriteAtomically(BackupPath(), old, error)) return false;
            }
            break;
        }
    }
    return WriteAtomically(path_, hive.Serialize(), error);
}

bool THiveFile::MakeFolder(const QString& folder, QString* error) {
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    QString current;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            SetError(error, ErrnoText(QStringLiteral("mkdir"), current, ENOTDIR));
            return false;
        }
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            SetError(error, ErrnoText(QStringLiteral("mkdir"), current, errno));
            return false;
        }
    }
    return true;
}

bool THiveFile::WriteAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".tmp.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, ErrnoText(QStringLiteral("create"), QFile::decodeName(temp), errno));
        return false;
    }
    auto fail = [&](const char* what, int code) {
        ::unlink(temp.constData());
        SetError(error, ErrnoText(QString::fromLatin1(what), QFile::decodeName(temp), code));
        return false;
    };
    int code = 0;
    if (::fchmod(fd, 0600) != 0) {
        code = errno;
        ::close(fd);
        return fail("chmod", code);
    }
    if (!WriteAll(fd, bytes, code)) {
        ::close(fd);
        return fail("write", code);
    }
    if (::fsync(fd) != 0) {
        code = errno;
        ::close(fd);
        return fail("fsync", code);
    }
    if (::close(fd) != 0) return fail("close", errno);
    if (::rename(temp.constData(), target.constData()) != 0) return fail("rename", errno);

    // Make the rename itself durable. The new contents are in place already, so a folder that
    // cannot be synced (some file systems refuse) is not a failure.
    const QByteArray folder = QFile::encodeName(FolderOf(path));
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace tesslane
