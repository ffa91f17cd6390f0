#pragma once

#include <QByteArray>

namespace tesslane {

// The secure-mail values are texts in the store like every other value; these turn what is
// stored, or typed, into what the program works with.

// A choice stored as "0" to `highest`, read by the store's integer rule ("0x2" and "$2" are 2);
// anything else, a number out of range included, gives `fallback`. The result is the choice's
// plain decimal text.
QByteArray DecodeChoice(const QByteArray& stored, int highest, const QByteArray& fallback);

// A port stored as a number from 1 to 65535 by the same rule gives its decimal text; an empty
// text, or anything else, gives the empty text that means the standard port.
QByteArray DecodePort(const QByteArray& stored);

// What the setup dialog takes as a port: empty, or decimal digits naming 1 to 65535.
bool IsValidPortText(const QByteArray& typed);

}  // namespace tesslane
