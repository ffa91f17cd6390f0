#include "services/LogBuffer.h"

namespace tesslane {

bool TLogBuffer::Append(const QByteArray& text) {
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
    text_ = QByteArrayLiteral("Log Restart.\r\n------------\r\n");
    ++generation_;
    return true;
}

}  // namespace tesslane
