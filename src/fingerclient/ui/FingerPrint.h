#pragma once

#include <QString>

class QPrinter;

namespace tesslane {

// Prints the text as one job of plain lines in a fixed-pitch font, starting new pages as they
// fill. False when the printer cannot be opened.
bool PrintPlainText(QPrinter& printer, const QString& text);

}  // namespace tesslane
