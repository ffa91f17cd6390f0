#pragma once

#include <cerrno>

// Limits and timings shared by the files of TSockets (Sockets*.cpp); not for the program.
namespace tesslane::sockets_limits {

constexpr int kDefaultReceiveLength = 8192;
// How long a closing connection waits for a peer that stops reading or never closes its side.
constexpr int kCloseGraceMs = 5000;
// How often closing connections are checked against that: one timer for all of them, since a
// timer per connection costs every other timer a longer insertion under load.
constexpr int kCloseSweepMs = 1000;
// Reads per wake-up while discarding input, so a peer that never stops sending cannot starve the
// event loop.
constexpr int kDrainReadsPerWake = 16;
// Connections offered per wake-up of the listener at most, so a flood cannot starve the rest.
constexpr int kOffersPerWake = 32;
// After this many rounds in a row that found one client only, a round ends with its first
// client instead of asking for a second that is not there (the watch wakes the loop again if one
// came); every kQuietRoundProbe-th round asks all the same, so a burst is still taken at once.
constexpr int kQuietRoundsBeforeOne = 4;
constexpr int kQuietRoundProbe = 8;
// Closing connections kept at most; a peer that opens many and never closes them cannot hold
// more.
constexpr int kMaxClosing = 128;
// How long a closing connection may take at most, however steadily its peer reads.
constexpr int kCloseLimitMs = 60000;
// How long the listener rests after accepting failed for want of descriptors: a failing accept
// would otherwise wake it at once, again and again.
constexpr int kAcceptRestMs = 100;

inline bool WouldBlock(int posixErrno) {
    return posixErrno == EAGAIN || posixErrno == EWOULDBLOCK || posixErrno == EINTR;
}

}  // namespace tesslane::sockets_limits
