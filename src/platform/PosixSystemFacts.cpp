/*
 * Answers questions about the machine and user from POSIX calls. Kernel release and machine name
 * come from uname and pass through two pure text functions, which turn them into version numbers
 * and an architecture code. A failed call gives nullopt, or 0xFFFF for the architecture, so
 * callers need no errno.
 */
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QList>
#include <vector>

#include "platform/SystemFacts.h"

namespace tesslane {

namespace {

// Reads digits up to the first other character: "15-generic" gives 15, "rc1" gives 0. Larger
// numbers stick at INT32_MAX instead of wrapping.
std::int32_t LeadingNumber(const QByteArray& text) {
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

// "6.8.0-45-generic" splits into "6", "8" and "0-45-generic", giving 6, 8 and 0. Parts that are
// absent leave their field at its default.
TOsVersion ParseKernelRelease(const QByteArray& release) {
    const QList<QByteArray> parts = release.split('.');
    TOsVersion v;
    v.platformId = ISystemFacts::kPosixPlatform;
    if (parts.size() > 0) v.major = LeadingNumber(parts[0]);
    if (parts.size() > 1) v.minor = LeadingNumber(parts[1]);
    if (parts.size() > 2) v.build = LeadingNumber(parts[2]);
    return v;
}

std::uint16_t ArchitectureCode(const QByteArray& machine) {
    // The old platform's processor architecture numbers.
    if (machine == "x86_64" || machine == "amd64") return 9;
    if (machine.size() == 4 && machine.startsWith('i') && machine.endsWith("86")) return 0;
    // Must stay ahead of the "arm" prefix test, which would also match "arm64" and return 5.
    if (machine == "aarch64" || machine == "arm64") return 12;
    if (machine.startsWith("arm")) return 5;
    if (machine == "ia64") return 6;
    if (machine.startsWith("ppc") || machine.startsWith("powerpc")) return 3;
    if (machine.startsWith("mips")) return 1;
    return 0xFFFF;
}

std::optional<QByteArray> TPosixSystemFacts::UserName() const {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fallback size.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested. The
    // name points into buffer and is copied on return.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0')
        return std::nullopt;
    return QByteArray(found->pw_name);
}

std::optional<QByteArray> TPosixSystemFacts::ComputerName() const {
    char name[256] = {};
    // The last byte is kept back so that a truncated name still ends in NUL.
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return QByteArray(name);
}

std::int32_t TPosixSystemFacts::OemId() const {
    utsname info{};
    if (::uname(&info) != 0) return 0xFFFF;
    return ArchitectureCode(QByteArray(info.machine));
}

std::optional<TOsVersion> TPosixSystemFacts::Version() const {
    utsname info{};
    if (::uname(&info) != 0) return std::nullopt;
    TOsVersion v = ParseKernelRelease(QByteArray(info.release));
    v.kernelName = QByteArray(info.sysname);
    return v;
}

}  // namespace tesslane
