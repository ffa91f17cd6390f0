#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tesslane {

// The lines of a plain-text printout. Each line end (CR LF, LF or a lone CR) ends a line, tabs
// stand for spaces up to the next multiple of eight columns, and a line wider than the page goes
// on in the next printed line, so nothing is cut off at the right edge.
QStringList PrintedLines(const QString& text, int columns);

// The printed lines in pages of linesPerPage; nothing to print is still one (empty) page.
QList<QStringList> PrintedPages(const QStringList& lines, int linesPerPage);

}  // namespace tesslane
