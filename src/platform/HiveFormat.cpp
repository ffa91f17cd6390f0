// The REGEDIT4 text form of a hive: writing and reading.
#include "platform/Hive.h"

#include <algorithm>
#include <cstdint>

#include "platform/AsciiFold.h"

namespace tesslane {

namespace {

// Registry exports wrap a hex line once it reaches this many characters (then writes ",\").
constexpr qsizetype kHexWrapColumn = 77;

const QByteArray kHeader4 = QByteArrayLiteral("REGEDIT4");
const QByteArray kHeader5 = QByteArrayLiteral("Windows Registry Editor Version 5.00");

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray TrimBlanksRight(const QByteArray& s) {
    qsizetype end = s.size();
    while (end > 0 && IsBlank(s[end - 1])) --end;
    return s.left(end);
}

qsizetype SkipBlanks(const QByteArray& s, qsizetype pos) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    return pos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithFolded(const QByteArray& s, qsizetype pos, const char* prefix) {
    for (qsizetype i = 0; prefix[i] != '\0'; ++i) {
        if (pos + i >= s.size() || FoldAscii(s[pos + i]) != prefix[i]) return false;
    }
    return true;
}

// --- writing ---

// Escapes a quoted text: \\ and \" as in REGEDIT4; NUL, CR and LF (possible only in value
// names, string data containing them is written as hex) as \0, \r and \n.
QByteArray Quoted(const QByteArray& s) {
    QByteArray out;
    out.reserve(s.size() + 2);
    out += '"';
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\0':
                out += "\\0";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

bool WritableAsString(const QByteArray& data) {
    return std::none_of(data.cbegin(), data.cend(),
                        [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
}

void AppendHexValue(QByteArray& out, const QByteArray& lineStart, const QByteArray& data) {
    static const char kDigits[] = "0123456789abcdef";
    out += lineStart;
    qsizetype column = lineStart.size();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0f];
        if (i + 1 == data.size()) break;
        out += ',';
        column += 3;
        if (column >= kHexWrapColumn) {
            out += "\\\n  ";
            column = 2;
        }
    }
    out += '\n';
}

void AppendValue(QByteArray& out, const QByteArray& name, const TRegValue& value) {
    const QByteArray namePart = (name.isEmpty() ? QByteArray("@") : Quoted(name)) + '=';
    const QByteArray& data = value.data;
    switch (value.type) {
        case static_cast<std::uint32_t>(RegType::Sz):
            if (WritableAsString(data)) {
                out += namePart + Quoted(data) + '\n';
                return;
            }
            break;
        case static_cast<std::uint32_t>(RegType::Dword):
            if (data.size() == 4) {
                std::uint32_t v = 0;
                for (qsizetype i = 3; i >= 0; --i) {
                    v = (v << 8) | static_cast<unsigned char>(data[i]);
                }
                out +=
                    namePart + "dword:" + QByteArray::number(v, 16).rightJustified(8, '0') + '\n';
                return;
            }
            break;
        case static_cast<std::uint32_t>(RegType::Binary):
            AppendHexValue(out, namePart + "hex:", data);
            return;
        default:
            break;
    }
    AppendHexValue(out, namePart + "hex(" + QByteArray::number(value.type, 16) + "):", data);
}

// --- reading ---

// Reads a quoted text starting at s[pos] == '"'; on success `pos` is just past the closing
// quote. Unknown escapes keep the backslash and the character.
bool ReadQuoted(const QByteArray& s, qsizetype& pos, QByteArray& out) {
    out.clear();
    for (qsizetype i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            switch (e) {
                case '\\':
                case '"':
                    out += e;
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'n':
                    out += '\n';
                    break;
                default:
                    out += '\\';
                    out += e;
            }
            continue;
        }
        out += c;
    }
    return false;
}

bool IsRestBlank(const QByteArray& s, qsizetype pos) { return SkipBlanks(s, pos) == s.size(); }

// "aa,bb,..." (blanks allowed around the bytes); an empty text is no bytes.
bool ReadHexBytes(const QByteArray& s, QByteArray& out) {
    out.clear();
    if (s.trimmed().isEmpty()) return true;
    const QList<QByteArray> parts = s.split(',');
    out.reserve(parts.size());
    for (const QByteArray& part : parts) {
        const QByteArray t = part.trimmed();
        if (t.isEmpty() || t.size() > 2) return false;
        int v = 0;
        for (char c : t) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return true;
}

// A hex continuation line holds only hex digits, commas, blanks and a final backslash.
bool LooksLikeHexContinuation(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.isEmpty()) return false;
    return std::all_of(t.cbegin(), t.cend(), [](char c) {
        return HexDigit(c) >= 0 || c == ',' || c == '\\' || IsBlank(c);
    });
}

// The value data after "name=", with continuation lines already joined. False when not
// understood or a deletion.
bool ReadData(const QByteArray& s, qsizetype pos, TRegValue& value) {
    if (pos >= s.size()) return false;
    if (s[pos] == '"') {
        QByteArray text;
        if (!ReadQuoted(s, pos, text) || !IsRestBlank(s, pos)) return false;
        value = {static_cast<std::uint32_t>(RegType::Sz), text};
        return true;
    }
    if (StartsWithFolded(s, pos, "dword:")) {
        const QByteArray digits = TrimBlanksRight(s.mid(pos + 6));
        if (digits.isEmpty() || digits.size() > 8) return false;
        std::uint32_t v = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        QByteArray data(4, '\0');
        for (qsizetype i = 0; i < 4; ++i) {
            data[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        }
        value = {static_cast<std::uint32_t>(RegType::Dword), data};
        return true;
    }
    if (StartsWithFolded(s, pos, "hex")) {
        pos += 3;
        std::uint32_t type = static_cast<std::uint32_t>(RegType::Binary);
        if (pos < s.size() && s[pos] == '(') {
            const qsizetype close = s.indexOf(')', pos);
            if (close < 0 || close - pos - 1 < 1 || close - pos - 1 > 8) return false;
            type = 0;
            for (qsizetype i = pos + 1; i < close; ++i) {
                const int d = HexDigit(s[i]);
                if (d < 0) return false;
                type = (type << 4) | static_cast<std::uint32_t>(d);
            }
            pos = close + 1;
        }
        if (pos >= s.size() || s[pos] != ':') return false;
        QByteArray data;
        if (!ReadHexBytes(s.mid(pos + 1), data)) return false;
        value = {type, data};
        return true;
    }
    return false;
}

}  // namespace

QByteArray THive::Serialize() const {
    QByteArray out = kHeader4 + "\n\n";
    VisitKeys(root_, QByteArray(), [&out](const QByteArray& path, const TNode& node) {
        out += '[' + path + "]\n";
        for (const TValueEntry& entry : node.values) AppendValue(out, entry.name, entry.value);
        out += '\n';
    });
    return out;
}

bool THive::Parse(const QByteArray& input, THive& hive, QList<int>* skippedLines) {
    hive = THive();
    auto skip = [&](int line) {
        if (skippedLines != nullptr) skippedLines->append(line);
    };

    QByteArray text = input;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    if (text.trimmed().isEmpty()) return true;
    if (text.contains('\0') || text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
        skip(1);
        return false;
    }

    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }

    qsizetype i = 0;
    while (i < lines.size() && lines[i].trimmed().isEmpty()) ++i;
    {
        const QByteArray header = lines[i].trimmed();
        if (header != kHeader4 && header != kHeader5) {
            skip(static_cast<int>(i + 1));
            return false;
        }
    }
    ++i;

    QByteArray currentKey;  // empty: no usable key (none yet, deletion or invalid section)
    for (; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        const QByteArray& raw = lines[i];
        const qsizetype start = SkipBlanks(raw, 0);
        if (start == raw.size() || raw[start] == ';') continue;

        if (raw[start] == '[') {
            const QByteArray line = TrimBlanksRight(raw.mid(start));
            currentKey.clear();
            if (!line.endsWith(']') || line.size() < 2) {
                skip(lineNumber);
                continue;
            }
            const QByteArray path = line.mid(1, line.size() - 2);
            if (!hive.CreateKey(path)) {
                skip(lineNumber);  // a deletion section or an invalid key name
                continue;
            }
            currentKey = path;
            continue;
        }

        if (raw[start] != '"' && raw[start] != '@') {
            skip(lineNumber);
            continue;
        }

        QByteArray line = raw.mid(start);
        QByteArray name;
        qsizetype pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(line, pos, name)) {
            skip(lineNumber);
            continue;
        }
        pos = SkipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != '=') {
            skip(lineNumber);
            continue;
        }
        pos = SkipBlanks(line, pos + 1);

        bool complete = true;
        if (StartsWithFolded(line, pos, "hex")) {
            line = TrimBlanksRight(line);
            while (line.endsWith('\\')) {
                line.chop(1);
                if (i + 1 < lines.size() && LooksLikeHexContinuation(lines[i + 1])) {
                    ++i;
                    line += TrimBlanksRight(lines[i].mid(SkipBlanks(lines[i], 0)));
                } else {
                    complete = false;
                    break;
                }
            }
        }

        TRegValue value;
        if (!complete || currentKey.isEmpty() || !ReadData(line, pos, value)) {
            skip(lineNumber);
            continue;
        }
        hive.SetValue(currentKey, name, value);
    }
    return true;
}

}  // namespace tesslane
