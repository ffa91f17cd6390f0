#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "platform/DataProtection.h"
#include "settings/SettingsStore.h"

namespace tesslane::test {

// A settings store on a hive file and a key file of its own, keeping the lines it logs.
struct TStoreFixture {
    QTemporaryDir dir;
    QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
    TDataProtection protection{dir.filePath(QStringLiteral("keys/protect.key"))};
    QList<QByteArray> logLines;
    TSettingsStore Store() {
        return {hive, &protection, [this](const QByteArray& l) { logLines << l; }};
    }
};

}  // namespace tesslane::test
