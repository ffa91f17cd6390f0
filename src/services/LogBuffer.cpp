#include "services/LogBuffer.h"

namespace tesslane {

bool TLogBuffer::Append(const QByteArray& text) {
    // Room for a full log up front, kept across restarts: the lines then cost no allocation.
    if (text_.capacity() < kLimit + kHeadroom) text_.reserve(kLimit + kHeadroom);
    text_ += text;
    text_ += "\r\n";
    return ApplyLimit();
}

bool TLogBuffer::Replace(const QByteArray& text) {
    text_ = text;
    ++generation_;
    return ApplyLimit();
}

void TLogBuffer::Clear() {
    text_.clear();
    ++generation_;
}

bool TLogBuffer::ApplyLimit() {
    if (text_.size() <= kLimit) return false;
    // The restart lines leave the log far below the limit, so this cannot fire again.
    text_.resize(0);
    text_ += "Log Restart.\r\n------------\r\n";
    ++generation_;
    return true;
}

}  // namespace tesslane
