#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace tesslane {

// Raised by TDataProtection::Protect when the key cannot be created or read (including a key
// file of the wrong size, which is never replaced). what() names the file and the reason.
class EProtectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The current user's data protection: secrets are sealed with a per-user 32-byte key kept in a
// file of mode 0600 inside a folder of mode 0700, created the first time a secret is protected.
// A protected blob is marked (magic, version), so it can be told apart from a clear text.
//
// Blob: "TSLP" (4 bytes), version 1 (1 byte), nonce (24 bytes), then the libsodium secretbox of
// the clear text (XSalsa20-Poly1305: the clear text's length plus a 16-byte MAC).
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
