#pragma once

#include <QByteArray>
#include <QList>

namespace tesslane {

// A line beginning with "." gets one more in front, so the server never takes it for the end of
// the data; every other line is left as it is.
QByteArray DotStuffed(const QByteArray& line);

// The message that follows DATA: "To: ", "From: " and "Subject: " lines, an empty line, then the
// body. The body is the message field's displayed lines; a last empty one (the text ends with a
// line break) is not part of it. A line break inside a line makes two lines of it, so no bare CR
// or LF can reach the server and every line is dot-stuffed on its own.
QList<QByteArray> ComposeMessageLines(const QByteArray& recipient, const QByteArray& sender,
                                      const QByteArray& subject,
                                      const QList<QByteArray>& displayedLines);

// Every line followed by CR LF.
QByteArray MessageText(const QList<QByteArray>& lines);

// The end-of-data marker sent after the message text.
inline constexpr char kEndOfData[] = "\r\n.\r\n";

}  // namespace tesslane
