#include "fingerclient/ResultFile.h"

#include <QSaveFile>

namespace tesslane {

bool SaveResultFile(const QString& path, const QByteArray& text) {
    QSaveFile file(path);
    // A folder the user may not write still lets an existing file the user may write be saved:
    // then in place, since no replacement can be made beside it.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace tesslane
