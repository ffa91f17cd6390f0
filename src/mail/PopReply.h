#pragma once

#include <QByteArray>
#include <cstdint>

namespace tesslane {

struct TStatCounts {
    std::uint16_t count = 0;
    std::int32_t size = 0;
    bool operator==(const TStatCounts&) const = default;
};

// A reply is an error exactly when its first character is a minus sign.
bool IsPopError(const QByteArray& reply);

// The message count and mailbox size of a STAT answer such as "+OK 4 10234" CR LF: the count
// between the first and second blank, the size after the second blank up to the last two
// characters (the line end). A text that is not wholly a decimal number gives 0; the count keeps
// its low 16 bits.
TStatCounts ParseStatReply(const QByteArray& reply);

// New mail: some messages, and the pair differs from the last successful check's.
bool IsNewMail(const TStatCounts& now, const TStatCounts& last);

}  // namespace tesslane
