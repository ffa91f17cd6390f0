#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <ctime>
#include <memory>

struct x509_store_st;
struct stack_st_X509;

namespace tesslane {

// The certificates of the system's trust file (the TLS library's default one, or $SSL_CERT_FILE),
// parsed once and shared by every TLS session the program begins: parsing the whole file for each
// session costs more than the rest of its setup. The file is looked at again for each session and
// parsed anew whenever it is another file or has changed, so an update of the system's
// certificates, or a root taken out, counts from the next session on.
class TTrustStore {
  public:
    TTrustStore();
    ~TTrustStore();
    TTrustStore(const TTrustStore&) = delete;
    TTrustStore& operator=(const TTrustStore&) = delete;

    // Adds the file's certificates, as they are now, to a session's store (the certificates are
    // shared, not copied). A file that is missing or cannot be parsed adds none, as it would
    // when read for the session itself.
    void AddTo(x509_store_st* store) const;

  private:
    // Which file was parsed, and how it looked then.
    struct TIdentity {
        QByteArray path;
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const TIdentity& other) const;
    };
    struct TCertificatesRelease {
        void operator()(stack_st_X509* certificates) const;
    };
    using TCertificates = std::unique_ptr<stack_st_X509, TCertificatesRelease>;

    static TIdentity Current();
    void Refresh() const;

    // The cache is filled on use, so a constant view of the file can still follow its changes.
    mutable bool loaded_ = false;
    mutable TIdentity identity_;
    mutable TCertificates certificates_;
};

}  // namespace tesslane
