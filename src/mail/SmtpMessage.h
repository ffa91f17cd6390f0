#pragma once

#include <QByteArray>
#include <QList>

namespace tesslane {

// A line beginning with "." gets one more in front, so the server never takes it for the end of
// the data; every other line is left as it is.
QByteArray DotStuffed(const QByteArray& line);

// The message as typed, byte for byte: "To: ", "From: " and "Subject: " lines, an empty line, then
// the body. The body is the message field's displayed lines; a last empty one (the text ends with a
// line break) is not part of it. A line break inside a line makes two lines of it, so no bare CR
// or LF can reach the server and every line is dot-stuffed on its own.
QList<QByteArray> ComposeMessageLines(const QByteArray& recipient, const QByteArray& sender,
                                      const QByteArray& subject,
                                      const QList<QByteArray>& displayedLines);

// How a body outside ASCII travels: as it is where the server takes 8-bit data (8BITMIME, RFC
// 6152), else in quoted-printable, which every server takes.
enum class TBodyEncoding { EightBit, QuotedPrintable };

// Whether the message must say what its text is: the recipient, the subject or the body holds a
// character outside ASCII.
bool NeedsMimeLabels(const QByteArray& recipient, const QByteArray& subject,
                     const QList<QByteArray>& displayedLines);

// The message that follows DATA. A message in ASCII is ComposeMessageLines'. Any other is taken as
// UTF-8 and labelled so (MIME-Version, Content-Type and Content-Transfer-Encoding after the
// subject): a subject, or a recipient's name before its <address>, outside ASCII becomes encoded
// words, and the body goes in the given encoding, each of its lines dot-stuffed as sent.
QList<QByteArray> ComposeMailMessage(const QByteArray& recipient, const QByteArray& sender,
                                     const QByteArray& subject,
                                     const QList<QByteArray>& displayedLines,
                                     TBodyEncoding encoding);

// Every line followed by CR LF.
QByteArray MessageText(const QList<QByteArray>& lines);

// The end-of-data marker sent after the message text.
inline constexpr char kEndOfData[] = "\r\n.\r\n";

}  // namespace tesslane
