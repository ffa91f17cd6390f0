#include "platform/SocketPoller.h"

#include <sys/epoll.h>

#include <QPointer>
#include <cerrno>
#include <utility>

namespace tesslane {

namespace {

// Ready descriptors taken per wake-up: the rest stay ready and are taken in the next pass, so
// the other event sources get their turn.
constexpr int kEventsPerWake = 64;

std::uint32_t EpollEvents(std::uint32_t wanted) {
    return ((wanted & TSocketPoller::kRead) ? EPOLLIN : 0u) |
           ((wanted & TSocketPoller::kWrite) ? EPOLLOUT : 0u);
}

}  // namespace

TSocketPoller::TSocketPoller(QObject* parent, Handler handler, bool wakesLoop)
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), owner_(parent), handler_(std::move(handler)) {
    if (!epoll_.Valid() || !wakesLoop) return;
    notifier_ = MakeNotifier(epoll_.Get(), QSocketNotifier::Read, parent);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, parent, [this] { Poll(); });
}

int TSocketPoller::Set(int fd, std::uint64_t key, std::uint32_t& watched, std::uint32_t wanted) {
    if (wanted == watched) return 0;
    if (!Valid()) return EMFILE;
    // A descriptor watched for nothing leaves the set: epoll reports an error or hang-up even
    // for an empty interest, and level-triggered that would wake the loop again and again.
    if (wanted == 0) {
        ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
        watched = 0;
        return 0;
    }
    epoll_event event{};
    event.events = EpollEvents(wanted);
    event.data.u64 = key;
    if (::epoll_ctl(epoll_.Get(), watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) != 0)
        return errno;
    watched = wanted;
    return 0;
}

void TSocketPoller::Poll() {
    if (!Valid()) return;
    epoll_event events[kEventsPerWake];
    const int n = ::epoll_wait(epoll_.Get(), events, kEventsPerWake, 0);
    // A handler may end the owner, and with it this poller.
    const QPointer<QObject> owner(owner_);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && !owner) return;
        const std::uint32_t got = events[i].events;
        const bool trouble = (got & (EPOLLERR | EPOLLHUP)) != 0;
        handler_(events[i].data.u64, trouble || (got & EPOLLIN) != 0,
                 trouble || (got & EPOLLOUT) != 0);
    }
}

}  // namespace tesslane
