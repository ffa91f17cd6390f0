#include "platform/CertificateFile.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/SocketFd.h"
#include "platform/TlsContext.h"

namespace tesslane {

namespace {

struct TBioRelease {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TInfosRelease {
    void operator()(STACK_OF(X509_INFO) * infos) const {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
};

// The whole file, or the errno of the step that failed.
int ReadWholeFile(const QByteArray& path, QByteArray& out) {
    TSocketFd fd;
    do {
        fd = TSocketFd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    } while (!fd.Valid() && errno == EINTR);
    if (!fd.Valid()) return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(buffer, static_cast<qsizetype>(n));
    }
}

}  // namespace

QByteArray CertificateFileProblem(const QByteArray& path) {
    QByteArray pem;
    if (const int error = ReadWholeFile(path, pem); error != 0) return std::strerror(error);
    // Read the way the TLS library reads the file when it trusts it: every PEM block in turn.
    ERR_clear_error();
    const std::unique_ptr<BIO, TBioRelease> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) return TakeTlsErrorText("cannot set up TLS");
    const std::unique_ptr<STACK_OF(X509_INFO), TInfosRelease> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos) return TakeTlsErrorText("no certificate in it");
    ERR_clear_error();
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i)
        if (sk_X509_INFO_value(infos.get(), i)->x509 != nullptr) return {};
    return "no certificate in it";
}

QByteArray TrustedCertificatesFailure(const QByteArray& path) {
    if (path.isEmpty()) return {};
    const QByteArray problem = CertificateFileProblem(path);
    if (problem.isEmpty()) return {};
    return "cannot read the trusted certificates in " + path + ": " + problem;
}

}  // namespace tesslane
