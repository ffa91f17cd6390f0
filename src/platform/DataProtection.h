#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tesslane {

// The current user's data protection: secrets are sealed with a per-user 32-byte key kept in a
// file of mode 0600 inside a folder of mode 0700, created the first time a secret is protected.
// A protected blob is marked (magic, version), so it can be told apart from a clear text.
class TDataProtection {
public:
    explicit TDataProtection(QString keyFile);

    // Throws EProtectionError when the key cannot be created or read.
    QByteArray Protect(const QByteArray& clearText) const;
    // nullopt when the blob is not ours, is damaged, or the key is missing or different.
    // Never creates the key file.
    std::optional<QByteArray> Unprotect(const QByteArray& blob) const;
    static bool IsProtected(const QByteArray& blob);

    const QString& KeyFile() const { return keyFile_; }

private:
    QString keyFile_;
};

}  // namespace tesslane
