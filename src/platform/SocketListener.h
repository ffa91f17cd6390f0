#pragma once

#include <QtGlobal>

#include "platform/SocketFd.h"

namespace tesslane {

// A non-blocking listening socket on every local address: dual-stack where the system has IPv6,
// IPv4 only where it has not. On failure the result is invalid and error holds the errno.
TSocketFd OpenListeningSocket(quint16 port, int& error);

// The port a socket is bound to, 0 if it is not.
int BoundPort(int fd);

}  // namespace tesslane
