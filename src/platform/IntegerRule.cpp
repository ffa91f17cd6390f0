/*
 * Turns text into a signed 32-bit integer, or nothing when the text breaks the rule. A blank and
 * sign prefix is consumed first, then the text takes either the hexadecimal or the decimal path,
 * and both must consume it to the end. The registry variant only rewrites a prefix and hands over
 * to the general parser.
 */
#include <cstdint>
#include <limits>

#include "platform/RegIniFile.h"

namespace tesslane {

std::optional<std::int32_t> ParseInteger(const QByteArray& text) {
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= size) return std::nullopt;

    if (text[pos] == '$') {
        ++pos;
        const qsizetype digits = size - pos;
        // Leading zeros count as digits too, so "$000000001" is refused although its value is 1.
        if (digits < 1 || digits > 8) return std::nullopt;
        std::uint32_t value = 0;
        for (; pos < size; ++pos) {
            const char c = text[pos];
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
            value = (value << 4) | d;
        }
        // The hexadecimal value is 32 bits reinterpreted as signed; the sign wraps around.
        if (negative) value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    // Decimal: the magnitude may reach 2^31 only for a negative number.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    if (pos >= size) return std::nullopt;
    for (; pos < size; ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

// "0x1F" becomes "$1F" and gives 31. The prefix must come first: "-0x1F" stays as it is and fails
// at the x.
std::optional<std::int32_t> ParseRegistryInteger(const QByteArray& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseInteger('$' + text.mid(2));
    }
    return ParseInteger(text);
}

}  // namespace tesslane
