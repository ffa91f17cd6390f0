#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <charconv>
#include <cstdint>

namespace tesslane {

// The text of the statistics log: lines ending in CR LF, at most 4096 characters after any
// change, restarted with two marker lines when a change pushes it over.
class TLogBuffer {
  public:
    static constexpr qsizetype kLimit = 4096;

    // Adds text as the new last line. True when the log restarted.
    bool Append(const QByteArray& text);
    // The user edited the text. True when the log restarted.
    bool Replace(const QByteArray& text);
    void Clear();

    const QByteArray& Text() const { return text_; }
    // Changes with every change that is not a plain append at the end.
    std::uint64_t Generation() const { return generation_; }

  private:
    bool ApplyLimit();

    static constexpr qsizetype kHeadroom = 256;

    QByteArray text_;
    std::uint64_t generation_ = 0;
};

// One log line put together in a single buffer, texts and decimal numbers in order: joining the
// pieces with + would allocate and copy once per piece.
class TLogLine {
  public:
    TLogLine() { text_.reserve(kTypicalLength); }

    TLogLine& operator<<(QByteArrayView text) {
        text_.append(text);
        return *this;
    }
    TLogLine& operator<<(int number) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text_.append(digits, end - digits);
        return *this;
    }

    operator const QByteArray&() const { return text_; }

  private:
    static constexpr qsizetype kTypicalLength = 80;
    QByteArray text_;
};

}  // namespace tesslane
