#pragma once

#include "platform/SocketFd.h"

namespace tesslane {

// Descriptors kept free for the rest of the program: a window cannot even be painted without a
// few (the display's shared memory, fonts, icons), so the sockets never take the last of them.
inline constexpr int kReservedDescriptors = 32;

// Raises the soft limit on open descriptors to the hard one; false if that was refused.
bool RaiseDescriptorLimit();

// The lowest descriptor number the sockets may not keep: the soft limit less the reserve.
// Descriptors are numbered lowest free first, so a number at or above it means the table is
// that full.
int DescriptorCeiling();

// A descriptor held only to be given up when the table is full, so one pending connection can
// still be taken and closed; invalid if none could be opened.
TSocketFd OpenSpareDescriptor();

// Failures that mean the process or the system has run out of descriptors or buffers.
bool IsDescriptorShortage(int posixErrno);

}  // namespace tesslane
