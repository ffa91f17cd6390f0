#include "platform/DateTimeText.h"

namespace tesslane {

namespace {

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

QString PlainBlanks(QString text) {
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

QByteArray DefaultDateTimeText(const QDateTime& now, const QLocale& locale) {
    const QString text = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), LongTimeWithoutZone(locale));
    return PlainBlanks(text).toLocal8Bit();
}

const QByteArray& TTimeTextCache::Text(const QDateTime& now, const QLocale& locale) {
    const QDate date = now.date();
    const int slot = now.time().msecsSinceStartOfDay() / 1000 / step_;
    if (slot != slot_ || date != date_ || !(locale == locale_)) {
        text_ = format_(now, locale);
        date_ = date;
        slot_ = slot;
        locale_ = locale;
    }
    return text_;
}

}  // namespace tesslane
