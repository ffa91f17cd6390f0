#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

// An IPv4 address in 127.0.0.0/8 with a port; anything else is refused, so the load never
// leaves the machine.
std::optional<sockaddr_in> LoopbackTarget(const std::string& address, int port);

// Monotonic time in nanoseconds.
std::int64_t NowNs();

}  // namespace bench
