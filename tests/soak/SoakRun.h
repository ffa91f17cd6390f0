#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SoakOptions.h"

namespace soak {

using TClock = std::chrono::steady_clock;

enum class TService { Finger, Daytime };
// Well-behaved clients send their query (finger) or nothing (daytime) and read to the end; the
// others are the hostile ones.
enum class TKind { WellBehaved, Silent, CloseEarly, Reset, ResetMidReply, Garbage, Slow };

struct TResults {
    int fingerExact = 0;
    int daytimeExact = 0;
    // Well-behaved finger clients refused once right after a hostile client whose end the
    // service learns only later (it serves one session at a time), and asked again.
    int fingerRetries = 0;
    std::map<std::string, int> hostile;
    std::vector<std::string> failures;
    double seconds = 0;
    double fingerSeconds = 0;   // when the last finger client had ended
    double daytimeSeconds = 0;  // when the last well-behaved daytime client had ended
    bool timedOut = false;

    bool Passed() const { return failures.empty() && !timedOut; }
    void Print() const;
};

// Runs the whole load: one finger client at a time (the service serves one session at a time),
// daytime clients many at a time, hostile ones mixed into both, on one epoll loop.
class TSoakRun {
  public:
    explicit TSoakRun(TOptions options);
    ~TSoakRun();
    TSoakRun(const TSoakRun&) = delete;
    TSoakRun& operator=(const TSoakRun&) = delete;

    TResults Run();

  private:
    struct TClient;

    void StartFinger();
    void StartDaytime();
    TClient* Open(TService service, TKind kind);
    void Connected(TClient& c);
    void Readable(TClient& c);
    void Writable(TClient& c);
    void Ended(TClient& c);
    void Failed(TClient& c, const std::string& why);
    void Finish(TClient& c, bool hardReset = false);
    void Watch(TClient& c);
    void Timers();
    bool DaytimeMatches(const TClient& c) const;
    bool Done() const;

    TOptions o_;
    int epoll_ = -1;
    TResults r_;
    std::map<int, std::unique_ptr<TClient>> clients_;
    TClock::time_point start_;
    std::string garbage_;

    int fingerIssued_ = 0;  // well-behaved ones started (retries not counted)
    int fingerSinceHostile_ = 0;
    int fingerHostileTurn_ = 0;
    int silentSent_ = 0;  // silent finger clients opened, for their addresses
    bool fingerLaneBusy_ = false;
    bool fingerMayBeRefused_ = false;
    int daytimeIssued_ = 0;
    int daytimeSinceHostile_ = 0;
    int daytimeHostileTurn_ = 0;
    int daytimeInFlight_ = 0;
};

}  // namespace soak
