#pragma once

#include <QByteArray>
#include <optional>

namespace tesslane {

// The secure-mail values are texts in the store like every other value; these turn what is
// stored, or typed, into what the program works with.

// The security choices of a mail connection as stored: "0" plain, "1" TLS from the first byte,
// "2" plain upgraded to TLS before anything secret is said.
inline constexpr int kLastSecurityChoice = 2;

// A choice stored as "0" to `highest`, read by the store's integer rule ("0x2" and "$2" are 2);
// anything else, a number out of range included, gives `fallback`. The result is the choice's
// plain decimal text.
QByteArray DecodeChoice(const QByteArray& stored, int highest, const QByteArray& fallback);

// SMTPAuth as stored: "0" no login, "1" a password (PLAIN or LOGIN), "2" an OAuth2 bearer token.
// Read by the rule of the boolean it grew from: no number is "0", and any number but 0 and 2 is
// "1", so a file written before the token login logs in as it did.
QByteArray DecodeSmtpAuth(const QByteArray& stored);

// A port as typed or stored: empty (the security's standard port) stays empty; decimal digits,
// blanks around them allowed, naming 1 to 65535 give their plain decimal text; anything else is
// no port.
std::optional<QByteArray> PortValue(const QByteArray& text);

}  // namespace tesslane
