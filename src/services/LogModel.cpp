#include "services/LogModel.h"

namespace tesslane {

bool TLogModel::Append(const QByteArray& text) {
    // The user may have typed at the end of the log without a line break; a line of the
    // program's still starts on a line of its own, and the break counts toward the limit.
    const QByteArray& log = buffer_.Text();
    const bool onNewLine = log.isEmpty() || log.endsWith('\n');
    const bool restarted = buffer_.Append(onNewLine ? text : "\r\n" + text);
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
