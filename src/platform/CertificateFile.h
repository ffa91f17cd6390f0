#pragma once

#include <QByteArray>

namespace tesslane {

// Why the PEM file of trusted certificates at `path` cannot be used: the system's reason when it
// cannot be read, the TLS library's when a certificate in it is broken, "no certificate in it"
// when it holds none. Empty when it can be used.
QByteArray CertificateFileProblem(const QByteArray& path);

// What a secure connection that would trust the file at `path` (none when empty) says instead of
// connecting; empty when the file can be used.
QByteArray TrustedCertificatesFailure(const QByteArray& path);

}  // namespace tesslane
