#pragma once

// The two value sets hive_save_loop saves in turn, shared with tst_HiveFileSafety.

#include <QByteArray>

namespace hive_save_loop {

inline constexpr int kValues = 40;

inline QByteArray Section() { return QByteArrayLiteral("Quorvel\\Tesslane\\loop"); }
inline QByteArray FullKey() { return "HKEY_CURRENT_USER\\Software\\" + Section(); }

inline QByteArray Ident(int index) {
    return "Value" + QByteArray::number(index).rightJustified(2, '0');
}

// Each value carries its set's letter, so a file mixing two saves shows.
inline QByteArray Data(char set, int index) {
    return set + ("-" + QByteArray::number(index) + "-") + QByteArray(200, set);
}

}  // namespace hive_save_loop
