/*
 * Drives many short TCP connections from a fixed set of slots and measures each from connect to
 * the server's close. Run fills free slots, waits on epoll and passes each event to Event, which
 * sends the query and collects the reply; Finish records the outcome and frees the slot for the
 * next Start. With several threads, each has its own TClients and result, so nothing is locked,
 * and the results are merged after all threads have been joined.
 */
#include "load/ClientRun.h"

#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "load/Loopback.h"

namespace bench {

namespace {

// One slot's current connection; fd is -1 while the slot is free.
struct TConnection {
    int fd = -1;
    std::int64_t startNs = 0;
    std::int64_t bytes = 0;
    bool connected = false;
    std::string reply;  // kept only when it is to be compared
};

// Serves a single run on a single thread: Run moves the result out, so it can't be called again
// for another.
class TClients {
  public:
    TClients(const sockaddr_in& target, const std::string& query, const TRunLimits& limits)
        : target_(target), query_(query), limits_(limits), slots_(Slots(limits)) {
        // Room for every possible sample is taken up front, so no reallocation disturbs the
        // timings; a maxCount of 1 000 000 takes 8 MB.
        result_.latencies.Reserve(static_cast<std::size_t>(limits.maxCount));
    }
    ~TClients() {
        for (TConnection& c : slots_)
            if (c.fd >= 0) ::close(c.fd);
        if (epoll_ >= 0) ::close(epoll_);
    }
    // The object owns its descriptors; a copy would close them a second time.
    TClients(const TClients&) = delete;
    TClients& operator=(const TClients&) = delete;

    TRunResult Run();

  private:
    // There is at least one slot even for an inflight of 0, because epoll_wait rejects an event
    // array of size zero.
    static std::vector<TConnection> Slots(const TRunLimits& limits) {
        return std::vector<TConnection>(
            static_cast<std::size_t>(limits.inflight > 0 ? limits.inflight : 1));
    }
    bool MayStart(std::int64_t now) const {
        return started_ < limits_.maxCount &&
               now - firstNs_ < static_cast<std::int64_t>(limits_.seconds * 1e9);
    }
    void Start(std::size_t slot);
    void Event(std::size_t slot, std::uint32_t events);
    void Finish(std::size_t slot, bool ok);
    void ExpireOverdue(std::int64_t now);

    sockaddr_in target_;
    std::string query_;
    TRunLimits limits_;
    std::vector<TConnection> slots_;
    int epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    std::int64_t started_ = 0;
    std::int64_t open_ = 0;
    std::int64_t firstNs_ = 0;
    std::int64_t lastEndNs_ = 0;
    TRunResult result_;
};

void TClients::Start(std::size_t slot) {
    TConnection& c = slots_[slot];
    // Counted before anything can fail, so failed attempts use up maxCount too and a refusing
    // server can't keep the run going by itself.
    ++started_;
    // Clears the byte count, the reply and the connected flag left by the slot's previous
    // connection.
    c = TConnection{};
    c.startNs = NowNs();
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
        ++result_.errors;
        return;
    }
    const int r = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome arrives later as an
    // event.
    if (r != 0 && errno != EINPROGRESS) {
        Finish(slot, false);
        return;
    }
    epoll_event ev{};
    // Writability signals the end of the connect; the slot number travels with the event and leads
    // back to the connection.
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.u64 = slot;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
    ++open_;
}

void TClients::Event(std::size_t slot, std::uint32_t events) {
    TConnection& c = slots_[slot];
    if (c.fd < 0) return;
    if (!c.connected) {
        // SO_ERROR holds the result of the background connect, for instance ECONNREFUSED, and 0 if
        // it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            Finish(slot, false);
            return;
        }
        if ((events & (EPOLLOUT | EPOLLIN)) == 0) return;
        c.connected = true;
        if (!query_.empty() && ::send(c.fd, query_.data(), query_.size(), MSG_NOSIGNAL) !=
                                   static_cast<ssize_t>(query_.size())) {
            Finish(slot, false);
            return;
        }
        epoll_event ev{};
        // A connected socket is writable nearly all the time, so keeping EPOLLOUT would wake the
        // loop again and again while it waits for the reply.
        ev.events = EPOLLIN;
        ev.data.u64 = slot;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    }
    // A purely writable event ends here; if the reply has already come with it, reading starts at
    // once.
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) return;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.bytes += n;
            if (limits_.expected) c.reply.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            // The server's close marks the end of the reply, and a close before the first byte is
            // an error.
            Finish(slot, c.bytes > 0);
            return;
        }
        // Nothing more to read for now; the level-triggered watch reports the socket again when
        // there is.
        if (errno == EAGAIN || errno == EINTR) return;
        Finish(slot, false);
        return;
    }
}

// A failed connection adds to errors alone: it gives no latency sample and doesn't move the end of
// the run.
void TClients::Finish(std::size_t slot, bool ok) {
    TConnection& c = slots_[slot];
    const std::int64_t now = NowNs();
    if (c.fd >= 0) {
        ::close(c.fd);
        c.fd = -1;
        --open_;
    }
    if (!ok) {
        ++result_.errors;
        return;
    }
    const std::int64_t latency = now - c.startNs;
    ++result_.done;
    if (limits_.expected && c.reply != *limits_.expected) ++result_.wrong;
    result_.bytes += c.bytes;
    result_.latencies.Add(latency);
    // Stalls are a subset of done: with stallMs at 500, a reply that took 600 ms counts in both.
    if (latency >= static_cast<std::int64_t>(limits_.stallMs) * 1000000) ++result_.stalls;
    lastEndNs_ = now;
}

// The limit covers the whole connection since startNs, so a server that keeps trickling bytes
// doesn't extend it.
void TClients::ExpireOverdue(std::int64_t now) {
    const auto timeout = static_cast<std::int64_t>(limits_.timeoutMs) * 1000000;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot)
        if (slots_[slot].fd >= 0 && now - slots_[slot].startNs > timeout) Finish(slot, false);
}

TRunResult TClients::Run() {
    if (epoll_ < 0) {
        result_.errors = 1;
        return result_;
    }
    firstNs_ = NowNs();
    lastEndNs_ = firstNs_;
    // Each slot has at most one registered socket, so one entry per slot holds every event of a
    // pass.
    std::vector<epoll_event> events(slots_.size());
    for (;;) {
        const std::int64_t now = NowNs();
        for (std::size_t slot = 0; slot < slots_.size(); ++slot)
            if (slots_[slot].fd < 0 && MayStart(now)) Start(slot);
        if (open_ == 0 && !MayStart(now)) break;
        // The wait ends after 100 ms even without events, so that overdue connections are noticed
        // on a silent server.
        const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
        for (int i = 0; i < n; ++i)
            Event(events[static_cast<std::size_t>(i)].data.u64,
                  events[static_cast<std::size_t>(i)].events);
        ExpireOverdue(NowNs());
    }
    result_.firstNs = firstNs_;
    result_.lastEndNs = lastEndNs_;
    result_.seconds = static_cast<double>(lastEndNs_ - firstNs_) / 1e9;
    // A member isn't moved implicitly on return; without std::move all samples would be copied.
    return std::move(result_);
}

// RUSAGE_THREAD covers the calling thread alone, so both readings must be taken on the thread that
// runs the clients.
double ThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

void TRunResult::Merge(TRunResult&& other) {
    // A fresh result has zero times, which std::min would otherwise keep as the start.
    const bool empty = firstNs == 0 && lastEndNs == 0;
    done += other.done;
    errors += other.errors;
    stalls += other.stalls;
    wrong += other.wrong;
    bytes += other.bytes;
    cpuSeconds += other.cpuSeconds;
    busiestCpuSeconds = std::max(busiestCpuSeconds, other.busiestCpuSeconds);
    latencies.Append(other.latencies);
    firstNs = empty ? other.firstNs : std::min(firstNs, other.firstNs);
    lastEndNs = empty ? other.lastEndNs : std::max(lastEndNs, other.lastEndNs);
    // The span is recomputed, since parallel runs overlap: 1.0 to 3.0 s and 1.5 to 3.5 s give 2.5
    // s, not 4.
    seconds = static_cast<double>(lastEndNs - firstNs) / 1e9;
}

TRunResult RunClients(const sockaddr_in& target, const std::string& query,
                      const TRunLimits& limits) {
    const double cpuBefore = ThreadCpuSeconds();
    TRunResult result = TClients(target, query, limits).Run();
    result.cpuSeconds = ThreadCpuSeconds() - cpuBefore;
    result.busiestCpuSeconds = result.cpuSeconds;
    return result;
}

TRunResult RunClientsOnThreads(const sockaddr_in& target, const std::string& query,
                               const TRunLimits& limits, int threads) {
    // No more threads than connections, so each share has at least one: 8 threads for 3
    // connections become 3.
    const int n = std::clamp(threads, 1, std::max(limits.inflight, 1));
    if (n == 1) return RunClients(target, query, limits);
    // Sized before the threads start, so each writes to its own element and none of them moves.
    std::vector<TRunResult> results(static_cast<std::size_t>(n));
    std::vector<std::thread> workers;
    for (int i = 0; i < n; ++i) {
        // Shares that differ by at most one, summing to the whole.
        TRunLimits share = limits;
        // For example, 10 connections on 4 threads are shared as 3, 3, 2 and 2.
        share.inflight = limits.inflight / n + (i < limits.inflight % n ? 1 : 0);
        share.maxCount = limits.maxCount / n + (i < limits.maxCount % n ? 1 : 0);
        // The share and the index are copied because they change with each turn; the rest is
        // referenced and outlives the threads, which are joined below.
        workers.emplace_back([&, share, i] {
            results[static_cast<std::size_t>(i)] = RunClients(target, query, share);
        });
    }
    for (std::thread& w : workers) w.join();
    TRunResult total;
    for (TRunResult& r : results) total.Merge(std::move(r));
    return total;
}

}  // namespace bench
