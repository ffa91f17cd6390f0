#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tesslane::test {

// Writes a hive file as a person or an earlier installation would have left it.
inline void WriteHiveFile(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write hive");
    file.write("REGEDIT4\r\n\r\n" + body);
}

inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace tesslane::test
