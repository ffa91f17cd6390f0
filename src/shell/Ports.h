#pragma once

#include <cstdint>

namespace tesslane {

// The ports of the services. The program always uses the standard ones; tests pass 0 (any free
// port) so they never need the privileged ones.
struct TPorts {
    std::uint16_t finger = 79;
    std::uint16_t daytime = 13;
    std::uint16_t pop3 = 110;
    std::uint16_t smtp = 25;
    std::uint16_t imap = 143;
};

}  // namespace tesslane
