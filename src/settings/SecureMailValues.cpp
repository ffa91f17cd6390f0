#include "settings/SecureMailValues.h"

#include "platform/RegIniFile.h"

namespace tesslane {

namespace {

constexpr int kHighestPort = 65535;

}  // namespace

QByteArray DecodeChoice(const QByteArray& stored, int highest, const QByteArray& fallback) {
    const auto value = ParseRegistryInteger(stored);
    if (!value || *value < 0 || *value > highest) return fallback;
    return QByteArray::number(*value);
}

QByteArray DecodeSmtpAuth(const QByteArray& stored) {
    const auto value = ParseRegistryInteger(stored);
    if (!value || *value == 0) return "0";
    return *value == 2 ? "2" : "1";
}

std::optional<QByteArray> PortValue(const QByteArray& text) {
    const QByteArray digits = text.trimmed();
    // An empty result counts as success here, unlike nullopt, which means the text names no port.
    if (digits.isEmpty()) return QByteArray();
    // More digits than any port has, leading zeros aside, cannot name one.
    qsizetype first = 0;
    while (first < digits.size() - 1 && digits[first] == '0') ++first;
    // At most 5 digits keeps the sum within 99999, so the int cannot overflow; "000025" passes as
    // 25.
    if (digits.size() - first > 5) return std::nullopt;
    int port = 0;
    for (qsizetype i = first; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    // "000" gets this far, as its last zero is kept, and is refused as 0.
    if (port < 1 || port > kHighestPort) return std::nullopt;
    return QByteArray::number(port);
}

}  // namespace tesslane
