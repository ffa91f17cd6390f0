/*
 * Derives a login name from the system's user name, checks that a name can serve as a settings
 * key, and keeps the chosen one in the global section.
 */
#include "settings/LoginName.h"

#include "platform/RegIniFile.h"
#include "settings/SettingsStore.h"

namespace tesslane {

QByteArray UnderscoreSpaces(QByteArray text) {
    text.replace(' ', '_');
    return text;
}

// "Mail User" becomes "mail_user".
QByteArray LoginFromSystemName(const QByteArray& systemName) {
    QByteArray lowered = systemName;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return UnderscoreSpaces(lowered);
}

bool IsUsableLoginName(const QByteArray& name) {
    // With the escapes resolved, the last test looks for two backslashes in a row: a\b passes,
    // a\\b does not.
    return !name.isEmpty() && !name.startsWith('\\') && !name.endsWith('\\') &&
           !name.contains("\\\\");
}

TStoredLogin ReadStoredLogin(const QString& hiveFile) {
    TRegIniFile reg(hiveFile, kStoreRoot);
    TStoredLogin stored;
    stored.NoLogin = reg.ReadBool(kGlobalSection, "NoLogin", false);
    stored.LoginNameUsed = reg.ReadString(kGlobalSection, "LoginNameUsed", {});
    reg.Close();
    return stored;
}

void StoreLogin(const QString& hiveFile, const QByteArray& name) {
    TRegIniFile reg(hiveFile, kStoreRoot);
    // The flag and the name are written as a pair, as ReadStoredLogin reads them.
    reg.WriteBool(kGlobalSection, "NoLogin", true);
    reg.WriteString(kGlobalSection, "LoginNameUsed", name);
    reg.Close();
}

}  // namespace tesslane
