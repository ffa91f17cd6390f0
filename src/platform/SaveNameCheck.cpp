/*
 * Checks a proposed save path against the file system and returns the text to show, or an empty
 * string when no objection is found.
 */
#include "platform/SaveNameCheck.h"

#include <QDir>
#include <QFileInfo>

namespace tesslane {

QString SaveNameProblem(const QString& path) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (!info.absoluteDir().exists())
        return QStringLiteral("%1\nThe folder does not exist. Check the name and try again.")
            .arg(shown);
    if (info.isDir()) return QStringLiteral("%1\nThis is a folder. Give a file name.").arg(shown);
    // A file that does not exist yet passes.
    if (info.exists() && !info.isWritable())
        return QStringLiteral("%1\nThis file is read-only. Choose another name.").arg(shown);
    return {};
}

}  // namespace tesslane
