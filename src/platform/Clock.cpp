/*
 * Gives the local time as a UTC time with a fixed offset, asking for the offset again only when
 * the minute changes.
 */
#include "platform/Clock.h"

namespace tesslane {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;

qint64 MinuteOf(qint64 msecsSinceEpoch) {
    // Rounds down before 1970 too: -1 gives -60000 / 60000 = -1, where plain division would give
    // 0.
    return msecsSinceEpoch >= 0 ? msecsSinceEpoch / kMinuteMs
                                : (msecsSinceEpoch - kMinuteMs + 1) / kMinuteMs;
}

}  // namespace

QDateTime TSystemClock::Now() const {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = MinuteOf(now);
    if (minute != offsetMinute_) {
        offsetSeconds_ = QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc();
        offsetMinute_ = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(now, Qt::OffsetFromUTC, offsetSeconds_);
}

}  // namespace tesslane
