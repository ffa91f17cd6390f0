#pragma once

#include <QtGlobal>

#include "platform/SocketFd.h"

namespace tesslane {

// A non-blocking listening socket on every local address: dual-stack where the system has IPv6,
// IPv4 only where it has not. On failure the result is invalid, error holds the errno and tried
// the number the last socket tried had (-1 if none could be made).
TSocketFd OpenListeningSocket(quint16 port, int& error, int& tried);

// The port a socket is bound to, 0 if it is not.
int BoundPort(int fd);

}  // namespace tesslane
