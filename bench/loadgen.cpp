// The benchmarks' load generator: loopback only, bounded in count and time, one epoll loop per
// thread. Prints one line of key=value figures.
//
//   loadgen run --port P [--query TEXT] [--inflight K] [--count N] [--seconds S] [--threads T]
//               [--expect FILE]
//       connections, each sending TEXT (escapes \r \n) and reading until the server closes, on
//       T threads sharing the K connections in flight; with FILE, every reply that differs from
//       it counts as wrong. gen_cpu_pct is the threads' user and system time over their wall
//       time and count, gen_cpu_max_pct the busiest thread's.
//   loadgen fetch --port P [--query TEXT]      one reply, written to standard output
//   loadgen startup --port P -- COMMAND...     starts COMMAND, prints the time until P accepts,
//                                              then ends it
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "load/ClientRun.h"
#include "load/Loopback.h"

namespace {

struct TOptions {
    std::string mode;
    std::string address = "127.0.0.1";
    int port = 0;
    std::string query;
    bench::TRunLimits limits;
    // Points into argv and ends with a null pointer, as execvp requires.
    std::vector<char*> command;
    int threads = 1;
    std::string expectFile;
};

// A backslash before r or n gives CR or LF, before another character that character itself; a
// single backslash at the end is kept.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each option takes a value; a missing value or an unknown option fails the parse. The mode is
// checked later, in main, and a port that isn't a number becomes 0, which LoopbackTarget refuses.
bool Parse(int argc, char* argv[], TOptions& o) {
    if (argc < 2) return false;
    o.mode = argv[1];
    // Replaces the default of 0 in TRunLimits, with which no connection would start.
    o.limits.maxCount = 1000000;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Everything after "--" belongs to the command, even if it looks like an option of
        // loadgen.
        if (arg == "--") {
            for (int j = i + 1; j < argc; ++j) o.command.push_back(argv[j]);
            o.command.push_back(nullptr);
            break;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--address")
            o.address = value;
        else if (arg == "--port")
            o.port = std::atoi(value.c_str());
        else if (arg == "--query")
            o.query = Unescape(value);
        else if (arg == "--inflight")
            o.limits.inflight = std::atoi(value.c_str());
        else if (arg == "--count")
            o.limits.maxCount = std::atoll(value.c_str());
        else if (arg == "--seconds")
            o.limits.seconds = std::atof(value.c_str());
        else if (arg == "--threads")
            o.threads = std::atoi(value.c_str());
        else if (arg == "--expect")
            o.expectFile = value;
        else
            return false;
    }
    return true;
}

int Run(const sockaddr_in& target, const TOptions& o) {
    bench::TRunLimits limits = o.limits;
    // Declared outside the block because limits keeps a pointer to it, which the client threads
    // read until the run returns.
    std::string expected;
    if (!o.expectFile.empty()) {
        std::FILE* file = std::fopen(o.expectFile.c_str(), "rb");
        if (!file) {
            std::fprintf(stderr, "loadgen: cannot read %s\n", o.expectFile.c_str());
            return 2;
        }
        char buffer[16384];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) expected.append(buffer, n);
        std::fclose(file);
        limits.expected = &expected;
    }
    // The same bounds as in RunClientsOnThreads, so the printed thread count and the divisor of
    // cpuPct match the threads really used.
    const int threads = std::max(1, std::min(o.threads, std::max(limits.inflight, 1)));
    bench::TRunResult r = bench::RunClientsOnThreads(target, o.query, limits, threads);
    // Without a finished reply the span is 0, and the three figures are printed as 0 instead of
    // being divided by it.
    const double rate = r.seconds > 0 ? static_cast<double>(r.done) / r.seconds : 0;
    // With 2 threads, 3 s of processor time in a 2 s span give 75 percent; if the busier thread
    // used 1.8 s of it, busiestPct is 90.
    const double cpuPct = r.seconds > 0 ? r.cpuSeconds / r.seconds / threads * 100 : 0;
    const double busiestPct = r.seconds > 0 ? r.busiestCpuSeconds / r.seconds * 100 : 0;
    std::printf(
        "done=%lld errors=%lld stalls=%lld wrong=%lld threads=%d gen_cpu_pct=%.0f "
        "gen_cpu_max_pct=%.0f rate=%.0f p50_us=%.1f p99_us=%.1f max_us=%.1f "
        "bytes_per_reply=%.0f\n",
        static_cast<long long>(r.done), static_cast<long long>(r.errors),
        static_cast<long long>(r.stalls), static_cast<long long>(r.wrong), threads, cpuPct,
        busiestPct, rate, static_cast<double>(r.latencies.Percentile(0.50)) / 1e3,
        static_cast<double>(r.latencies.Percentile(0.99)) / 1e3,
        static_cast<double>(r.latencies.Percentile(1.0)) / 1e3,
        r.done > 0 ? static_cast<double>(r.bytes) / static_cast<double>(r.done) : 0.0);
    return 0;
}

// Returns 0 only if the server closed the connection in the normal way; what came before a failure
// has been written out by then.
int Fetch(const sockaddr_in& target, const TOptions& o) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Applies to each read separately, so a slow answer may take longer than five seconds in all.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return 1;
    if (!o.query.empty()) ::send(fd, o.query.data(), o.query.size(), MSG_NOSIGNAL);
    char buffer[16384];
    ssize_t n = 0;
    // Ends with 0 at the server's close and with -1 on a timeout or an error, which decides the
    // exit code below.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    ::close(fd);
    return n == 0 ? 0 : 1;
}

// A completed connect is enough; the connection is closed without sending anything, so the server
// sees an empty visit.
bool Accepts(const sockaddr_in& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

int Startup(const sockaddr_in& target, const TOptions& o) {
    // The command needs its name besides the closing null pointer. A port that already accepts is
    // refused, since another server would be measured in place of the command.
    if (o.command.size() < 2 || Accepts(target)) return 2;
    // Taken before the fork, so the figure includes creating the process and loading the program.
    const std::int64_t start = bench::NowNs();
    const pid_t child = ::fork();
    // If the program can't be run, _exit leaves the child without the parent's exit handlers or a
    // second flush of its copied output buffers.
    if (child == 0) {
        ::execvp(o.command[0], o.command.data());
        ::_exit(127);
    }
    if (child < 0) return 1;
    const std::int64_t limit = start + 10'000'000'000;
    bool up = false;
    // waitpid returns 0 while the child is running, so a command that ends early stops the wait
    // before the ten seconds are over.
    while (!up && bench::NowNs() < limit && ::waitpid(child, nullptr, WNOHANG) == 0) {
        up = Accepts(target);
        // The pause limits the precision: the port may have opened about 0.2 ms before it is
        // noticed.
        if (!up) ::usleep(200);
    }
    // Read before the child is told to stop, so its shutdown isn't part of the result.
    const std::int64_t end = bench::NowNs();
    ::kill(child, SIGTERM);
    // Allows up to 200 pauses of 10 ms, about two seconds, for an orderly exit before SIGKILL.
    for (int i = 0; i < 200 && ::waitpid(child, nullptr, WNOHANG) == 0; ++i) ::usleep(10000);
    // Signal 0 sends nothing and only tests whether the process still exists.
    if (::kill(child, 0) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (!up) return 1;
    std::printf("startup_ms=%.1f\n", static_cast<double>(end - start) / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    TOptions o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: loadgen run|fetch|startup --port P [options] [-- command]\n");
        return 2;
    }
    // Checked before the mode is looked at, so no mode can connect outside the loopback range.
    const auto target = bench::LoopbackTarget(o.address, o.port);
    if (!target) {
        std::fprintf(stderr, "loadgen: only 127.0.0.0/8 addresses with a valid port\n");
        return 2;
    }
    if (o.mode == "run") return Run(*target, o);
    if (o.mode == "fetch") return Fetch(*target, o);
    if (o.mode == "startup") return Startup(*target, o);
    std::fprintf(stderr, "loadgen: unknown mode %s\n", o.mode.c_str());
    return 2;
}
