#include "mail/ImapMailbox.h"

#include <QString>
#include <utility>

namespace tesslane {

namespace {

// Those that stand for themselves; "&" is among them, but doubled with "-".
bool IsDirect(char16_t c) { return c >= 0x20 && c <= 0x7e; }

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',') return 63;
    return -1;
}

void AppendRun(QByteArray& name, const QString& run) {
    name += '&';
    unsigned bits = 0;
    int count = 0;
    for (const QChar unit : run) {
        bits = (bits << 16) | unit.unicode();
        count += 16;
        while (count >= 6) {
            count -= 6;
            name += kAlphabet[(bits >> count) & 0x3f];
        }
        bits &= (1u << count) - 1;
    }
    if (count > 0) name += kAlphabet[(bits << (6 - count)) & 0x3f];
    name += '-';
}

}  // namespace

QByteArray EncodeMailboxName(QByteArrayView utf8) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray name;
    QString run;
    for (const QChar c : text) {
        if (!IsDirect(c.unicode())) {
            run += c;
            continue;
        }
        if (!run.isEmpty()) AppendRun(name, std::exchange(run, QString()));
        name += static_cast<char>(c.unicode());
        if (c == u'&') name += '-';
    }
    if (!run.isEmpty()) AppendRun(name, run);
    return name;
}

std::optional<QByteArray> DecodeMailboxName(QByteArrayView name) {
    QString text;
    qsizetype at = 0;
    bool afterRun = false;
    while (at < name.size()) {
        const char c = name[at++];
        if (!IsDirect(static_cast<unsigned char>(c))) return std::nullopt;
        if (c != '&') {
            text += QLatin1Char(c);
            afterRun = false;
            continue;
        }
        const qsizetype end = name.indexOf('-', at);
        if (end < 0) return std::nullopt;
        if (end == at) {
            text += u'&';
            at = end + 1;
            afterRun = false;
            continue;
        }
        // "-&" that only shifts back into base 64 is not allowed.
        if (afterRun) return std::nullopt;
        unsigned bits = 0;
        int count = 0;
        for (; at < end; ++at) {
            const int sextet = SextetOf(name[at]);
            if (sextet < 0) return std::nullopt;
            bits = (bits << 6) | static_cast<unsigned>(sextet);
            count += 6;
            if (count >= 16) {
                count -= 16;
                const auto unit = static_cast<char16_t>(bits >> count);
                if (IsDirect(unit)) return std::nullopt;
                text += QChar(unit);
                bits &= (1u << count) - 1;
            }
        }
        // What is left must be the zero bits that pad the last letter.
        if (count >= 6 || bits != 0) return std::nullopt;
        at = end + 1;
        afterRun = true;
    }
    // Surrogates must pair.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return std::nullopt;
    }
    return text.toUtf8();
}

bool IsSameMailbox(QByteArrayView a, QByteArrayView b) {
    if (a == b) return true;
    const auto isInbox = [](QByteArrayView name) {
        return name.size() == 5 && name.compare("INBOX", Qt::CaseInsensitive) == 0;
    };
    return isInbox(a) && isInbox(b);
}

}  // namespace tesslane
