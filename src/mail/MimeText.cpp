#include "mail/MimeText.h"

#include <QByteArrayView>
#include <algorithm>

namespace tesslane {

namespace {

constexpr char kWordStart[] = "=?UTF-8?Q?";
constexpr char kWordEnd[] = "?=";
constexpr qsizetype kWordOverhead = sizeof kWordStart - 1 + sizeof kWordEnd - 1;
// RFC 2047 2: an encoded word, its delimiters included.
constexpr qsizetype kWordLimit = 75;

QByteArray Escaped(unsigned char c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const char escaped[] = {'=', kHex[c >> 4], kHex[c & 0x0f]};
    return QByteArray(escaped, sizeof escaped);
}

// What may stand for itself in an encoded word wherever a header allows one, a name before an
// address included (RFC 2047 5 (3)).
bool PlainInWord(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

// The bytes of the UTF-8 character that begins at i: its first byte and the continuation bytes.
qsizetype CharacterLength(const QByteArray& text, qsizetype i) {
    qsizetype n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80) ++n;
    return n;
}

QByteArray WordEncoded(QByteArrayView character) {
    QByteArray encoded;
    for (const char byte : character) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == ' ')
            encoded += '_';
        else if (PlainInWord(c))
            encoded += byte;
        else
            encoded += Escaped(c);
    }
    return encoded;
}

}  // namespace

bool HasNonAscii(const QByteArray& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

QList<QByteArray> EncodedWordLines(const QByteArray& label, const QByteArray& text,
                                   const QByteArray& tail) {
    QList<QByteArray> lines;
    QByteArray line = label;  // the line being filled, up to its word
    QByteArray word;          // the encoded text of that line's word
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = CharacterLength(text, i);
        const QByteArray encoded = WordEncoded(QByteArrayView(text).sliced(i, length));
        i += length;
        const qsizetype room = std::min(kWordLimit, kMimeLineLimit - line.size()) - kWordOverhead;
        if (!word.isEmpty() && word.size() + encoded.size() > room) {
            lines.append(line + kWordStart + word + kWordEnd);
            line = " ";
            word.clear();
        }
        word += encoded;
    }
    if (!word.isEmpty()) line += kWordStart + word + kWordEnd;
    if (!word.isEmpty() && line.size() + tail.size() > kMimeLineLimit) {
        lines.append(line);
        lines.append(tail);
    } else {
        lines.append(line + tail);
    }
    return lines;
}

QList<QByteArray> QuotedPrintableLines(const QByteArray& line) {
    QList<QByteArray> lines;
    QByteArray current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        const bool blank = c == ' ' || c == '\t';
        // A blank at the end of a line is dropped by readers, so it is written escaped.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || (blank && !last);
        const QByteArray piece = literal ? QByteArray(1, line[i]) : Escaped(c);
        // Every line but the last keeps room for its soft break.
        const qsizetype limit = last ? kMimeLineLimit : kMimeLineLimit - 1;
        if (current.size() + piece.size() > limit) {
            lines.append(current + '=');
            current.clear();
        }
        current += piece;
    }
    lines.append(current);
    return lines;
}

}  // namespace tesslane
