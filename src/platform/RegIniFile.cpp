/*
 * Gives typed reads and writes over a registry hive held in memory between opening and closing.
 * Reads of integers and booleans go through the text read, so they share its type check and its
 * handling of missing values. All writes meet in Impl::Set, which changes only the memory copy and
 * records that there is something to save. Close() is the one place that writes the file, and a
 * write after it throws.
 */
#include "platform/RegIniFile.h"

#include <QLoggingCategory>

#include "platform/Hive.h"
#include "platform/HiveFile.h"
#include "platform/RegistryError.h"

namespace tesslane {

namespace {

Q_LOGGING_CATEGORY(lcRegistry, "tesslane.registry")

const QByteArray kCurrentUser = QByteArrayLiteral("HKEY_CURRENT_USER");

// An empty child gives the parent itself, so an empty section addresses the root key.
QByteArray JoinPath(const QByteArray& parent, const QByteArray& child) {
    return child.isEmpty() ? parent : parent + '\\' + child;
}

}  // namespace

struct TRegIniFile::Impl {
    explicit Impl(const QString& hiveFile) : file(hiveFile) {}

    THiveFile file;
    THive hive;
    QByteArray rootPath;  // the full path of the root key
    bool written = false;
    QByteArray firstIdent;  // the first value written since opening
    bool closed = false;

    QByteArray SectionPath(const QByteArray& section) const { return JoinPath(rootPath, section); }

    void Set(const QByteArray& section, const QByteArray& ident, const TRegValue& value) {
        const QByteArray path = SectionPath(section);
        if (!hive.CreateKey(path)) throw ERegistryException("Failed to create key " + section);
        // After Close() nothing can be saved any more.
        if (closed || !hive.SetValue(path, ident, value)) {
            throw ERegistryException("Failed to set data for '" + ident + "'");
        }
        // Reached only after a successful set, so a write that threw neither triggers a save nor
        // gives its name to a later save error.
        if (!written) {
            written = true;
            firstIdent = ident;
        }
    }
};

TRegIniFile::TRegIniFile(const QString& hiveFile, const QByteArray& rootKey)
    : d(std::make_unique<Impl>(hiveFile)) {
    // The lock comes before the load, so the contents read are those the later save replaces.
    d->file.Lock();
    d->hive = d->file.Load();
    d->rootPath = JoinPath(kCurrentUser, rootKey);
    // Opening creates the root key when missing; in memory only, the file is written by Close.
    if (!d->hive.CreateKey(d->rootPath)) {
        throw ERegistryException("Failed to create key " + rootKey);
    }
}

TRegIniFile::~TRegIniFile() {
    // Never saves: writes not closed are discarded. Unlocking does not throw.
    d->file.Unlock();
}

std::optional<TRegValue> TRegIniFile::ReadValue(const QByteArray& section,
                                                const QByteArray& ident) const {
    return d->hive.Value(d->SectionPath(section), ident);
}

QByteArray TRegIniFile::ReadString(const QByteArray& section, const QByteArray& ident,
                                   const QByteArray& defaultValue) const {
    const std::optional<TRegValue> value = ReadValue(section, ident);
    if (!value) return defaultValue;
    // Tested before the type, so an empty binary value reads as empty text instead of throwing.
    if (value->data.isEmpty()) return QByteArray();
    if (value->type != static_cast<std::uint32_t>(RegType::Sz) &&
        value->type != static_cast<std::uint32_t>(RegType::ExpandSz)) {
        throw ERegistryException("Invalid data type for '" + ident + "'");
    }
    const qsizetype nul = value->data.indexOf('\0');
    return nul < 0 ? value->data : value->data.left(nul);
}

std::int32_t TRegIniFile::ReadInteger(const QByteArray& section, const QByteArray& ident,
                                      std::int32_t defaultValue) const {
    // The empty default does not parse, so a missing value and unusable text such as "12abc" both
    // end at defaultValue. A wrong data type still throws.
    return ParseRegistryInteger(ReadString(section, ident, QByteArray())).value_or(defaultValue);
}

bool TRegIniFile::ReadBool(const QByteArray& section, const QByteArray& ident,
                           bool defaultValue) const {
    // A stored "2" is true, while a stored "true" is no integer and gives the default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QByteArray& section, const QByteArray& ident,
                              const QByteArray& value) {
    d->Set(section, ident, {static_cast<std::uint32_t>(RegType::Sz), value});
}

void TRegIniFile::WriteInteger(const QByteArray& section, const QByteArray& ident,
                               std::int32_t value) {
    // Stored as decimal text, not as a DWORD, because ReadInteger accepts only text types.
    WriteString(section, ident, QByteArray::number(value));
}

void TRegIniFile::WriteBool(const QByteArray& section, const QByteArray& ident, bool value) {
    WriteString(section, ident, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

void TRegIniFile::WriteValue(const QByteArray& section, const QByteArray& ident,
                             const TRegValue& value) {
    d->Set(section, ident, value);
}

void TRegIniFile::Close() {
    if (d->closed) return;
    // Set before the save is tried, so a second Close() after a failure returns quietly and does
    // not retry.
    d->closed = true;
    QString error;
    // Without a write the save is skipped, so a root key created merely by opening never reaches
    // the file.
    const bool saved = !d->written || d->file.Save(d->hive, &error);
    // Unlocks before the throw below, so a failed save does not keep the lock.
    d->file.Unlock();
    if (!saved) {
        qCWarning(lcRegistry, "Saving %ls failed: %ls", qUtf16Printable(d->file.Path()),
                  qUtf16Printable(error));
        throw ERegistryException("Failed to set data for '" + d->firstIdent + "'");
    }
}

}  // namespace tesslane
