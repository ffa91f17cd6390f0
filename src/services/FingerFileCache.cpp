#include "services/FingerFileCache.h"

#include <sys/stat.h>

#include <QFile>
#include <QString>

#include "services/FingerReply.h"

namespace tesslane {

namespace {

// A change this recent may be followed by another within the same time stamp.
constexpr time_t kSettledSeconds = 2;

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::optional<QByteArray> TFingerFileCache::Item(const QByteArray& path) {
    if (path.isEmpty()) return std::nullopt;
    // The name the file is opened by, so the look is at the file that is read.
    const QByteArray name = QFile::encodeName(QString::fromLocal8Bit(path));
    struct stat facts {};
    if (::stat(name.constData(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        path_.clear();
        return FileItem(path);
    }
    const bool settled = facts.st_ctim.tv_sec + kSettledSeconds < ::time(nullptr);
    if (settled && path == path_ && facts.st_dev == device_ && facts.st_ino == inode_ &&
        facts.st_size == size_ && Same(facts.st_mtim, modified_) && Same(facts.st_ctim, changed_))
        return item_;
    // Looked at before the read: a change during it shows at the next look.
    item_ = FileItem(path);
    path_ = settled ? path : QByteArray();
    device_ = facts.st_dev;
    inode_ = facts.st_ino;
    size_ = facts.st_size;
    modified_ = facts.st_mtim;
    changed_ = facts.st_ctim;
    return item_;
}

}  // namespace tesslane
