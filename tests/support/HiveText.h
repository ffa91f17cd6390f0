#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace tesslane::test {

// The keys a hive file holds the values of the login "jdoe" and the values all logins share under.
inline const QByteArray kUserKey = "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n";
inline const QByteArray kGlobalKey = "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n";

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

// The names of the value lines of a hive text, in the order written.
inline QList<QByteArray> ValueNames(const QByteArray& hiveText) {
    QList<QByteArray> names;
    for (const QByteArray& line : hiveText.split('\n'))
        if (line.startsWith('"')) names << line.mid(1, line.indexOf("\"=") - 1);
    return names;
}

// The stored form of the POPPasswd value in a hive file's text, as written after its "=", over
// however many lines it takes.
inline QByteArray PasswordValue(const QByteArray& hiveText) {
    const QByteArray name = "\"POPPasswd\"=";
    const qsizetype start = hiveText.indexOf(name);
    if (start < 0) return {};
    const qsizetype from = start + name.size();
    // A line ending in a backslash goes on in the next one.
    qsizetype end = from;
    while ((end = hiveText.indexOf('\n', end)) >= 0 &&
           QByteArray(hiveText.mid(end - 2, 2)).replace('\r', "").endsWith('\\'))
        ++end;
    QByteArray value = hiveText.mid(from, end < 0 ? -1 : end - from);
    return value.replace('\r', "");
}

}  // namespace tesslane::test
