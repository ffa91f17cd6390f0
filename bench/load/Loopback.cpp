/*
 * Checks that a target lies within the loopback range and supplies the clock for the load
 * measurements.
 */
#include "load/Loopback.h"

#include <arpa/inet.h>

#include <cstdint>
#include <ctime>

namespace bench {

std::optional<sockaddr_in> LoopbackTarget(const std::string& address, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return std::nullopt;
    if ((ntohl(target.sin_addr.s_addr) >> 24) != 127) return std::nullopt;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    return target;
}

std::int64_t NowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace bench
