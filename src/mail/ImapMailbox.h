#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tesslane {

// Mailbox names travel in modified UTF-7 (RFC 3501 5.1.3): the printable US-ASCII characters
// stand for themselves, "&" as "&-", and every run of other characters is its UTF-16 in base 64
// (with "," for "/", no padding) between "&" and "-".

// The wire form of a name given in UTF-8 (a byte that is no UTF-8 counts as U+FFFD).
QByteArray EncodeMailboxName(QByteArrayView utf8);

// The name in UTF-8; none when the text breaks the form's rules: a byte outside printable
// US-ASCII, a run without its "-", a letter outside the alphabet, bits left over, a run that
// holds a character that stands for itself, two runs with nothing between them, or UTF-16
// that is not whole. So a name that decodes has only the one wire form.
std::optional<QByteArray> DecodeMailboxName(QByteArrayView name);

// Names are compared as they are on the wire, but INBOX is INBOX in any case (RFC 3501 5.1).
bool IsSameMailbox(QByteArrayView a, QByteArrayView b);

}  // namespace tesslane
