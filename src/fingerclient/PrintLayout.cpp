/*
 * Turns text into printable pages in two steps: PrintedLines splits it at line ends, expands tabs
 * and wraps long lines, then PrintedPages groups the result.
 */
#include "fingerclient/PrintLayout.h"

#include <algorithm>

namespace tesslane {

namespace {

constexpr int kTabWidth = 8;

QString ExpandTabs(const QString& line) {
    QString expanded;
    expanded.reserve(line.size());
    for (const QChar c : line) {
        if (c == QLatin1Char('\t')) {
            // Three characters before the tab give five spaces; at a multiple of eight a full
            // eight are added.
            expanded += QString(kTabWidth - expanded.size() % kTabWidth, QLatin1Char(' '));
        } else {
            expanded += c;
        }
    }
    return expanded;
}

void AddWrapped(QStringList& lines, const QString& line, int columns) {
    if (line.isEmpty()) {
        lines << QString();
        return;
    }
    // A line of 25 characters at 10 columns becomes pieces of 10, 10 and 5.
    for (qsizetype at = 0; at < line.size(); at += columns) lines << line.mid(at, columns);
}

}  // namespace

QStringList PrintedLines(const QString& text, int columns) {
    // A width below 1 would keep the wrapping loop from advancing.
    columns = std::max(columns, 1);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            AddWrapped(lines, ExpandTabs(line), columns);
            line.clear();
        } else {
            line += c;
        }
    }
    // Adds a last line without a line end; text that does end with one gets no extra empty line.
    if (!line.isEmpty()) AddWrapped(lines, ExpandTabs(line), columns);
    return lines;
}

QList<QStringList> PrintedPages(const QStringList& lines, int linesPerPage) {
    linesPerPage = std::max(linesPerPage, 1);
    QList<QStringList> pages;
    for (qsizetype at = 0; at < lines.size(); at += linesPerPage)
        pages << lines.mid(at, linesPerPage);
    if (pages.isEmpty()) pages << QStringList();
    return pages;
}

}  // namespace tesslane
