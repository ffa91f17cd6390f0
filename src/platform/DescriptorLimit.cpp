#include "platform/DescriptorLimit.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <climits>

namespace tesslane {

bool RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int DescriptorCeiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
        return INT_MAX;
    const int soft = static_cast<int>(limit.rlim_cur);
    return soft > kReservedDescriptors ? soft - kReservedDescriptors : 0;
}

TSocketFd OpenSpareDescriptor() { return TSocketFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

bool IsDescriptorShortage(int posixErrno) {
    return posixErrno == EMFILE || posixErrno == ENFILE || posixErrno == ENOBUFS ||
           posixErrno == ENOMEM;
}

}  // namespace tesslane
