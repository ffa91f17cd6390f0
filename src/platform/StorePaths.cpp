/*
 * Builds the hive file and key file paths as plain text, from the environment or under one given
 * folder; no folder is created and no file is looked for.
 */
#include "platform/StorePaths.h"

#include <QDir>
#include <QtGlobal>

namespace tesslane {

namespace {

QString BaseDir(const char* variable, const char* fallbackBelowHome) {
    const QString fromEnv = qEnvironmentVariable(variable);
    // The XDG rules ignore relative paths.
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return fromEnv;
    // With XDG_CONFIG_HOME unset, empty or "conf", a home of /home/u gives /home/u/.config.
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

}  // namespace

TStorePaths TStorePaths::FromEnvironment() {
    return {BaseDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/tesslane/HKCU.reg"),
            BaseDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/tesslane/protect.key")};
}

TStorePaths TStorePaths::InFolder(const QString& folder) {
    return {folder + QStringLiteral("/HKCU.reg"), folder + QStringLiteral("/keys/protect.key")};
}

}  // namespace tesslane
