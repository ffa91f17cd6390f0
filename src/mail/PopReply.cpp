#include "mail/PopReply.h"

#include <optional>
#include <utility>

namespace tesslane {

namespace {

// Leading blanks and a sign allowed, then decimal digits only, within 32 bits.
std::optional<std::int64_t> DecimalNumber(const QByteArray& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // One more than INT32_MAX is let through so that -2147483648 can be read; the test after
        // the loop rejects the same digits without the minus. Stopping here also keeps long digit
        // strings from overflowing.
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return value;
}

std::int32_t NumberOrZero(const QByteArray& text) {
    return static_cast<std::int32_t>(DecimalNumber(text).value_or(0));
}

}  // namespace

bool IsPopError(const QByteArray& reply) { return reply.startsWith('-'); }

TStatCounts ParseStatReply(const QByteArray& reply) {
    // Positions below are 0-based; the rules count from 1, so "0 if none" becomes -1.
    const qsizetype p = reply.indexOf(' ');
    // For "+OK 4 10234" CR LF, p is 3 and rest has 9 characters; q is 1, so the size text is 9 - 2
    // - 2 = 5 characters long.
    const QByteArray rest = reply.mid(p + 1);
    const qsizetype q = rest.indexOf(' ');
    const QByteArray countText = q > 0 ? rest.left(q) : QByteArray();
    const qsizetype sizeLength = rest.size() - (q + 1) - 2;
    const QByteArray sizeText = sizeLength > 0 ? rest.mid(q + 1, sizeLength) : QByteArray();
    // Going through unsigned makes the cut well defined: 65537 becomes 1.
    const auto count = static_cast<std::uint32_t>(NumberOrZero(countText));
    return {static_cast<std::uint16_t>(count & 0xFFFFu), NumberOrZero(sizeText)};
}

bool IsNewMail(const TStatCounts& now, const TStatCounts& last) {
    return now.count != 0 && now != last;
}

TPopReplyReader::TState TPopReplyReader::Add(const QByteArray& piece) {
    text_ += piece;
    const qsizetype end = text_.indexOf('\n');
    if (end >= 0) return end < kMaxPopReplyLine ? TState::Complete : TState::TooLong;
    return text_.size() < kMaxPopReplyLine ? TState::Incomplete : TState::TooLong;
}

QByteArray TPopReplyReader::Take() { return std::exchange(text_, QByteArray()); }

}  // namespace tesslane
