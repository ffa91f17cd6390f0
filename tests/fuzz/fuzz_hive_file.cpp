// The settings file parser: any bytes as the file's text. Whatever it reads must come back
// unchanged from the text it writes, and loading the settings from it must end in values or in
// the store's own error, never in anything else.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "platform/DataProtection.h"
#include "platform/Hive.h"
#include "platform/RegistryError.h"
#include "settings/SettingsStore.h"

using namespace tesslane;
using namespace tesslane::fuzz;

namespace {

struct TFolder {
    QTemporaryDir dir;
    QString hive = dir.filePath(QStringLiteral("HKCU.reg"));
    TDataProtection protection{dir.filePath(QStringLiteral("keys/protect.key"))};
    TFolder() {
        // A key exists, so sealed values in the input reach the opening code.
        protection.Protect("seed");
    }
};

TFolder& Folder() {
    static TFolder folder;
    return folder;
}

void CheckRoundTrip(const QByteArray& text) {
    THive hive;
    if (!THive::Parse(text, hive)) {
        Expect(hive.IsEmpty(), "a refused text left keys behind");
        return;
    }
    const QByteArray written = hive.Serialize();
    THive reread;
    QList<int> skipped;
    Expect(THive::Parse(written, reread, &skipped), "own text refused", written);
    Expect(skipped.isEmpty(), "own text has skipped lines", written);
    Expect(reread == hive, "own text reads differently", written);
    Expect(reread.Serialize() == written, "own text not stable", written);
}

void CheckLoad(const QByteArray& text) {
    TFolder& folder = Folder();
    QFile file(folder.hive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        Finding("cannot write the input file");
    file.close();
    TSettings settings;
    const TSettingsStore store{folder.hive, &folder.protection, [](const QByteArray&) {}};
    try {
        LoadSettings(settings, "jdoe", store);
        Expect(settings.POPInterval >= 5 && settings.POPInterval <= 999, "interval outside 5..999");
    } catch (const ERegistryException&) {
        // A value of the wrong type: the store's own error, shown by the caller.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckRoundTrip(text);
    CheckLoad(text);
    return 0;
}
