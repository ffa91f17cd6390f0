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

QByteArray DecodePort(const QByteArray& stored) {
    const auto value = ParseRegistryInteger(stored);
    if (!value || *value < 1 || *value > kHighestPort) return {};
    return QByteArray::number(*value);
}

bool IsValidPortText(const QByteArray& typed) {
    if (typed.isEmpty()) return true;
    // Five digits at most, so the number cannot overflow before it is compared.
    if (typed.size() > 5) return false;
    int value = 0;
    for (const char c : typed) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kHighestPort;
}

}  // namespace tesslane
