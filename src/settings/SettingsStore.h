#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "settings/Settings.h"

namespace tesslane {

class TDataProtection;

inline constexpr char kGlobalSection[] = "Quorvel\\Tesslane";
inline constexpr char kStoreRoot[] = "Software";
// Said in the log and in a box when the stored password cannot be opened.
inline constexpr char kUnreadablePasswordText[] =
    "The stored POP password could not be read and must be given again in the setup dialog.";
inline constexpr char kUnreadableSmtpPasswordText[] =
    "The stored SMTP password could not be read and must be given again in the setup dialog.";

// How a save writes a password (POPPasswd, SMTPPasswd) into the file.
enum class TPasswordWrite {
    Sealed,    // the password sealed, or a sealed one that could not be opened as it was
    Empty,     // the desktop keyring holds it: an empty value
    AsStored,  // on its way into the keyring: the file keeps the value it has
};

// What loading and saving need besides the record: where the hive is, how the password is
// sealed, and where a note about an unreadable password goes (the statistics log).
struct TSettingsStore {
    QString hiveFile;
    const TDataProtection* protection = nullptr;
    std::function<void(const QByteArray&)> log;
    TPasswordWrite popWrite = TPasswordWrite::Sealed;
    TPasswordWrite smtpWrite = TPasswordWrite::Sealed;
};

QByteArray PerUserSection(const QByteArray& loginName);

// Reads members 1 to 33 in order, then the secure-mail values. A value of the wrong type throws
// ERegistryException and leaves the members read before it loaded and the later ones untouched.
void LoadSettings(TSettings& settings, const QByteArray& loginName, const TSettingsStore& store);
// Writes every member; all of them reach the hive or, on failure, none (ERegistryException). The
// secure-mail values are left out while they hold their defaults and are not stored yet.
void SaveSettings(const TSettings& settings, const QByteArray& loginName,
                  const TSettingsStore& store);

}  // namespace tesslane
