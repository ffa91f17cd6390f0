#include "services/DaytimeText.h"

namespace tesslane {

QByteArray DaytimeText(const QDateTime& now, const QLocale& locale) {
    const QDate date = now.date();
    QString time = locale.toString(now.time(), QLocale::ShortFormat);
    // Some locales separate the AM/PM designator with a no-break space; the text is one line of
    // plain 8-bit characters, so it becomes a blank.
    time.replace(QChar(0x202F), QLatin1Char(' '));
    time.replace(QChar(0x00A0), QLatin1Char(' '));
    const QString text = locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.monthName(date.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) +
                         QLatin1Char(' ') + time + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    return text.toLocal8Bit();
}

}  // namespace tesslane
