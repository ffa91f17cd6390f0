#include "platform/TrustStore.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

namespace tesslane {

namespace {

struct TStoreRelease {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// The file the TLS library trusts by default; the variable is ignored in a setuid program, as the
// library ignores it.
QByteArray DefaultFile() {
    if (const char* path = ::secure_getenv(X509_get_default_cert_file_env())) return path;
    return X509_get_default_cert_file();
}

// The certificates of the file, read the way the library reads its default file: every PEM block,
// nothing at all when one of them is broken.
STACK_OF(X509) * Parse(const QByteArray& path) {
    const std::unique_ptr<X509_STORE, TStoreRelease> store(X509_STORE_new());
    if (!store) return nullptr;
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
    if (lookup == nullptr ||
        X509_LOOKUP_load_file(lookup, path.constData(), X509_FILETYPE_PEM) != 1)
        return nullptr;
    return X509_STORE_get1_all_certs(store.get());
}

}  // namespace

bool TTrustStore::TIdentity::operator==(const TIdentity& other) const {
    return path == other.path && exists == other.exists && device == other.device &&
           inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

void TTrustStore::TCertificatesRelease::operator()(stack_st_X509* certificates) const {
    sk_X509_pop_free(certificates, X509_free);
}

TTrustStore::TTrustStore() = default;
TTrustStore::~TTrustStore() = default;

TTrustStore::TIdentity TTrustStore::Current() {
    TIdentity identity;
    identity.path = DefaultFile();
    struct stat facts {};
    if (::stat(identity.path.constData(), &facts) != 0) return identity;
    identity.exists = true;
    identity.device = facts.st_dev;
    identity.inode = facts.st_ino;
    identity.size = facts.st_size;
    identity.modified = facts.st_mtim;
    return identity;
}

void TTrustStore::Refresh() const {
    TIdentity now = Current();
    if (loaded_ && now == identity_) return;
    certificates_.reset(now.exists ? Parse(now.path) : nullptr);
    // As for the session's own reading, a file that cannot be used leaves no error behind.
    ERR_clear_error();
    identity_ = std::move(now);
    loaded_ = true;
}

void TTrustStore::AddTo(X509_STORE* store) const {
    Refresh();
    if (!certificates_) return;
    for (int i = 0; i < sk_X509_num(certificates_.get()); ++i)
        X509_STORE_add_cert(store, sk_X509_value(certificates_.get(), i));
    ERR_clear_error();
}

}  // namespace tesslane
