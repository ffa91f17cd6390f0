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

QList<QList<QByteArray>> EhloExtensions(const QByteArray& reply) {
    QList<QList<QByteArray>> extensions;
    const QList<QByteArray> lines = reply.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.size() < 4 || !line.startsWith("250")) continue;
        QByteArray keywords = line.mid(4).trimmed().toUpper();
        if (keywords.startsWith("AUTH=")) keywords[4] = ' ';
        keywords = keywords.simplified();
        if (!keywords.isEmpty()) extensions.append(keywords.split(' '));
    }
    return extensions;
}

}  // namespace tesslane
