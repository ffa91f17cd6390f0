#include "services/DaytimeText.h"

#include <QList>
#include <algorithm>

namespace tesslane {

namespace {

// The hour, the separator and the minutes of the locale's short time, with its AM/PM field when
// it has one: seconds, their fractions and a time zone are dropped together with the text that
// leads into them (a C or POSIX short time reads "HH:mm:ss").
QString HoursAndMinutes(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    struct TPiece {
        QString text;
        QChar field;  // the letter of a field, or null for literal text
    };
    QList<TPiece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) {
            while (end < format.size() && format[end] != QLatin1Char('\'')) ++end;
            end = std::min(end + 1, format.size());
            pieces.push_back({format.mid(i, end - i), QChar()});
        } else if (c.isLetter()) {
            while (end < format.size() && format[end] == c) ++end;
            pieces.push_back({format.mid(i, end - i), c});
        } else {
            while (end < format.size() && !format[end].isLetter() &&
                   format[end] != QLatin1Char('\''))
                ++end;
            pieces.push_back({format.mid(i, end - i), QChar()});
        }
        i = end;
    }
    QString kept;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QChar field = pieces[i].field;
        if (field == QLatin1Char('s') || field == QLatin1Char('z') || field == QLatin1Char('t'))
            continue;
        // Literal text that only leads into a dropped field goes with it.
        const bool leadsIntoDropped = field.isNull() && i + 1 < pieces.size() &&
                                      QStringLiteral("szt").contains(pieces[i + 1].field) &&
                                      !pieces[i + 1].field.isNull();
        if (!leadsIntoDropped) kept += pieces[i].text;
    }
    return kept.trimmed();
}

}  // namespace

QByteArray DaytimeText(const QDateTime& now, const QLocale& locale) {
    const QDate date = now.date();
    // Some locales separate the AM/PM designator with a no-break space; the text is one line of
    // plain 8-bit characters, so it becomes a blank.
    const QString time = PlainBlanks(locale.toString(now.time(), HoursAndMinutes(locale)));
    const QString text = locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.monthName(date.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) +
                         QLatin1Char(' ') + time + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    return text.toLocal8Bit();
}

}  // namespace tesslane
