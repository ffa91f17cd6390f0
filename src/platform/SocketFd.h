/*
 * Ties a descriptor's lifetime to one object: moving hands it over and leaves -1 behind, and
 * whatever is still held is closed on destruction.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace tesslane {

// Sole owner of one file descriptor.
class TSocketFd {
  public:
    TSocketFd() = default;
    explicit TSocketFd(int fd) : fd_(fd) {}
    TSocketFd(TSocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TSocketFd& operator=(TSocketFd&& other) noexcept {
        // Without this test, moving an object onto itself would close its own descriptor. The one
        // held before is closed first.
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    TSocketFd(const TSocketFd&) = delete;
    TSocketFd& operator=(const TSocketFd&) = delete;
    ~TSocketFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fd_, -1); }
    void Reset() {
        // Setting -1 afterwards makes a second Reset harmless.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace tesslane
