/*
 * Converts between text, Qt's host address and the raw bytes the socket calls take. Both ways in
 * end in FromIPv4 or FromIPv6, which fill the storage and set its length; AddressText and
 * AddressPort read it back, choosing by its family. Inside the storage, address and port are in
 * network byte order, while ports passed in or returned are in host order.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QHostAddress>
#include <charconv>
#include <cstring>

namespace tesslane {

namespace {

// inet_ntop's text for an IPv4 address, without its formatted printing: the peer's address is
// logged for every connection.
QByteArray DottedQuad(const in_addr& address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    char text[INET_ADDRSTRLEN];
    char* at = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) *at++ = '.';
        at = std::to_chars(at, text + sizeof text, bytes[i]).ptr;
    }
    return QByteArray(text, at - text);
}

TSocketAddress FromIPv4(const in_addr& host, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = host;
    TSocketAddress result;
    // Copied, since writing through a cast pointer would break the aliasing rules. The length is
    // that of the IPv4 structure, not of the larger storage.
    std::memcpy(&result.storage, &address, sizeof address);
    result.length = sizeof address;
    return result;
}

TSocketAddress FromIPv6(const in6_addr& host, quint16 port, quint32 scope) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = host;
    address.sin6_scope_id = scope;
    TSocketAddress result;
    std::memcpy(&result.storage, &address, sizeof address);
    result.length = sizeof address;
    return result;
}

// Takes an index such as 2 or an interface name such as eth0. The result 0, also given for an
// unknown name, means no scope.
quint32 ScopeIndex(const QString& scope) {
    if (scope.isEmpty()) return 0;
    bool numeric = false;
    const quint32 index = scope.toUInt(&numeric);
    return numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
}

}  // namespace

std::optional<quint16> ParsePort(const QString& text) {
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok, 10);
    // The range is checked before the cast, which would turn 65536 into port 0.
    if (!ok || port > 65535) return std::nullopt;
    return static_cast<quint16>(port);
}

std::optional<TSocketAddress> NumericAddress(const QString& host, quint16 port) {
    QByteArray text = host.trimmed().toLatin1();
    // inet_pton knows no brackets, so [::1] is cut to ::1 first.
    if (text.startsWith('[') && text.endsWith(']')) text = text.mid(1, text.size() - 2);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1) return FromIPv4(v4, port);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) return FromIPv6(v6, port, 0);
    return std::nullopt;
}

TSocketAddress FromHostAddress(const QHostAddress& address, quint16 port) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        in_addr v4{};
        v4.s_addr = htonl(address.toIPv4Address());
        return FromIPv4(v4, port);
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    in6_addr v6{};
    std::memcpy(&v6, bytes.c, sizeof v6);
    return FromIPv6(v6, port, ScopeIndex(address.scopeId()));
}

TSocketAddress AnyAddress(int family, quint16 port) {
    if (family == AF_INET6) return FromIPv6(in6addr_any, port, 0);
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    return FromIPv4(any, port);
}

QByteArray AddressText(const TSocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.Family() == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address.storage, sizeof v4);
        return DottedQuad(v4.sin_addr);
    }
    if (address.Family() == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address.storage, sizeof v6);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            in_addr v4{};
            std::memcpy(&v4, &v6.sin6_addr.s6_addr[12], sizeof v4);
            return DottedQuad(v4);
        }
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    // Still empty when the family is neither of the two.
    return QByteArray(text);
}

int AddressPort(const TSocketAddress& address) {
    if (address.Family() == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &address.storage, sizeof v4);
        return ntohs(v4.sin_port);
    }
    if (address.Family() == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &address.storage, sizeof v6);
        return ntohs(v6.sin6_port);
    }
    return 0;
}

}  // namespace tesslane
