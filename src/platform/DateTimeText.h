#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tesslane {

// The platform's standard date-and-time text: the locale's short date, a blank, and its long
// time without a time zone, e.g. "12/3/96 4:05:00 PM".
QByteArray DefaultDateTimeText(const QDateTime& now, const QLocale& locale);

// The text with the no-break spaces some locales put in dates and times (before an AM/PM
// designator, for one) as plain blanks, for texts of plain 8-bit characters.
QString PlainBlanks(QString text);

// A date-and-time text worked out again only when what it shows can have changed: its minute or
// second, the day, or the locale. A busy service would otherwise format the same text thousands
// of times over.
class TTimeTextCache {
  public:
    using Format = QByteArray (*)(const QDateTime& now, const QLocale& locale);

    // secondsShown: 60 for a text that shows the minute at most finely, 1 for one with seconds.
    TTimeTextCache(Format format, int secondsShown) : format_(format), step_(secondsShown) {}

    const QByteArray& Text(const QDateTime& now, const QLocale& locale);

  private:
    Format format_;
    int step_;
    QDate date_;
    int slot_ = -1;  // the minute or second of the day kept; -1: nothing kept yet
    QLocale locale_;
    QByteArray text_;
};

}  // namespace tesslane
