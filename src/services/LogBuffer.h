#pragma once

#include <QByteArray>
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

    QByteArray text_;
    std::uint64_t generation_ = 0;
};

}  // namespace tesslane
