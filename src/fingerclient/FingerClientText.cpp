#include "fingerclient/FingerClientText.h"

#include <algorithm>
#include <limits>

namespace tesslane {

QByteArray FingerQuery(const QByteArray& user) { return user + "\r\n"; }

QString PrintedDocumentName(const QString& user, const QString& host) {
    if (host.isEmpty()) return QStringLiteral("Finger Client");
    return QStringLiteral("Finger ") + user + QLatin1Char('@') + host;
}

bool IsRealHostName(const QString& host) { return host.size() >= 5; }

QByteArray ClientErrorLine(const QByteArray& message) { return "Finger Client Error:" + message; }

QString ReceivedStatus(std::int32_t total) {
    return QStringLiteral("Received: ") + QString::number(total) + QStringLiteral(" bytes.");
}

std::int32_t AddReceived(std::int32_t total, qsizetype pieceLength) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Added in 64 bits so the sum can't overflow before it is capped: 2147483600 plus 100 gives
    // 2147483647. A negative length counts as 0.
    const std::int64_t sum = std::int64_t{total} + std::max<std::int64_t>(pieceLength, 0);
    return static_cast<std::int32_t>(std::min(sum, kMax));
}

}  // namespace tesslane
