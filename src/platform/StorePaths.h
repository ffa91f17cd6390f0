#pragma once

#include <QString>

namespace tesslane {

// Where the per-user files live, from the XDG base directories (with their usual fallbacks).
struct TStorePaths {
    QString hiveFile;  // ${XDG_CONFIG_HOME:-$HOME/.config}/tesslane/HKCU.reg
    QString keyFile;   // ${XDG_DATA_HOME:-$HOME/.local/share}/tesslane/protect.key

    static TStorePaths FromEnvironment();
    static TStorePaths InFolder(const QString& folder);  // both files in one folder (tests)
};

}  // namespace tesslane
