#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// Writes the text to the file, creating or replacing it. Where the folder allows it, the old file
// is replaced only once the new text is complete on disk, so a failed save never leaves half a
// file; an existing file in a folder the user may not write is written in place. False on any
// failure.
bool SaveResultFile(const QString& path, const QByteArray& text);

}  // namespace tesslane
