#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QDirIterator>
#include <QTemporaryFile>
#include <cstdio>

#include "support/HiveText.h"
#include "support/MainFormFixture.h"

namespace tesslane::test {

// A secret as the settings file would spell it in a hex value.
inline QByteArray AsHiveHex(const QByteArray& text) {
    QByteArray hex;
    for (const char c : text) {
        if (!hex.isEmpty()) hex += ',';
        hex += QByteArray(1, c).toHex();
    }
    return hex;
}

// Everything the process writes to its standard output and error while it lives.
class TCapturedOutput {
  public:
    TCapturedOutput() {
        file_.open();
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = ::dup(STDOUT_FILENO);
        savedErr_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~TCapturedOutput() { Restore(); }
    TCapturedOutput(const TCapturedOutput&) = delete;
    TCapturedOutput& operator=(const TCapturedOutput&) = delete;

    QByteArray Text() {
        Restore();
        return ReadFileBytes(file_.fileName());
    }

  private:
    void Restore() {
        if (savedOut_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }

    QTemporaryFile file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

// The whole program, with a look at every file it keeps.
struct TSecrecyFixture : TMainFormFixture {
    // The settings file, its lock and backup, the key's folder: all of it, one after another.
    QByteArray StoredBytes() const {
        QByteArray all;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) all += ReadFileBytes(it.next()) + '\n';
        return all;
    }
};

}  // namespace tesslane::test
