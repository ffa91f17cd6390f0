#pragma once

#include <QByteArray>
#include <QList>

namespace tesslane {

// Whether the text read so far holds a whole server reply: one that has reached a line whose
// code is not followed by a hyphen, the last line of a reply of several (RFC 5321 4.2.1). A line
// that carries no code at all ends a reply too, so any text that does not announce more is taken
// as it came.
bool IsCompleteSmtpReply(const QByteArray& text);

// A reply still incomplete at this length is taken as it is: a server that only ever announces
// more lines must not make the program keep all of them.
inline constexpr qsizetype kMaxSmtpReplyLength = 64 * 1024;

// The service extensions an answer to EHLO announces (RFC 5321 4.1.1.1): each "250" line after
// the first, which names the server, as its upper-cased words, keyword first. "AUTH=", the form
// older servers announce, reads as "AUTH".
QList<QList<QByteArray>> EhloExtensions(const QByteArray& reply);

}  // namespace tesslane
