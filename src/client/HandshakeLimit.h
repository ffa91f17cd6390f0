#pragma once

#include <QByteArray>

namespace tesslane {

// How long the TLS handshake of a client dialogue may take, after the go-ahead or, with TLS from
// the first byte, from the start of the connection: a server that never answers it must not hold
// the dialogue for the limit of a reply that cannot come before it.
inline constexpr int kHandshakeLimitMs = 60 * 1000;

// Why a handshake failed that ran out of its limit.
inline QByteArray HandshakeOverdueReason(int limitMs) {
    return "the server did not complete the secure connection within " +
           QByteArray::number(limitMs / 1000) + " seconds";
}

}  // namespace tesslane
