#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

namespace tesslane {

// "ddd mmm dd t yyyy" in the user's locale: short day and month names, the two-digit day, the
// locale's short time and the year, e.g. "Tue Dec 03 4:05 PM 1996". No line end.
QByteArray DaytimeText(const QDateTime& now, const QLocale& locale);

// The platform's standard date-and-time text: the locale's short date, a blank, and its long
// time without a time zone, e.g. "12/3/96 4:05:00 PM".
QByteArray DefaultDateTimeText(const QDateTime& now, const QLocale& locale);

}  // namespace tesslane
