/*
 * Builds the text that goes out after DATA: three header lines, a blank line that ends them, then
 * the body split into lines and dot-stuffed.
 */
#include "mail/SmtpMessage.h"

namespace tesslane {

namespace {

// CR LF, a lone CR and a lone LF each end a line.
QList<QByteArray> SplitAtLineBreaks(const QByteArray& text) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        // Skips the LF of a pair, which would otherwise add an empty line.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.append(line);
        line.clear();
    }
    // Always appended, so an empty displayed line stays one blank line.
    lines.append(line);
    return lines;
}

}  // namespace

// A line with a lone dot would end the message early; the server removes the added dot.
QByteArray DotStuffed(const QByteArray& line) { return line.startsWith('.') ? '.' + line : line; }

QList<QByteArray> ComposeMessageLines(const QByteArray& recipient, const QByteArray& sender,
                                      const QByteArray& subject,
                                      const QList<QByteArray>& displayedLines) {
    QList<QByteArray> lines{"To: " + recipient, "From: " + sender, "Subject: " + subject, {}};
    QList<QByteArray> body = displayedLines;
    // Drops one empty line at the end; further ones stay.
    if (!body.isEmpty() && body.back().isEmpty()) body.removeLast();
    for (const QByteArray& displayed : body) {
        for (const QByteArray& line : SplitAtLineBreaks(displayed)) lines.append(DotStuffed(line));
    }
    return lines;
}

QByteArray MessageText(const QList<QByteArray>& lines) {
    QByteArray text;
    for (const QByteArray& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace tesslane
