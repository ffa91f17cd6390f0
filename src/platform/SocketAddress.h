#pragma once

#include <sys/socket.h>

#include <QByteArray>
#include <QString>
#include <optional>

class QHostAddress;

namespace tesslane {

// One IPv4 or IPv6 socket address in the form the system calls take.
struct TSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage); }
    sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&storage); }
    int Family() const { return storage.ss_family; }
};

// Decimal 0..65535, blanks around it allowed.
std::optional<quint16> ParsePort(const QString& text);

// A dotted IPv4 or an IPv6 address (optionally in brackets); nothing for a host name.
std::optional<TSocketAddress> NumericAddress(const QString& host, quint16 port);

TSocketAddress FromHostAddress(const QHostAddress& address, quint16 port);
TSocketAddress AnyAddress(int family, quint16 port);

// Dotted IPv4 (also for an IPv4-mapped IPv6 address) or the usual IPv6 text.
QByteArray AddressText(const TSocketAddress& address);
int AddressPort(const TSocketAddress& address);

}  // namespace tesslane
