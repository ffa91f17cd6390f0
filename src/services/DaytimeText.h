#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include "platform/DateTimeText.h"

namespace tesslane {

// "ddd mmm dd t yyyy" in the user's locale: short day and month names, the two-digit day, the
// locale's short time and the year, e.g. "Tue Dec 03 4:05 PM 1996". No line end.
QByteArray DaytimeText(const QDateTime& now, const QLocale& locale);

}  // namespace tesslane
