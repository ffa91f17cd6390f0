#include "services/DaytimeText.h"

namespace tesslane {

namespace {

QString PlainBlanks(QString text) {
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

// The long time format without its time-zone field and the blank before it.
QString LongTimeWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted || c != QLatin1Char('t')) kept += c;
    }
    return kept.simplified();
}

}  // namespace

QByteArray DefaultDateTimeText(const QDateTime& now, const QLocale& locale) {
    const QString text = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), LongTimeWithoutZone(locale));
    return PlainBlanks(text).toLocal8Bit();
}

QByteArray DaytimeText(const QDateTime& now, const QLocale& locale) {
    const QDate date = now.date();
    // Some locales separate the AM/PM designator with a no-break space; the text is one line of
    // plain 8-bit characters, so it becomes a blank.
    const QString time = PlainBlanks(locale.toString(now.time(), QLocale::ShortFormat));
    const QString text = locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.monthName(date.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) +
                         QLatin1Char(' ') + time + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    return text.toLocal8Bit();
}

}  // namespace tesslane
