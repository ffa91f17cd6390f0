#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct ssl_st;

namespace tesslane {

class TTrustStore;

struct TSslRelease {
    void operator()(ssl_st* ssl) const;
};
using TSslPtr = std::unique_ptr<ssl_st, TSslRelease>;

// A client session whose checks cannot be turned off: the chain against the system's trust store
// plus caFile (a PEM file, may be empty), the host as typed (DNS name or IP address) against the
// certificate's subjectAltName (never its common name), TLS 1.2 or newer, SNI for a DNS name, no
// renegotiation. Empty and a reason when the
// session cannot be made (an unreadable caFile, a host that is no valid name). With trust, the
// system's trust file comes from it instead of being read for this session; the checks are the
// same.
TSslPtr NewClientSession(const QString& host, const QString& caFile, QByteArray& reason,
                         const TTrustStore* trust = nullptr);

// The TLS library's short text for the newest error in its queue, which is then emptied; empty if
// the queue was empty. fallback is used for an error the library gives no text for.
QByteArray TakeTlsErrorText(const QByteArray& fallback = {});

}  // namespace tesslane
