#pragma once

#include <sys/types.h>

#include <chrono>

#include "platform/SocketFd.h"

namespace tesslane {

// How long the members of a group being ended may take over SIGTERM before SIGKILL follows.
inline constexpr std::chrono::milliseconds kProcessGroupGrace{500};

// Ends the process group that `leader`, a child of this program, leads: SIGTERM to every member
// at once, SIGKILL to whatever is left after the grace, then the leader is reaped. `exitFd` is the
// leader's pidfd. The leader stays unreaped until the SIGKILL has gone out, so its number, which
// names the group, cannot pass to an unrelated process meanwhile.
//
// The ending goes on by itself on the event loop, owned by the application, so whoever started
// the group may be gone at once; nothing waits for it. Without an application, or when the
// application ends first, the group gets SIGKILL at once and the leader is reaped then.
void EndProcessGroup(pid_t leader, TSocketFd exitFd,
                     std::chrono::milliseconds grace = kProcessGroupGrace);

}  // namespace tesslane
