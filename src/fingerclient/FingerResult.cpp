/*
 * Normalises the line breaks of each answer piece and collects the resulting blocks as the text to
 * keep.
 */
#include "fingerclient/FingerResult.h"

namespace tesslane {

QByteArray ResultBlock(const QByteArray& piece) {
    QByteArray block;
    // Each LF may gain a CR, and the closing break takes two bytes.
    block.reserve(piece.size() + piece.count('\n') + 2);
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '\r') {
            // Skips the LF of a pair, which would otherwise give a second break.
            if (i + 1 < piece.size() && piece[i + 1] == '\n') ++i;
            block += "\r\n";
        } else if (c == '\n') {
            block += "\r\n";
        } else {
            block += c;
        }
    }
    block += "\r\n";
    return block;
}

QByteArray TFingerResult::Append(const QByteArray& piece) {
    const QByteArray block = ResultBlock(piece);
    text_ += block;
    return block;
}

}  // namespace tesslane
