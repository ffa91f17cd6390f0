#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace tesslane {

// The security choices of a mail connection as stored: "0" plain, "1" TLS from the first byte,
// "2" plain upgraded to TLS before anything secret is said.
inline constexpr int kLastSecurityChoice = 2;

// The stored choice, read by the registry's integer rule: a number out of range is "0".
QByteArray SecurityValue(std::int32_t stored);

// A port as typed or stored: empty (the security's standard port) stays empty; decimal digits,
// blanks around them allowed, naming 1 to 65535 give their plain decimal text; anything else is
// no port.
std::optional<QByteArray> PortValue(const QByteArray& text);

}  // namespace tesslane
