#pragma once

#include <QByteArray>
#include <QList>

namespace tesslane {

// The longest line a header with encoded words or a quoted-printable body may have (RFC 2047 2,
// RFC 2045 6.7).
inline constexpr qsizetype kMimeLineLimit = 76;

// Whether the text holds a byte outside ASCII.
bool HasNonAscii(const QByteArray& text);

// A header field whose text is UTF-8, as lines: the field's label (e.g. "Subject: ") and the text
// as RFC 2047 "Q" encoded words, folded so that no line is longer than kMimeLineLimit. Each
// continuation line begins with a blank, which a reader drops between two encoded words; a word
// never splits a character. Then the tail (e.g. " <jane@example.org>"), on the last line when it
// fits, else on a line of its own. An empty text gives the label and the tail alone.
QList<QByteArray> EncodedWordLines(const QByteArray& label, const QByteArray& text,
                                   const QByteArray& tail = {});

// One line of text in quoted-printable (RFC 2045 6.7), as lines of at most kMimeLineLimit
// characters: every line but the last ends with "=", the soft break a reader removes. "=", bytes
// outside printable ASCII, and a blank or tab at the end are written as "=" and two hex digits.
QList<QByteArray> QuotedPrintableLines(const QByteArray& line);

}  // namespace tesslane
