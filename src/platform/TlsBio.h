#pragma once

#include <memory>

struct bio_method_st;
struct bio_st;

namespace tesslane {

struct TBioMethodRelease {
    void operator()(bio_method_st* method) const;
};
using TBioMethodPtr = std::unique_ptr<bio_method_st, TBioMethodRelease>;

// The TLS library's transport on a non-blocking socket. Unlike the library's own socket transport
// it sends with MSG_NOSIGNAL, so a server that has gone away gives an error, not SIGPIPE. The
// method must outlive every transport made with it.
TBioMethodPtr NewSocketBioMethod();
// A transport on fd (not closed with it); nullptr if the library could not make one.
bio_st* NewSocketBio(bio_method_st* method, int fd);

}  // namespace tesslane
