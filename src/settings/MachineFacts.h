#pragma once

#include <QByteArray>
#include <cstdint>

namespace tesslane {

// What a finger reply may tell about the machine.
struct TMachineFacts {
    QByteArray PlatformString;
    std::int32_t OsVersionHi = 0;
    std::int32_t OsVersionLo = 0;
    std::int32_t BuildVersion = 0;
    QByteArray ComputerName;

    friend bool operator==(const TMachineFacts&, const TMachineFacts&) = default;
};

}  // namespace tesslane
