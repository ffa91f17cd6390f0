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

// A reply line holds at most this many bytes, its line end included (RFC 1939 allows 512).
inline constexpr qsizetype kMaxPopReplyLine = 64 * 1024;

// Gathers one server reply from the pieces the connection delivers. The reply is complete once
// its first line has ended (at its LF: a bare LF ends it too, as it always has); whatever came
// with that line belongs to the reply. A line that outgrows kMaxPopReplyLine is too long.
class TPopReplyReader {
  public:
    enum class TState { Incomplete, Complete, TooLong };

    // Adds the next piece read and tells how the reply stands.
    TState Add(const QByteArray& piece);
    // The reply read so far; the next piece starts a new one.
    QByteArray Take();
    void Clear() { text_.clear(); }

  private:
    QByteArray text_;
};

}  // namespace tesslane
