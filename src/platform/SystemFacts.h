#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace tesslane {

struct TOsVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    std::int32_t platformId = 0;
    QByteArray kernelName;  // the name this platform's code stands for
};

// The facts the system reports about its user and machine.
class ISystemFacts {
  public:
    // The platform code reported for a POSIX kernel; its name is the kernel's own.
    static constexpr std::int32_t kPosixPlatform = 16;

    virtual ~ISystemFacts() = default;
    virtual std::optional<QByteArray> UserName() const = 0;
    virtual std::optional<QByteArray> ComputerName() const = 0;
    // The first field of the system information record: the processor architecture code in the
    // low 16 bits.
    virtual std::int32_t OemId() const = 0;
    virtual std::optional<TOsVersion> Version() const = 0;
};

// The running user and machine, from getpwuid, gethostname and uname.
class TPosixSystemFacts final : public ISystemFacts {
  public:
    std::optional<QByteArray> UserName() const override;
    std::optional<QByteArray> ComputerName() const override;
    std::int32_t OemId() const override;
    std::optional<TOsVersion> Version() const override;
};

// Major, minor and build from a kernel release text such as "6.1.0-18-amd64".
TOsVersion ParseKernelRelease(const QByteArray& release);
// The processor architecture code for a machine name such as "x86_64".
std::uint16_t ArchitectureCode(const QByteArray& machine);

}  // namespace tesslane
