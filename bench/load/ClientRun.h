#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "load/Samples.h"

namespace bench {

struct TRunLimits {
    int inflight = 1;           // connections kept open at once
    std::int64_t maxCount = 0;  // connections started at most
    double seconds = 1.0;       // no connection is started after this
    int timeoutMs = 5000;       // a connection not finished by then is an error
    int stallMs = 500;          // a finished connection slower than this is a stall
    // When set, every reply is compared with it byte for byte.
    const std::string* expected = nullptr;
};

struct TRunResult {
    std::int64_t done = 0;    // replies read to their end
    std::int64_t errors = 0;  // refused, reset, timed out, or closed without a byte
    std::int64_t stalls = 0;
    std::int64_t wrong = 0;  // replies read to their end that differ from the expected one
    std::int64_t bytes = 0;
    std::int64_t firstNs = 0;      // the first connect
    std::int64_t lastEndNs = 0;    // the last end
    double seconds = 0;            // from the first connect to the last end
    double cpuSeconds = 0;         // user and system time of the threads that ran the clients
    double busiestCpuSeconds = 0;  // the same of the busiest of them
    TSamples latencies;            // connect to end of reply, per finished connection

    // Adds another thread's result: counts summed, samples merged, the span of both.
    void Merge(TRunResult&& other);
};

// Connects to target again and again, keeping limits.inflight connections open; each sends query
// (when not empty) and reads until the server closes. Single-threaded, on epoll.
TRunResult RunClients(const sockaddr_in& target, const std::string& query,
                      const TRunLimits& limits);

// RunClients on the given number of threads, each with its own epoll loop and its share of the
// connections in flight and of the count; the results merged.
TRunResult RunClientsOnThreads(const sockaddr_in& target, const std::string& query,
                               const TRunLimits& limits, int threads);

}  // namespace bench
