#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// Writes the text to the file, creating or replacing it. The old file is replaced only once the
// new text is complete on disk, so a failed save never leaves half a file. False on any failure.
bool SaveResultFile(const QString& path, const QByteArray& text);

}  // namespace tesslane
