#pragma once

#include <QByteArray>
#include <cstdint>

namespace tesslane {

// Registry value types, with the platform's numbers (they appear as hex(N) in the hive file).
enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiSz = 7,
    Qword = 11,
};

struct TRegValue {
    std::uint32_t type = static_cast<std::uint32_t>(RegType::Sz);
    QByteArray data;  // raw bytes as stored; REG_SZ written by this program carries no NUL
};

}  // namespace tesslane
