#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/RegistryTypes.h"

namespace tesslane {

class THive;

// The registry ini-file object: opened on a key under HKEY_CURRENT_USER (the program opens
// "Software"), sections are key paths relative to it, idents are value names (a backslash in an
// ident is part of the name, not a subkey).
//
// The hive lives in one REGEDIT4 text file. Opening takes a lock on it and loads it; Close()
// saves it atomically when anything was written, then unlocks. Destroying an object that was
// not closed discards its writes, so a failure in the middle of a series of writes leaves the
// file as it was.
class TRegIniFile {
  public:
    // Throws ERegistryException when the store cannot be locked or read.
    TRegIniFile(const QString& hiveFile, const QByteArray& rootKey);
    ~TRegIniFile();
    TRegIniFile(const TRegIniFile&) = delete;
    TRegIniFile& operator=(const TRegIniFile&) = delete;

    // A missing section or value gives the default. A value with data of a type other than
    // REG_SZ/REG_EXPAND_SZ throws "Invalid data type for '<ident>'"; empty data of any type reads
    // as an empty text. Text ends at the first NUL.
    QByteArray ReadString(const QByteArray& section, const QByteArray& ident,
                          const QByteArray& defaultValue) const;
    // ReadString, then the integer rule (0x -> $, $ is hex, else decimal); no integer -> default.
    std::int32_t ReadInteger(const QByteArray& section, const QByteArray& ident,
                             std::int32_t defaultValue) const;
    // ReadInteger with 1 or 0 as default; true when not zero.
    bool ReadBool(const QByteArray& section, const QByteArray& ident, bool defaultValue) const;
    // The raw value, for values that are not plain texts; nullopt when missing.
    std::optional<TRegValue> ReadValue(const QByteArray& section, const QByteArray& ident) const;

    // Writes create the section's keys when missing. A key that cannot be created throws
    // "Failed to create key <path>"; a value that cannot be set "Failed to set data for '<ident>'".
    void WriteString(const QByteArray& section, const QByteArray& ident, const QByteArray& value);
    void WriteInteger(const QByteArray& section, const QByteArray& ident, std::int32_t value);
    void WriteBool(const QByteArray& section, const QByteArray& ident, bool value);
    void WriteValue(const QByteArray& section, const QByteArray& ident, const TRegValue& value);

    // Saves (when written to) and unlocks. A failed save throws "Failed to set data for '<ident>'"
    // naming the first value written since opening; the file then still holds its old contents.
    void Close();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The integer rule of the registry object, also used for server replies: leading blanks and a
// sign allowed, "$" introduces hexadecimal, nothing may follow the digits, the value must fit in
// 32 bits. nullopt when the text does not form an integer.
std::optional<std::int32_t> ParseInteger(const QByteArray& text);
// ParseInteger after "0x"/"0X" at the start of a text longer than two characters became "$".
std::optional<std::int32_t> ParseRegistryInteger(const QByteArray& text);

}  // namespace tesslane
