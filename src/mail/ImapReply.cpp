#include "mail/ImapReply.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tesslane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// RFC 3501 9: ATOM-CHAR is any 7-bit character but a control, a blank and the specials.
bool IsAtomChar(char c) { return c > ' ' && c < '\x7f' && std::strchr("(){%*\"\\]", c) == nullptr; }
// ASTRING-CHAR adds "]", and a tag is any of those but "+".
bool IsAStringChar(char c) { return IsAtomChar(c) || c == ']'; }
bool IsTagChar(char c) { return IsAStringChar(c) && c != '+'; }

bool SameWord(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// What a line's end announces: nothing, a literal of so many bytes, or a fault.
struct TAnnouncement {
    enum class TKind { None, Literal, Bad, TooLong } kind = TKind::None;
    qsizetype size = 0;
};

// A literal is announced by "{n}" right before the line end (RFC 3501 4.3). Braces around text
// with a blank are text; braces around anything but digits, the non-synchronising "{n+}" of
// clients included, are no announcement a server may make.
TAnnouncement AnnouncementOf(QByteArrayView line, qsizetype limit) {
    using K = TAnnouncement::TKind;
    if (!line.endsWith('}')) return {};
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0) return {};
    const QByteArrayView count = line.sliced(open + 1, line.size() - open - 2);
    if (count.contains(' ')) return {};
    if (count.isEmpty() || !std::all_of(count.begin(), count.end(), IsDigit)) return {K::Bad};
    qsizetype size = 0;
    for (const char c : count) {
        size = size * 10 + (c - '0');
        if (size > limit) return {K::TooLong};
    }
    return {K::Literal, size};
}

// The first line's opening tells the kind (RFC 3501 2.2.2, 7.5; "tag" in 9).
std::optional<TImapResponse> OpeningOf(QByteArrayView line) {
    TImapResponse response;
    if (line.startsWith("* ")) return response;
    if (line == "+" || line.startsWith("+ ")) {
        response.kind = TImapResponseKind::Continuation;
        return response;
    }
    const qsizetype blank = line.indexOf(' ');
    if (blank <= 0) return std::nullopt;
    const QByteArrayView tag = line.first(blank);
    if (!std::all_of(tag.begin(), tag.end(), IsTagChar)) return std::nullopt;
    response.kind = TImapResponseKind::Tagged;
    response.tag = tag.toByteArray();
    return response;
}

// Reads a response's text from its start as the protocol's syntax has it, on from line to
// line through the literals.
class TCursor {
  public:
    TCursor(const TImapResponse& response, qsizetype at) : response_(response), at_(at) {}

    bool AtEnd() const { return line_ + 1 >= response_.lines.size() && at_ >= Line().size(); }
    bool Eat(char c) {
        if (at_ >= Line().size() || Line()[at_] != c) return false;
        ++at_;
        return true;
    }
    // The longest run of bytes on this line that `is` takes.
    template <typename TPredicate>
    QByteArrayView Run(TPredicate is) {
        const QByteArrayView line = Line();
        const qsizetype start = at_;
        while (at_ < line.size() && is(line[at_])) ++at_;
        return line.sliced(start, at_ - start);
    }
    bool EatWord(QByteArrayView word) { return SameWord(Run(IsAtomChar), word); }

    // astring = 1*ASTRING-CHAR / quoted / literal (RFC 3501 9).
    std::optional<QByteArray> AString() {
        if (AtLiteral()) {
            const QByteArray& literal = response_.literals[line_];
            ++line_;
            at_ = 0;
            return literal;
        }
        if (Eat('"')) return QuotedRest();
        const QByteArrayView atom = Run(IsAStringChar);
        if (atom.isEmpty()) return std::nullopt;
        return atom.toByteArray();
    }

  private:
    QByteArrayView Line() const {
        return line_ < response_.lines.size() ? QByteArrayView(response_.lines[line_])
                                              : QByteArrayView();
    }
    // At the announcement that ends this line.
    bool AtLiteral() const {
        return line_ < response_.literals.size() && at_ == Line().lastIndexOf('{');
    }
    // The rest of a quoted string, its escapes undone: only a double quote and a backslash may
    // follow a backslash (RFC 3501 4.3).
    std::optional<QByteArray> QuotedRest() {
        const QByteArrayView line = Line();
        QByteArray text;
        while (at_ < line.size()) {
            char c = line[at_++];
            if (c == '"') return text;
            if (c == '\\') {
                if (at_ == line.size() || (line[at_] != '"' && line[at_] != '\\'))
                    return std::nullopt;
                c = line[at_++];
            } else if (c == '\0' || c == '\r') {
                return std::nullopt;
            }
            text += c;
        }
        return std::nullopt;
    }

    const TImapResponse& response_;
    qsizetype line_ = 0;
    qsizetype at_ = 0;
};

// Where the first line goes on after its opening: the tag or "*" and a blank, or "+" and the
// blank that may follow it. None for a response whose opening does not match its kind.
std::optional<qsizetype> OpeningSize(const TImapResponse& response) {
    if (response.lines.isEmpty()) return std::nullopt;
    const QByteArray& line = response.lines.first();
    switch (response.kind) {
        case TImapResponseKind::Untagged:
            if (line.startsWith("* ")) return 2;
            break;
        case TImapResponseKind::Continuation:
            if (line.startsWith('+')) return std::min<qsizetype>(line.size(), 2);
            break;
        case TImapResponseKind::Tagged:
            if (!response.tag.isEmpty() && line.startsWith(response.tag + ' '))
                return response.tag.size() + 1;
            break;
    }
    return std::nullopt;
}

// The first line of untagged data after its "* ", when the response is one line.
std::optional<QByteArrayView> UntaggedLine(const TImapResponse& response) {
    if (response.kind != TImapResponseKind::Untagged || !response.literals.isEmpty())
        return std::nullopt;
    const std::optional<qsizetype> opening = OpeningSize(response);
    if (!opening) return std::nullopt;
    return QByteArrayView(response.lines.first()).sliced(*opening);
}

// "* n NAME" and nothing more.
std::optional<std::uint32_t> NumberedData(const TImapResponse& response, QByteArrayView name) {
    const std::optional<QByteArrayView> line = UntaggedLine(response);
    if (!line) return std::nullopt;
    const QByteArrayView rest = *line;
    const qsizetype blank = rest.indexOf(' ');
    if (blank <= 0 || !SameWord(rest.sliced(blank + 1), name)) return std::nullopt;
    return ParseImapNumber(rest.first(blank));
}

}  // namespace

QByteArray TImapResponse::Text() const {
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        text += lines[i];
        text += "\r\n";
        if (i < literals.size()) text += literals[i];
    }
    return text;
}

bool TImapReplyReader::Add(QByteArrayView piece) {
    while (error_ == TImapReadError::None && !piece.isEmpty()) {
        const qsizetype used = literalLeft_ >= 0 ? ReadLiteral(piece) : ReadLine(piece);
        piece = piece.sliced(used);
    }
    return error_ == TImapReadError::None;
}

qsizetype TImapReplyReader::ReadLine(QByteArrayView piece) {
    const qsizetype end = piece.indexOf('\n');
    const qsizetype used = end < 0 ? piece.size() : end + 1;
    line_.append(piece.first(used));
    const qsizetype text = lineBytes_ + line_.size();
    if (end < 0) {
        // Too long as soon as not even a line end could come in time.
        if (text >= limits_.line) Fail(TImapReadError::LineTooLong);
    } else if (text > limits_.line) {
        Fail(TImapReadError::LineTooLong);
    } else {
        EndLine();
    }
    return used;
}

qsizetype TImapReplyReader::ReadLiteral(QByteArrayView piece) {
    const qsizetype used = std::min(literalLeft_, piece.size());
    current_.literals.last().append(piece.first(used));
    literalLeft_ -= used;
    if (literalLeft_ == 0) literalLeft_ = -1;
    return used;
}

void TImapReplyReader::EndLine() {
    lineBytes_ += line_.size();
    line_.chop(line_.endsWith("\r\n") ? 2 : 1);
    if (current_.lines.isEmpty()) {
        std::optional<TImapResponse> opening = OpeningOf(line_);
        if (!opening) return Fail(TImapReadError::Malformed);
        current_ = std::move(*opening);
    }
    const TAnnouncement announced = AnnouncementOf(line_, limits_.literal);
    current_.lines.append(std::exchange(line_, QByteArray()));
    switch (announced.kind) {
        case TAnnouncement::TKind::Bad:
            return Fail(TImapReadError::BadLiteral);
        case TAnnouncement::TKind::TooLong:
            return Fail(TImapReadError::LiteralTooLong);
        case TAnnouncement::TKind::Literal:
            current_.literals.append(QByteArray());
            if (announced.size > 0) literalLeft_ = announced.size;
            return;
        case TAnnouncement::TKind::None:
            break;
    }
    complete_.push_back(std::exchange(current_, TImapResponse()));
    lineBytes_ = 0;
}

void TImapReplyReader::Fail(TImapReadError error) {
    error_ = error;
    current_ = TImapResponse();
    line_.clear();
    lineBytes_ = 0;
    literalLeft_ = -1;
}

std::optional<TImapResponse> TImapReplyReader::Take() {
    if (complete_.empty()) return std::nullopt;
    TImapResponse response = std::move(complete_.front());
    complete_.pop_front();
    return response;
}

bool TImapReplyReader::IsEmpty() const {
    return complete_.empty() && current_.lines.isEmpty() && line_.isEmpty();
}

void TImapReplyReader::Clear() { *this = TImapReplyReader(limits_); }

TImapCondition ConditionOf(const TImapResponse& response) {
    TImapCondition condition;
    const std::optional<qsizetype> opening = OpeningSize(response);
    if (!opening) return condition;
    QByteArrayView rest = QByteArrayView(response.lines.first()).sliced(*opening);
    switch (response.kind) {
        case TImapResponseKind::Continuation:
            break;
        case TImapResponseKind::Untagged:
        case TImapResponseKind::Tagged: {
            const qsizetype blank = rest.indexOf(' ');
            const QByteArrayView word = blank < 0 ? rest : rest.first(blank);
            // resp-cond-state for either kind, resp-cond-auth and resp-cond-bye for untagged
            // ones only (RFC 3501 7.1).
            const bool untagged = response.kind == TImapResponseKind::Untagged;
            if (SameWord(word, "OK"))
                condition.status = TImapStatus::Ok;
            else if (SameWord(word, "NO"))
                condition.status = TImapStatus::No;
            else if (SameWord(word, "BAD"))
                condition.status = TImapStatus::Bad;
            else if (untagged && SameWord(word, "PREAUTH"))
                condition.status = TImapStatus::PreAuth;
            else if (untagged && SameWord(word, "BYE"))
                condition.status = TImapStatus::Bye;
            else
                return condition;
            rest = rest.sliced(blank < 0 ? rest.size() : blank + 1);
            break;
        }
    }
    // resp-text = ["[" resp-text-code "]" SP] text
    const qsizetype close = rest.indexOf(']');
    if (rest.startsWith('[') && close > 0) {
        const QByteArrayView code = rest.sliced(1, close - 1);
        const qsizetype blank = code.indexOf(' ');
        condition.code = (blank < 0 ? code : code.first(blank)).toByteArray().toUpper();
        if (blank >= 0) condition.codeData = code.sliced(blank + 1).toByteArray();
        rest = rest.sliced(close + 1);
        if (rest.startsWith(' ')) rest = rest.sliced(1);
    }
    condition.text = rest.toByteArray();
    return condition;
}

TImapGreeting GreetingOf(const TImapResponse& response) {
    if (response.kind != TImapResponseKind::Untagged) return TImapGreeting::Other;
    switch (ConditionOf(response).status) {
        case TImapStatus::Ok:
            return TImapGreeting::Ok;
        case TImapStatus::PreAuth:
            return TImapGreeting::PreAuth;
        case TImapStatus::Bye:
            return TImapGreeting::Bye;
        default:
            return TImapGreeting::Other;
    }
}

std::optional<std::uint32_t> ParseImapNumber(QByteArrayView text) {
    if (text.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

TImapCapabilities::TImapCapabilities(QByteArrayView list) {
    for (const QByteArray& name : list.toByteArray().split(' ')) {
        if (!name.isEmpty()) names_.append(name.toUpper());
    }
}

bool TImapCapabilities::Has(QByteArrayView name) const {
    return std::any_of(names_.begin(), names_.end(),
                       [name](const QByteArray& known) { return SameWord(known, name); });
}

std::optional<TImapCapabilities> CapabilitiesOf(const TImapResponse& response) {
    if (const std::optional<QByteArrayView> line = UntaggedLine(response)) {
        const QByteArrayView rest = *line;
        const qsizetype blank = rest.indexOf(' ');
        if (SameWord(blank < 0 ? rest : rest.first(blank), "CAPABILITY"))
            return TImapCapabilities(blank < 0 ? QByteArrayView() : rest.sliced(blank + 1));
    }
    const TImapCondition condition = ConditionOf(response);
    if ((condition.status == TImapStatus::Ok || condition.status == TImapStatus::PreAuth) &&
        condition.code == "CAPABILITY")
        return TImapCapabilities(condition.codeData);
    return std::nullopt;
}

std::optional<TImapMailboxStatus> MailboxStatusOf(const TImapResponse& response) {
    // mailbox-data =/ "STATUS" SP mailbox SP "(" [status-att-list] ")"
    // status-att-list = status-att SP number *(SP status-att SP number)   (RFC 3501 9)
    if (response.kind != TImapResponseKind::Untagged || !OpeningSize(response)) return std::nullopt;
    TCursor at(response, 2);
    if (!at.EatWord("STATUS") || !at.Eat(' ')) return std::nullopt;
    std::optional<QByteArray> mailbox = at.AString();
    if (!mailbox || !at.Eat(' ') || !at.Eat('(')) return std::nullopt;
    TImapMailboxStatus status{std::move(*mailbox), std::nullopt, std::nullopt};
    if (!at.Eat(')')) {
        do {
            const QByteArrayView name = at.Run(IsAtomChar);
            if (name.isEmpty() || !at.Eat(' ')) return std::nullopt;
            const QByteArrayView value = at.Run(IsDigit);
            if (value.isEmpty()) return std::nullopt;
            std::optional<std::uint32_t>* kept = SameWord(name, "MESSAGES")  ? &status.messages
                                                 : SameWord(name, "UIDNEXT") ? &status.uidNext
                                                                             : nullptr;
            if (kept != nullptr) {
                *kept = ParseImapNumber(value);
                if (!*kept) return std::nullopt;
            }
        } while (at.Eat(' '));
        if (!at.Eat(')')) return std::nullopt;
    }
    while (at.Eat(' ')) {
    }
    if (!at.AtEnd()) return std::nullopt;
    return status;
}

std::optional<std::uint32_t> ExistsOf(const TImapResponse& response) {
    return NumberedData(response, "EXISTS");
}

std::optional<std::uint32_t> ExpungeOf(const TImapResponse& response) {
    const std::optional<std::uint32_t> number = NumberedData(response, "EXPUNGE");
    if (number == 0u) return std::nullopt;
    return number;
}

}  // namespace tesslane
