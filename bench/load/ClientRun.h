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
};

struct TRunResult {
    std::int64_t done = 0;    // replies read to their end
    std::int64_t errors = 0;  // refused, reset, timed out, or closed without a byte
    std::int64_t stalls = 0;
    std::int64_t bytes = 0;
    double seconds = 0;  // from the first connect to the last end
    TSamples latencies;  // connect to end of reply, per finished connection
};

// Connects to target again and again, keeping limits.inflight connections open; each sends query
// (when not empty) and reads until the server closes. Single-threaded, on epoll.
TRunResult RunClients(const sockaddr_in& target, const std::string& query,
                      const TRunLimits& limits);

}  // namespace bench
