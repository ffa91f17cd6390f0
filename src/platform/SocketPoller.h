#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "platform/SocketFd.h"
#include "platform/SocketNotifier.h"

namespace tesslane {

// Readiness of many descriptors through one epoll set with one notifier on it: the event loop
// watches a single descriptor however many connections are open, and a connection costs it
// nothing to add or drop. Level-triggered, like the toolkit's own notifiers.
class TSocketPoller {
  public:
    enum : std::uint32_t { kRead = 1, kWrite = 2 };

    // Called from the event loop once per ready descriptor, with the key it was watched under
    // and what of the watched is ready (an error or hang-up counts as both).
    using Handler = std::function<void(std::uint64_t key, bool readable, bool writable)>;

    // The parent must outlive the poller. Valid() tells whether the epoll set could be made. A
    // poller that does not wake the event loop reports only when its owner calls Poll.
    TSocketPoller(QObject* parent, Handler handler, bool wakesLoop = true);

    bool Valid() const { return epoll_.Valid(); }

    // Watches fd for what wanted says (kRead, kWrite, both or 0 for nothing) under key; watched
    // holds what is watched now and is updated. 0 on success, else the errno.
    int Set(int fd, std::uint64_t key, std::uint32_t& watched, std::uint32_t wanted);

    // Reports what is ready now; the notifier calls it for a poller that wakes the loop.
    void Poll();

  private:
    TSocketFd epoll_;
    TNotifierPtr notifier_;  // after epoll_, so it is switched off before the close
    QObject* owner_;
    Handler handler_;
};

}  // namespace tesslane
