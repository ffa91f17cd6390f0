#include "mail/SmtpMessage.h"

#include <algorithm>

#include "mail/MimeText.h"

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

// The body's lines: the message field's displayed lines, each split at the line breaks it holds,
// without a last empty one.
QList<QByteArray> BodyLines(const QList<QByteArray>& displayedLines) {
    QList<QByteArray> body = displayedLines;
    if (!body.isEmpty() && body.back().isEmpty()) body.removeLast();
    QList<QByteArray> lines;
    for (const QByteArray& displayed : body) lines.append(SplitAtLineBreaks(displayed));
    return lines;
}

// What a pair of double quotes holds, each backslash pair standing for its second character.
QByteArray Unquoted(const QByteArray& quoted) {
    QByteArray text;
    for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
        text += quoted[i];
    }
    return text;
}

// A name before the <address> becomes encoded words; an address cannot, so it stays as typed.
QList<QByteArray> ToLines(const QByteArray& recipient) {
    const QByteArray label = "To: ";
    const qsizetype open = recipient.lastIndexOf('<');
    if (open < 0 || !recipient.endsWith('>')) return {label + recipient};
    QByteArray name = recipient.left(open).trimmed();
    if (!HasNonAscii(name)) return {label + recipient};
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = Unquoted(name);
    return EncodedWordLines(label, name, ' ' + recipient.mid(open));
}

}  // namespace

// A line with a lone dot would end the message early; the server removes the added dot.
QByteArray DotStuffed(const QByteArray& line) { return line.startsWith('.') ? '.' + line : line; }

QList<QByteArray> ComposeMessageLines(const QByteArray& recipient, const QByteArray& sender,
                                      const QByteArray& subject,
                                      const QList<QByteArray>& displayedLines) {
    QList<QByteArray> lines{"To: " + recipient, "From: " + sender, "Subject: " + subject, {}};
    for (const QByteArray& line : BodyLines(displayedLines)) lines.append(DotStuffed(line));
    return lines;
}

bool NeedsMimeLabels(const QByteArray& recipient, const QByteArray& subject,
                     const QList<QByteArray>& displayedLines) {
    return HasNonAscii(recipient) || HasNonAscii(subject) ||
           std::any_of(displayedLines.begin(), displayedLines.end(), HasNonAscii);
}

QList<QByteArray> ComposeMailMessage(const QByteArray& recipient, const QByteArray& sender,
                                     const QByteArray& subject,
                                     const QList<QByteArray>& displayedLines,
                                     TBodyEncoding encoding) {
    if (!NeedsMimeLabels(recipient, subject, displayedLines))
        return ComposeMessageLines(recipient, sender, subject, displayedLines);
    const bool eightBit = encoding == TBodyEncoding::EightBit;
    QList<QByteArray> lines = ToLines(recipient);
    lines.append("From: " + sender);
    lines.append(HasNonAscii(subject) ? EncodedWordLines("Subject: ", subject)
                                      : QList<QByteArray>{"Subject: " + subject});
    lines.append({"MIME-Version: 1.0",
                  "Content-Type: text/plain; charset=UTF-8",
                  eightBit ? "Content-Transfer-Encoding: 8bit"
                           : "Content-Transfer-Encoding: quoted-printable",
                  {}});
    for (const QByteArray& line : BodyLines(displayedLines)) {
        if (eightBit) {
            lines.append(DotStuffed(line));
            continue;
        }
        for (const QByteArray& encoded : QuotedPrintableLines(line))
            lines.append(DotStuffed(encoded));
    }
    return lines;
}

QByteArray MessageText(const QList<QByteArray>& lines) {
    QByteArray text;
    for (const QByteArray& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace tesslane
