/*
 * Prints text by measuring a fixed-pitch font in the printer's own units, working out how many
 * columns and rows fit, having the text cut to that grid and drawing it page by page.
 */
#include "fingerclient/ui/FingerPrint.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "fingerclient/PrintLayout.h"

namespace tesslane {

bool PrintPlainText(QPrinter& printer, const QString& text) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font, &printer);
    const QRect page = painter.viewport();
    const int lineHeight = std::max(metrics.lineSpacing(), 1);
    // A page 4800 wide with an M of 60 gives 80 columns; the max prevents a division by zero.
    const int columns = page.width() / std::max(metrics.horizontalAdvance(QLatin1Char('M')), 1);
    const int rows = page.height() / lineHeight;

    const QList<QStringList> pages = PrintedPages(PrintedLines(text, columns), rows);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0) printer.newPage();
        // drawText places the baseline, so the first line starts one ascent down to stay on the
        // page.
        int y = metrics.ascent();
        for (const QString& line : pages[p]) {
            painter.drawText(0, y, line);
            y += lineHeight;
        }
    }
    return painter.end();
}

}  // namespace tesslane
