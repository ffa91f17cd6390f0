#include "platform/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QUrl>

#include "platform/SocketAddress.h"
#include "platform/TrustStore.h"

namespace tesslane {

namespace {

struct CtxRelease {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxRelease>;

// The host as the user typed it, without the blanks and the brackets of an IPv6 address.
QByteArray IpText(const QString& host) {
    QByteArray text = host.trimmed().toLatin1();
    if (text.startsWith('[') && text.endsWith(']')) text = text.mid(1, text.size() - 2);
    return text;
}

// A DNS name in the form certificates and SNI use: ASCII (punycode), lower case, no final dot.
QByteArray DnsName(const QString& host) {
    QString name = host.trimmed();
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return QUrl::toAce(name).toLower();
}

// SSL_set_tlsext_host_name without the C cast its macro hides.
long SetServerNameIndication(SSL* ssl, const QByteArray& name) {
    return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(name.constData()));
}

// What the library's default paths give, with the trust file's certificates from the cache: the
// hashed folder is looked up per certificate sought, as the library does.
void AddSystemTrust(SSL_CTX* ctx, const TTrustStore& trust) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    trust.AddTo(store);
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
}

CtxPtr NewClientContext(const QString& caFile, const TTrustStore* trust, QByteArray& reason) {
    CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        reason = TakeTlsErrorText("cannot set up TLS");
        return {};
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // Output is queued by the socket layer and offered again from the same place after a refusal,
    // in pieces that may be cut short.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // A system without a trust store still verifies against caFile; without both, nothing passes.
    if (trust)
        AddSystemTrust(ctx.get(), *trust);
    else
        SSL_CTX_set_default_verify_paths(ctx.get());
    ERR_clear_error();
    if (!caFile.isEmpty()) {
        const QByteArray path = caFile.toLocal8Bit();
        if (SSL_CTX_load_verify_file(ctx.get(), path.constData()) != 1) {
            reason = "cannot read the trusted certificates in " + path + ": " +
                     TakeTlsErrorText("no certificate found");
            return {};
        }
    }
    return ctx;
}

}  // namespace

void TSslRelease::operator()(ssl_st* ssl) const { SSL_free(ssl); }

TSslPtr NewClientSession(const QString& host, const QString& caFile, QByteArray& reason,
                         const TTrustStore* trust) {
    ERR_clear_error();
    const CtxPtr ctx = NewClientContext(caFile, trust, reason);
    if (!ctx) return {};
    // The session keeps its own reference to the context.
    TSslPtr ssl(SSL_new(ctx.get()));
    if (!ssl) {
        reason = TakeTlsErrorText("cannot set up TLS");
        return {};
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    // Names are matched against the subjectAltName alone (RFC 9525): a common name that looks
    // like the host proves nothing.
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (NumericAddress(host, 0)) {
        // An address is checked against the certificate's IP entries; SNI carries names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, IpText(host).constData()) != 1) {
            reason = TakeTlsErrorText("the server address cannot be checked");
            return {};
        }
        return ssl;
    }
    const QByteArray name = DnsName(host);
    if (name.isEmpty() || SSL_set1_host(ssl.get(), name.constData()) != 1 ||
        SetServerNameIndication(ssl.get(), name) != 1) {
        reason = TakeTlsErrorText("the server name cannot be checked: " + host.toLocal8Bit());
        return {};
    }
    return ssl;
}

QByteArray TakeTlsErrorText(const QByteArray& fallback) {
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (error == 0) return fallback;
    if (const char* text = ERR_reason_error_string(error)) return QByteArray(text);
    return fallback.isEmpty() ? QByteArray("TLS error ") + QByteArray::number(error, 16) : fallback;
}

}  // namespace tesslane
