/*
 * Encrypts byte arrays with a key kept in a file and opens them again, using libsodium's
 * secretbox. Protect loads the key, or creates the file on first use, and returns a blob of
 * header, random nonce and authenticated box; Unprotect takes that apart but never creates a key.
 * Problems while protecting are thrown as EProtectionError, whereas a blob that cannot be opened
 * gives an empty optional. Key file creation is arranged so that several processes may attempt it
 * at once and end up with the same key.
 */
#include "platform/DataProtection.h"

#include <sodium.h>

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace tesslane {

namespace {

constexpr char kMagic[] = {'T', 'S', 'L', 'P'};
constexpr qsizetype kMagicSize = sizeof kMagic;
constexpr char kVersion = 1;
constexpr qsizetype kHeaderSize = kMagicSize + 1;
constexpr qsizetype kNonceSize = static_cast<qsizetype>(crypto_secretbox_NONCEBYTES);
constexpr qsizetype kMacSize = static_cast<qsizetype>(crypto_secretbox_MACBYTES);
// 5 bytes of header, 24 of nonce and 16 of authentication tag: 45 bytes, the size of a blob made
// from an empty text.
constexpr qsizetype kMinBlobSize = kHeaderSize + kNonceSize + kMacSize;
constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kNonceSize == 24 && kMacSize == 16 && kKeySize == 32);

// libsodium is initialised once per process; a function-local static is thread-safe.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key in memory; every copy is wiped when it goes.
struct TKey {
    std::array<unsigned char, kKeySize> bytes{};

    TKey() = default;
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    // Unlike a plain memset just before the end of an object's life, sodium_memzero is not
    // optimised away.
    ~TKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Owns a file descriptor.
class TFd {
  public:
    explicit TFd(int fd) noexcept : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

// Unlinks a temporary file when it goes, whatever happened in between.
class TTemporaryName {
  public:
    explicit TTemporaryName(QByteArray path) : path_(std::move(path)) {}
    ~TTemporaryName() { ::unlink(path_.constData()); }
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;

  private:
    QByteArray path_;
};

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

[[noreturn]] void Fail(const QByteArray& path, const std::string& reason) {
    throw EProtectionError("Protection key file '" + path.toStdString() + "': " + reason);
}

unsigned char* Bytes(QByteArray& array) { return reinterpret_cast<unsigned char*>(array.data()); }

const unsigned char* Bytes(const QByteArray& array) {
    return reinterpret_cast<const unsigned char*>(array.constData());
}

// Reads up to size bytes, stopping early only at the end of the file; -1 on error.
ssize_t ReadFully(int fd, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        // A signal arrived before any byte was read; the call is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

enum class EKeyState { Loaded, Missing, Unusable };

struct TKeyRead {
    EKeyState state;
    std::string reason;  // for Unusable
};

// Reads the key file into key. Never creates or changes anything.
TKeyRead ReadKey(const QByteArray& path, TKey& key) {
    TFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        const int error = errno;
        if (error == ENOENT) return {EKeyState::Missing, {}};
        return {EKeyState::Unusable, "cannot be opened: " + ErrnoText(error)};
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        return {EKeyState::Unusable, "cannot be examined: " + ErrnoText(errno)};
    }
    if (!S_ISREG(status.st_mode)) return {EKeyState::Unusable, "is not a regular file"};
    const std::string wrongSize = "does not hold exactly " + std::to_string(kKeySize) + " bytes";
    if (status.st_size != static_cast<off_t>(kKeySize)) return {EKeyState::Unusable, wrongSize};
    const ssize_t got = ReadFully(fd.Get(), key.bytes.data(), key.bytes.size());
    if (got < 0) return {EKeyState::Unusable, "cannot be read: " + ErrnoText(errno)};
    unsigned char beyond = 0;  // the file may have changed since fstat
    // Asking for one byte more must find the end of the file: 32 bytes read and 0 beyond is the
    // only accepted result.
    if (static_cast<std::size_t>(got) != kKeySize || ReadFully(fd.Get(), &beyond, 1) != 0) {
        return {EKeyState::Unusable, wrongSize};
    }
    return {EKeyState::Loaded, {}};
}

// Creates folder and its missing parents, each with mode 0700 whatever the umask. Folders that
// exist already are left as they are.
void MakeFolders(const QByteArray& keyPath, const QByteArray& folder) {
    for (qsizetype end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && folder.at(end) != '/') continue;
        if (folder.at(end - 1) == '/') continue;  // "a//b"
        const QByteArray prefix = folder.left(end);
        if (::mkdir(prefix.constData(), 0700) == 0) {
            // mkdir takes the umask's bits away from the mode, so it is set again explicitly.
            if (::chmod(prefix.constData(), 0700) != 0) {
                Fail(keyPath,
                     "cannot set the mode of '" + prefix.toStdString() + "': " + ErrnoText(errno));
            }
            continue;
        }
        // Saved because the stat below may overwrite errno, and the message should tell why mkdir
        // failed.
        const int error = errno;
        struct stat status {};
        // Whatever mkdir's error was, a folder that is already there will do; stat follows
        // symbolic links, so a link to a folder counts too.
        if (::stat(prefix.constData(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        Fail(keyPath,
             "cannot create the folder '" + prefix.toStdString() + "': " + ErrnoText(error));
    }
}

// Makes the new name durable; a failure here loses nothing that is already linked.
void SyncFolder(const QByteArray& folder) {
    TFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

// Creates the key file, safe against other processes doing the same: the key is written whole
// to a temporary file and then linked to the final name, which fails if the name exists. The
// loser of a race takes the winner's key.
void CreateKey(const QByteArray& path, const QByteArray& folder, TKey& key) {
    MakeFolders(path, folder);
    // The temporary name lies in the key's own folder because a hard link cannot reach across file
    // systems.
    QByteArray temporary = path + ".XXXXXX";
    TFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) Fail(path, "cannot create a temporary file: " + ErrnoText(errno));
    // Made only after mkostemp has replaced the X characters, so it holds the real name. After a
    // successful link it removes just the extra name; the file lives on under the final one.
    const TTemporaryName removeTemporary(temporary);
    if (::fchmod(fd.Get(), 0600) != 0) Fail(path, "cannot set the mode: " + ErrnoText(errno));
    randombytes_buf(key.bytes.data(), key.bytes.size());
    // The key must be on disk and the file closed without error before the final name appears, so
    // other processes never find a partly written key under it.
    if (!WriteFully(fd.Get(), key.bytes.data(), key.bytes.size()) || ::fsync(fd.Get()) != 0 ||
        !fd.Close()) {
        Fail(path, "cannot be written: " + ErrnoText(errno));
    }
    if (::link(temporary.constData(), path.constData()) == 0) {
        SyncFolder(folder);
        return;
    }
    const int error = errno;
    if (error != EEXIST) Fail(path, "cannot be created: " + ErrnoText(error));
    // Overwrites the random bytes just generated with the key that is in the file. Keeping our own
    // would produce blobs that no later call could open.
    const TKeyRead winner = ReadKey(path, key);
    if (winner.state == EKeyState::Loaded) return;
    Fail(path, winner.state == EKeyState::Missing ? "vanished while being created" : winner.reason);
}

void LoadOrCreateKey(const QString& keyFile, TKey& key) {
    const QByteArray path = QFile::encodeName(keyFile);
    if (path.isEmpty()) Fail(path, "no file name");
    const TKeyRead existing = ReadKey(path, key);
    if (existing.state == EKeyState::Loaded) return;
    if (existing.state == EKeyState::Unusable) Fail(path, existing.reason);
    // For a bare file name the path is ".", which MakeFolders accepts as an existing folder.
    CreateKey(path, QFile::encodeName(QFileInfo(keyFile).path()), key);
}

}  // namespace

TDataProtection::TDataProtection(QString keyFile) : keyFile_(std::move(keyFile)) {}

QByteArray TDataProtection::Protect(const QByteArray& clearText) const {
    if (!SodiumReady()) throw EProtectionError("libsodium cannot be initialised");
    TKey key;
    LoadOrCreateKey(keyFile_, key);

    // Left uninitialised because every byte is written below: the magic at 0, the version at 4,
    // the nonce at 5 and the box from 29 on. A text of 10 bytes gives a blob of 55.
    QByteArray blob(kMinBlobSize + clearText.size(), Qt::Uninitialized);
    std::memcpy(blob.data(), kMagic, kMagicSize);
    blob[kMagicSize] = kVersion;
    unsigned char* const nonce = Bytes(blob) + kHeaderSize;
    // A new nonce for each call, since one must not be used twice with the same key; the same text
    // therefore gives a different blob each time.
    randombytes_buf(nonce, static_cast<std::size_t>(kNonceSize));
    if (crypto_secretbox_easy(nonce + kNonceSize, Bytes(clearText),
                              static_cast<unsigned long long>(clearText.size()), nonce,
                              key.bytes.data()) != 0) {
        throw EProtectionError("The clear text is too long to be protected");
    }
    return blob;
}

// Returns nothing if the blob has another form, the key cannot be loaded, or the box was altered
// or made with another key. An empty array, by contrast, is a successful result: the protected
// text was empty.
std::optional<QByteArray> TDataProtection::Unprotect(const QByteArray& blob) const {
    if (!IsProtected(blob) || !SodiumReady()) return std::nullopt;
    TKey key;
    if (ReadKey(QFile::encodeName(keyFile_), key).state != EKeyState::Loaded) return std::nullopt;

    const unsigned char* const nonce = Bytes(blob) + kHeaderSize;
    // IsProtected has ensured at least 45 bytes, so the box has at least 16 and the text size
    // cannot be negative. A blob of 55 bytes has a box of 26 and a text of 10.
    const qsizetype boxSize = blob.size() - kHeaderSize - kNonceSize;
    QByteArray clearText(boxSize - kMacSize, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(Bytes(clearText), nonce + kNonceSize,
                                   static_cast<unsigned long long>(boxSize), nonce,
                                   key.bytes.data()) != 0) {
        return std::nullopt;
    }
    return clearText;
}

bool TDataProtection::IsProtected(const QByteArray& blob) {
    // The size is tested first, which keeps the access to the version byte in range. Only the form
    // is checked here, so a blob that passes may still fail to open.
    return blob.size() >= kMinBlobSize && blob.startsWith(QByteArrayView(kMagic, kMagicSize)) &&
           blob.at(kMagicSize) == kVersion;
}

}  // namespace tesslane
