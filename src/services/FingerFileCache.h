#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <ctime>
#include <optional>

namespace tesslane {

// A plan or project file's reply item, read again only when the file may have changed: the
// same file (device and inode), size, modification and change time, and changed last long
// enough ago that a write within the file system's time step cannot hide behind them. Reading
// the file anew costs a busy finger server four system calls per query, a look at it one.
class TFingerFileCache {
  public:
    // As FileItem.
    std::optional<QByteArray> Item(const QByteArray& path);

  private:
    QByteArray path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = -1;
    timespec modified_{};
    timespec changed_{};
    std::optional<QByteArray> item_;
};

}  // namespace tesslane
