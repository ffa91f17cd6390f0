#include "SoakRun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

namespace soak {

namespace {

// The name for this kind in KindName states the size too, so the two change together.
constexpr std::size_t kGarbageBytes = 64 * 1024;
// Must not exceed the length of the text that Writable indexes with it.
constexpr int kSlowBytes = 4;
constexpr auto kSlowPace = std::chrono::seconds(1);
// Limits the printout; the list of failures keeps them all.
constexpr int kMaxFailuresShown = 20;

const char* KindName(TKind kind) {
    switch (kind) {
        case TKind::WellBehaved:
            return "well-behaved";
        case TKind::Silent:
            return "silent";
        case TKind::CloseEarly:
            return "closing early";
        case TKind::Reset:
            return "resetting";
        case TKind::ResetMidReply:
            return "resetting mid-reply";
        case TKind::Garbage:
            return "64 KB of garbage";
        case TKind::Slow:
            return "one byte per second";
    }
    return "?";
}

const char* ServiceName(TService service) {
    return service == TService::Finger ? "finger" : "daytime";
}

// Where two texts first differ, for a short failure message.
std::string Difference(const std::string& got, const std::string& want) {
    // Stops at the shorter length when one text begins the other: "abc" against "abcd" differs at
    // byte 3, counted from 0.
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(i);
}

}  // namespace

struct TSoakRun::TClient {
    int fd = -1;
    TService service = TService::Finger;
    TKind kind = TKind::WellBehaved;
    // Stays false until the first epoll event has been used to collect the result of connect().
    bool connected = false;
    bool inLane = false;  // the finger lane waits for this one
    // Close without a reply then means asking again instead of a failure.
    bool mayBeRefused = false;
    bool eof = false;
    std::size_t caseIndex = 0;
    // Bytes to send; those from index sent onwards are still waiting, and while there are such
    // bytes Watch asks for EPOLLOUT.
    std::string out;
    std::size_t sent = 0;
    // Filled for well-behaved and silent clients alone; received counts the bytes of the other
    // kinds as well.
    std::string in;
    std::size_t received = 0;
    TClock::time_point started;
    TClock::time_point nextByte;
    int slowLeft = 0;
    // Calendar time, for checking the daytime text; started serves for measuring durations.
    std::time_t startSecond = 0;
};

void TResults::Print() const {
    std::printf("soak: %d finger replies and %d daytime texts byte-exact in %.1f s\n", fingerExact,
                daytimeExact, seconds);
    std::printf("soak: finger done after %.1f s, daytime after %.1f s\n", fingerSeconds,
                daytimeSeconds);
    std::printf("soak: %d finger queries asked again after a hostile client\n", fingerRetries);
    for (const auto& [name, count] : hostile)
        std::printf("soak: hostile %s: %d\n", name.c_str(), count);
    int shown = 0;
    for (const std::string& f : failures) {
        // With 25 failures, 20 are printed and the line after the loop gives the total of 25.
        if (++shown > kMaxFailuresShown) break;
        std::printf("soak: FAILED %s\n", f.c_str());
    }
    if (failures.size() > kMaxFailuresShown)
        std::printf("soak: ... %zu failures in all\n", failures.size());
    if (timedOut) std::printf("soak: FAILED the run did not end before its deadline\n");
}

TSoakRun::TSoakRun(TOptions options) : o_(std::move(options)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // A fixed seed gives the same garbage in each run, so a failure can be repeated.
    std::mt19937 random(4711u);
    garbage_.resize(kGarbageBytes);
    for (char& c : garbage_) c = static_cast<char>(random() & 0xFFu);
}

TSoakRun::~TSoakRun() {
    // Clients are left here when the run stopped at its deadline.
    for (auto& [fd, client] : clients_) ::close(fd);
    if (epoll_ >= 0) ::close(epoll_);
}

TSoakRun::TClient* TSoakRun::Open(TService service, TKind kind) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        r_.failures.push_back(std::string("socket: ") + std::strerror(errno));
        return nullptr;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(
        static_cast<std::uint16_t>(service == TService::Finger ? o_.fingerPort : o_.daytimePort));
    ::inet_pton(AF_INET, o_.host.c_str(), &to.sin_addr);
    if (kind == TKind::Silent && service == TService::Finger && !o_.silentFrom.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        const std::string address = o_.silentFrom + "." + std::to_string(1 + silentSent_++ % 254);
        if (::inet_pton(AF_INET, address.c_str(), &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            r_.failures.push_back("bind " + address + ": " + std::strerror(errno));
            ::close(fd);
            return nullptr;
        }
    }
    auto client = std::make_unique<TClient>();
    client->fd = fd;
    client->service = service;
    client->kind = kind;
    client->started = TClock::now();
    client->startSecond = std::time(nullptr);
    TClient* c = client.get();
    clients_[fd] = std::move(client);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (result != 0 && errno != EINPROGRESS) {
        Failed(*c, std::string("connect: ") + std::strerror(errno));
        return nullptr;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    if (kind != TKind::WellBehaved)
        ++r_.hostile[std::string(ServiceName(service)) + " " + KindName(kind)];
    return c;
}

void TSoakRun::StartFinger() {
    // The issued count covers well-behaved queries alone, so hostile clients and repeats come on
    // top of the number asked for.
    if (fingerLaneBusy_ || fingerIssued_ >= o_.fingerQueries) return;
    TKind kind = TKind::WellBehaved;
    // With hostileEvery at 100, a hostile client follows each 100 well-behaved ones. The six kinds
    // take turns, so the seventh hostile client is silent again.
    if (fingerSinceHostile_ >= o_.hostileEvery) {
        static constexpr std::array kTurns{TKind::Silent,        TKind::CloseEarly, TKind::Reset,
                                           TKind::ResetMidReply, TKind::Garbage,    TKind::Slow};
        kind = kTurns[static_cast<std::size_t>(fingerHostileTurn_++) % kTurns.size()];
        fingerSinceHostile_ = 0;
    }
    TClient* c = Open(TService::Finger, kind);
    // The lane stays free and no query is counted, so the next pass of Run tries again.
    if (!c) return;
    c->inLane = true;
    fingerLaneBusy_ = true;
    if (kind == TKind::WellBehaved) {
        c->caseIndex = static_cast<std::size_t>(fingerIssued_) % o_.fingerCases.size();
        // Reading the flag also clears it, so one early close excuses a single following query.
        c->mayBeRefused = std::exchange(fingerMayBeRefused_, false);
        ++fingerIssued_;
        ++fingerSinceHostile_;
    }
}

void TSoakRun::StartDaytime() {
    while (daytimeInFlight_ < o_.daytimeInFlight && daytimeIssued_ < o_.daytimeConnections) {
        TKind kind = TKind::WellBehaved;
        if (daytimeSinceHostile_ >= o_.hostileEvery) {
            static constexpr std::array kTurns{TKind::CloseEarly, TKind::Reset, TKind::Garbage,
                                               TKind::Slow};
            kind = kTurns[static_cast<std::size_t>(daytimeHostileTurn_++) % kTurns.size()];
            daytimeSinceHostile_ = 0;
        } else {
            ++daytimeIssued_;
            ++daytimeSinceHostile_;
        }
        // Slow ones last seconds; they do not take the place of the others.
        if (kind != TKind::Slow) ++daytimeInFlight_;
        if (!Open(TService::Daytime, kind)) return;
    }
}

void TSoakRun::Connected(TClient& c) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        Failed(c, std::string("connect: ") + std::strerror(error));
        return;
    }
    c.connected = true;
    switch (c.kind) {
        case TKind::WellBehaved:
        case TKind::ResetMidReply:
            // A client that resets mid-reply keeps case 0. Daytime clients send no query and just
            // read.
            if (c.service == TService::Finger) c.out = o_.fingerCases[c.caseIndex].first;
            break;
        case TKind::Silent:
            break;
        case TKind::CloseEarly:
            // The service learns of it only when it gets to it: the next client may be refused.
            if (c.service == TService::Finger) fingerMayBeRefused_ = true;
            Finish(c);
            return;
        case TKind::Reset:
            if (c.service == TService::Finger) fingerMayBeRefused_ = true;
            // The reset makes close() send RST instead of an orderly end.
            Finish(c, true);
            return;
        case TKind::Garbage:
            c.out = garbage_;
            break;
        case TKind::Slow:
            c.slowLeft = kSlowBytes;
            // Due at once, so the first byte leaves in the Writable call below.
            c.nextByte = TClock::now();
            break;
    }
    // Even a client with nothing to send goes through here, because the Watch at its end drops
    // EPOLLOUT, which would otherwise wake the loop over and over.
    Writable(c);
}

// Finishes the connect on the first call, then sends a slow client's byte if it is due, then as
// much of out as the socket takes.
void TSoakRun::Writable(TClient& c) {
    if (!c.connected) {
        Connected(c);
        return;
    }
    if (c.kind == TKind::Slow && c.slowLeft > 0 && TClock::now() >= c.nextByte) {
        // slowLeft runs from 4 down to 1, which picks r, o, o, t in turn.
        const char byte = "root"[kSlowBytes - c.slowLeft];
        if (::send(c.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
            // The service has closed on it by now: hostile, so this is fine.
            Finish(c);
            return;
        }
        --c.slowLeft;
        c.nextByte = TClock::now() + kSlowPace;
        // The service has closed already, so no later end of stream would finish this client.
        if (c.slowLeft == 0 && c.eof) {
            Finish(c);
            return;
        }
    }
    while (c.sent < c.out.size()) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        // The socket is full for now; Watch asks for EPOLLOUT and the next call goes on from sent.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // Being cut off is a fault for a well-behaved client alone; for the others the service may
        // well do it.
        if (c.kind == TKind::WellBehaved) {
            Failed(c, std::string("send: ") + std::strerror(errno));
        } else {
            Finish(c);
        }
        return;
    }
    Watch(c);
}

void TSoakRun::Readable(TClient& c) {
    char buffer[16384];
    // Reads until the socket is empty, ends or fails, so one event can take in a long reply.
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c.received += static_cast<std::size_t>(n);
            if (c.kind == TKind::WellBehaved || c.kind == TKind::Silent)
                c.in.append(buffer, static_cast<std::size_t>(n));
            if (c.kind == TKind::ResetMidReply) {
                // The service finished the session before it sent the first byte.
                if (c.inLane) fingerLaneBusy_ = false;
                Finish(c, true);
                return;
            }
            continue;
        }
        if (n == 0) {
            Ended(c);
            return;
        }
        if (errno == EAGAIN || errno == EINTR) return;
        if (c.kind == TKind::WellBehaved) {
            Failed(c, std::string("recv: ") + std::strerror(errno));
        } else {
            if (c.inLane) fingerLaneBusy_ = false;
            Finish(c);
        }
        return;
    }
}

void TSoakRun::Ended(TClient& c) {
    c.eof = true;
    if (c.inLane) fingerLaneBusy_ = false;
    // A slow client outlives its turn in the lane. Clearing this keeps its later Finish() from
    // freeing a lane that another client holds by then.
    c.inLane = false;
    if (c.kind == TKind::WellBehaved && c.service == TService::Finger) {
        // A reply cut short is not excused: a single received byte leads to the exact comparison.
        if (c.received == 0 && c.mayBeRefused) {
            // Refused while the service was still busy with the hostile one: ask again.
            ++r_.fingerRetries;
            // Copied because Finish() destroys c.
            const std::size_t index = c.caseIndex;
            Finish(c);
            if (TClient* again = Open(TService::Finger, TKind::WellBehaved)) {
                again->caseIndex = index;
                again->inLane = true;
                // The repeat may be refused again, so asking goes on until a reply comes or the
                // run's deadline passes.
                again->mayBeRefused = true;
                fingerLaneBusy_ = true;
            }
            return;
        }
        const std::string& want = o_.fingerCases[c.caseIndex].second;
        if (c.in == want) {
            ++r_.fingerExact;
        } else {
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - c.started);
            r_.failures.push_back("finger case " + std::to_string(c.caseIndex) + ": " +
                                  Difference(c.in, want) + ", closed after " +
                                  std::to_string(took.count()) + " ms");
        }
    } else if (c.kind == TKind::WellBehaved) {
        if (DaytimeMatches(c)) {
            ++r_.daytimeExact;
        } else {
            r_.failures.push_back("daytime text \"" + c.in + "\" is no time of its connection");
        }
    } else if (c.kind == TKind::Silent && c.service == TService::Finger) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - c.started);
        // Allows a fifth less than the limit: with 60000 ms, closing before 48000 ms is a failure.
        // Timers() guards the other side.
        if (waited.count() < o_.readLimitMs * 8 / 10)
            r_.failures.push_back("a silent finger client was closed after " +
                                  std::to_string(waited.count()) + " ms, before the read limit");
    }
    // A slow client goes on sending after the reply, as a dawdling peer would.
    if (c.kind == TKind::Slow && c.slowLeft > 0) {
        // After the end of stream Watch stops asking for EPOLLIN, which would keep firing;
        // Timers() sends the remaining bytes.
        Watch(c);
        return;
    }
    Finish(c);
}

bool TSoakRun::DaytimeMatches(const TClient& c) const {
    // The text of the program's C locale, hours and minutes: "Tue Dec 03 16:05 1996".
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t last = std::time(nullptr) + 1;
    // Tries each second from one before the start to one after now. A connection open from
    // 16:05:59 to 16:06:01 may thus carry either minute. Local time is used, so both programs need
    // the same time zone, and one extra byte in the text is a mismatch.
    for (std::time_t t = c.startSecond - 1; t <= last; ++t) {
        std::tm l{};
        ::localtime_r(&t, &l);
        char text[64];
        const int n =
            std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d %04d", kDays[l.tm_wday],
                          kMonths[l.tm_mon], l.tm_mday, l.tm_hour, l.tm_min, l.tm_year + 1900);
        if (n > 0 && c.in == std::string(text, static_cast<std::size_t>(n))) return true;
    }
    return false;
}

// Notes the reason and destroys the client; callers return at once and do not touch c again.
void TSoakRun::Failed(TClient& c, const std::string& why) {
    r_.failures.push_back(std::string(ServiceName(c.service)) + " " + KindName(c.kind) +
                          " client: " + why);
    if (c.inLane) fingerLaneBusy_ = false;
    Finish(c);
}

void TSoakRun::Finish(TClient& c, bool hardReset) {
    if (hardReset) {
        // Lingering for zero seconds makes close() drop unsent data and reset the connection.
        const linger now{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    // Mirrors StartDaytime, which does not count slow clients.
    if (c.service == TService::Daytime && c.kind != TKind::Slow) --daytimeInFlight_;
    if (c.inLane) fingerLaneBusy_ = false;
    // Kept apart because erase destroys c. The entry has to go before the next Open, which may be
    // given the same descriptor number.
    const int fd = c.fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    clients_.erase(fd);  // c is gone from here on
}

void TSoakRun::Watch(TClient& c) {
    epoll_event ev{};
    ev.events = (c.eof ? 0u : static_cast<std::uint32_t>(EPOLLIN)) |
                (c.sent < c.out.size() ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
}

void TSoakRun::Timers() {
    const auto now = TClock::now();
    // Gathered first, because Writable and Failed can erase from clients_ during the walk. The
    // sign tells the reason: 7 means a byte is due on descriptor 7, -7 that its silent client
    // overstayed.
    std::vector<int> due;
    for (const auto& [fd, c] : clients_) {
        if (c->kind == TKind::Slow && c->slowLeft > 0 && now >= c->nextByte) due.push_back(fd);
        // Five seconds of grace: with a limit of 60000 ms the failure comes after 65 seconds.
        if (c->kind == TKind::Silent && c->service == TService::Finger &&
            now - c->started > std::chrono::milliseconds(o_.readLimitMs) + std::chrono::seconds(5))
            due.push_back(-fd);
    }
    for (const int key : due) {
        const auto it = clients_.find(key < 0 ? -key : key);
        if (it == clients_.end()) continue;
        if (key < 0) {
            Failed(*it->second, "the service kept a silent client past its read limit");
        } else {
            Writable(*it->second);
        }
    }
}

bool TSoakRun::Done() const {
    // An empty map matters as well, since slow clients hold neither the lane nor a daytime place.
    return fingerIssued_ >= o_.fingerQueries && !fingerLaneBusy_ &&
           daytimeIssued_ >= o_.daytimeConnections && clients_.empty();
}

TResults TSoakRun::Run() {
    start_ = TClock::now();
    const auto deadline = start_ + std::chrono::seconds(o_.deadlineSeconds);
    std::array<epoll_event, 256> events{};
    while (!Done()) {
        if (TClock::now() > deadline) {
            r_.timedOut = true;
            break;
        }
        StartFinger();
        StartDaytime();
        const double now = std::chrono::duration<double>(TClock::now() - start_).count();
        // Rewritten while finger work remains, so it keeps the time of the last busy pass.
        if (fingerIssued_ < o_.fingerQueries || fingerLaneBusy_) r_.fingerSeconds = now;
        if (daytimeIssued_ < o_.daytimeConnections || daytimeInFlight_ > 0) r_.daytimeSeconds = now;
        // Waits at most 20 ms, so the deadline and the timers are looked at even when no socket
        // stirs.
        const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
        for (int i = 0; i < n; ++i) {
            const auto it = clients_.find(events[static_cast<std::size_t>(i)].data.fd);
            if (it == clients_.end()) continue;
            TClient& c = *it->second;
            const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
            // The first event, whatever its kind, goes to Connected by way of Writable.
            if (!c.connected) {
                Writable(c);
                continue;
            }
            // epoll reports hang-ups and errors unasked; recv() in Readable then tells which it
            // was.
            if (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                Readable(c);
                if (clients_.find(events[static_cast<std::size_t>(i)].data.fd) == clients_.end())
                    continue;
            }
            if (what & EPOLLOUT) Writable(c);
        }
        Timers();
    }
    r_.seconds = std::chrono::duration<double>(TClock::now() - start_).count();
    return r_;
}

}  // namespace soak
