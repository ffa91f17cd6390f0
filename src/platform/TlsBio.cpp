/*
 * Carries TLS traffic over a connected socket through a custom OpenSSL BIO. NewSocketBioMethod
 * builds the callback table, and NewSocketBio makes a BIO from it and stores the descriptor in the
 * BIO's data pointer. The library then calls Write, Read and Control, which keep all their state
 * in that BIO.
 */
#include "platform/TlsBio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace tesslane {

namespace {

int Descriptor(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool Retry(int posixErrno) {
    return posixErrno == EAGAIN || posixErrno == EWOULDBLOCK || posixErrno == EINTR;
}

int Write(BIO* bio, const char* data, int size) {
    // A retry flag left from an earlier call would make a real failure look like a socket that is
    // merely not ready, so it is cleared before each attempt.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(Descriptor(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && Retry(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int Read(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(Descriptor(bio), data, static_cast<size_t>(size), 0);
    if (n < 0 && Retry(errno)) BIO_set_retry_read(bio);
    // Remembered so the library can tell the server's close from a failed read.
    if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(n);
}

long Control(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            // Writes go straight to the kernel, so there is never anything to flush.
            return 1;
        case BIO_CTRL_EOF:
            return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
        default:
            return 0;
    }
}

int Create(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

}  // namespace

void TBioMethodRelease::operator()(bio_method_st* method) const { BIO_meth_free(method); }

TBioMethodPtr NewSocketBioMethod() {
    TBioMethodPtr method(BIO_meth_new(
        BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "tesslane socket"));
    if (!method) return {};
    BIO_meth_set_write(method.get(), Write);
    BIO_meth_set_read(method.get(), Read);
    BIO_meth_set_ctrl(method.get(), Control);
    BIO_meth_set_create(method.get(), Create);
    return method;
}

bio_st* NewSocketBio(bio_method_st* method, int fd) {
    BIO* bio = BIO_new(method);
    // Until this is set the data pointer is null, which Descriptor would read as descriptor 0.
    if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    return bio;
}

}  // namespace tesslane
