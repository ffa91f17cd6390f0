/*
 * Passes each change to the buffer first and signals it afterwards, so a slot that reads the text
 * finds the new state.
 */
#include "services/LogModel.h"

namespace tesslane {

bool TLogModel::Append(const QByteArray& text) {
    const bool restarted = buffer_.Append(text);
    emit Changed();
    return restarted;
}

bool TLogModel::Replace(const QByteArray& text) {
    const bool restarted = buffer_.Replace(text);
    emit Changed();
    return restarted;
}

void TLogModel::Clear() {
    buffer_.Clear();
    emit Changed();
}

}  // namespace tesslane
