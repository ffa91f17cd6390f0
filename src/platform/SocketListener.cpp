/*
 * Opens the listening socket, trying a dual-stack IPv6 one first and IPv4 alone if the system
 * lacks IPv6, and reads back the port a socket got.
 */
#include "platform/SocketListener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/SocketAddress.h"

namespace tesslane {

namespace {

TSocketFd OpenOn(int family, quint16 port, int& error, int& tried) {
    TSocketFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    tried = fd.Get();
    const int on = 1;
    const int off = 0;
    // A restarted server must get its port back while old connections sit in TIME_WAIT.
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set explicitly, because the system's default may restrict an IPv6 socket to IPv6 peers.
    if (family == AF_INET6) ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    const TSocketAddress any = AnyAddress(family, port);
    if (::bind(fd.Get(), any.Raw(), any.length) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0) {
        // Saved before the return, whose closing of fd could change errno.
        error = errno;
        return {};
    }
    error = 0;
    return fd;
}

}  // namespace

TSocketFd OpenListeningSocket(quint16 port, int& error, int& tried) {
    tried = -1;
    TSocketFd fd = OpenOn(AF_INET6, port, error, tried);
    // Only a lack of IPv6 leads to the second try. A port in use, for example, is reported as it
    // is.
    const bool noIPv6 = error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL;
    if (fd.Valid() || !noIPv6) return fd;
    return OpenOn(AF_INET, port, error, tried);
}

int BoundPort(int fd) {
    TSocketAddress local;
    // getsockname reads the length as the room available and then overwrites it. With port 0
    // bound, this yields the port the system chose.
    local.length = sizeof local.storage;
    if (fd < 0 || ::getsockname(fd, local.Raw(), &local.length) != 0) return 0;
    return AddressPort(local);
}

}  // namespace tesslane
