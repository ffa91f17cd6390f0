/*
 * Decides when to stop reading a server reply, by walking its finished lines until one does not
 * announce another.
 */
#include "mail/SmtpReply.h"

namespace tesslane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "250-..." announces another line of the same reply.
bool IsContinuationLine(const char* line, qsizetype length) {
    return length >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
           line[3] == '-';
}

}  // namespace

bool IsCompleteSmtpReply(const QByteArray& text) {
    if (text.size() >= kMaxSmtpReplyLength) return true;
    qsizetype start = 0;
    // Only a line ended by a line feed is judged: "250-a\n250 b" stays incomplete.
    for (qsizetype end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
        if (!IsContinuationLine(text.constData() + start, end - start)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tesslane
