#pragma once

// The numbered saves hive_save_loop makes, shared with tst_HiveFileSafety.

#include <QByteArray>

namespace hive_save_loop {

inline constexpr int kValues = 40;

inline QByteArray Section() { return QByteArrayLiteral("Quorvel\\Tesslane\\loop"); }
inline QByteArray FullKey() { return "HKEY_CURRENT_USER\\Software\\" + Section(); }

inline QByteArray Ident(int index) {
    return "Value" + QByteArray::number(index).rightJustified(2, '0');
}

// Each value carries its save's number, so a file mixing two saves shows.
inline QByteArray Data(int save, int index) {
    return QByteArray::number(save) + "-" + QByteArray::number(index) + "-" +
           QByteArray(200, static_cast<char>('a' + save % 26));
}

// The save number a value of Data() begins with, or -1.
inline int SaveOf(const QByteArray& data) {
    bool ok = false;
    const int save = data.left(data.indexOf('-')).toInt(&ok);
    return ok ? save : -1;
}

// What the loop writes to its output when a save has finished.
inline QByteArray Finished(int save) { return "saved " + QByteArray::number(save) + "\n"; }

}  // namespace hive_save_loop
