#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

namespace tesslane {

// "ddd mmm dd t yyyy" in the user's locale: short day and month names, the two-digit day, the
// locale's short time and the year, e.g. "Tue Dec 03 4:05 PM 1996". No line end.
QByteArray DaytimeText(const QDateTime& now, const QLocale& locale);

// DaytimeText, worked out again only when the minute or the locale has changed: the text shows
// neither seconds nor anything finer, and a busy service would otherwise format the same text
// thousands of times a minute.
class TDaytimeTextCache {
  public:
    const QByteArray& Text(const QDateTime& now, const QLocale& locale);

  private:
    QDate date_;
    int minuteOfDay_ = -1;  // -1: nothing kept yet
    QLocale locale_;
    QByteArray text_;
};

// The platform's standard date-and-time text: the locale's short date, a blank, and its long
// time without a time zone, e.g. "12/3/96 4:05:00 PM".
QByteArray DefaultDateTimeText(const QDateTime& now, const QLocale& locale);

}  // namespace tesslane
