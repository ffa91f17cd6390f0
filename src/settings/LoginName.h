#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// Every blank becomes an underscore, the last character included; nothing else changes.
QByteArray UnderscoreSpaces(QByteArray text);
// The system's user name as the login name: A-Z lowered (nothing else), then UnderscoreSpaces.
QByteArray LoginFromSystemName(const QByteArray& systemName);

// Whether the name can name the per-user settings key: each backslash starts a deeper key level,
// and the store cannot hold an empty level (a leading, trailing or doubled backslash), nor an
// empty name.
bool IsUsableLoginName(const QByteArray& name);

struct TStoredLogin {
    bool NoLogin = false;
    QByteArray LoginNameUsed;
};

// The two login values of the global settings key.
TStoredLogin ReadStoredLogin(const QString& hiveFile);
void StoreLogin(const QString& hiveFile, const QByteArray& name);

}  // namespace tesslane
