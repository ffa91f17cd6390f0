#include "fingerclient/ResultFile.h"

#include <QSaveFile>

namespace tesslane {

bool SaveResultFile(const QString& path, const QByteArray& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace tesslane
