// The IMAP reply reader on whatever a server may send. The first byte sets the switches, the rest
// is the server's text. Bit 0 gives the reader small limits, so that inputs reach them; bits 1-3
// the size of the pieces of the third reading below. The text is read three times: in one
// piece, byte by byte, and in pieces of 2 to 9 bytes; each reading must give the same responses
// and end the same way. Every response must be within the limits, agree with its announcements
// and read again from its own text as itself. The parsers run on each; a mailbox name that
// decodes must encode back to itself, and any text must encode to a name that decodes; a login
// built from the response's bytes must read back as one command whose literals start the parts
// that waited for them.

#include <QString>
#include <algorithm>
#include <cstdint>

#include "FuzzSupport.h"
#include "mail/ImapCommand.h"
#include "mail/ImapMailbox.h"
#include "mail/ImapReply.h"

using namespace tesslane;
using namespace tesslane::fuzz;

namespace {

constexpr TImapLimits kSmallLimits{96, 48};

struct TReading {
    QList<TImapResponse> responses;
    TImapReadError error = TImapReadError::None;
    bool empty = false;
    bool operator==(const TReading&) const = default;
};

TReading Read(const QByteArray& text, qsizetype pieceSize, const TImapLimits& limits) {
    TImapReplyReader reader(limits);
    TReading reading;
    for (qsizetype at = 0; at < text.size(); at += pieceSize) {
        const bool going = reader.Add(
            QByteArrayView(text).sliced(at).first(std::min(pieceSize, text.size() - at)));
        Expect(going == (reader.Error() == TImapReadError::None), "Add and Error disagree");
        while (std::optional<TImapResponse> response = reader.Take())
            reading.responses << std::move(*response);
    }
    reading.error = reader.Error();
    reading.empty = reader.IsEmpty();
    return reading;
}

// The count in a line's closing "{n}", or -1.
qsizetype AnnouncedCount(const QByteArray& line) {
    if (!line.endsWith('}')) return -1;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0) return -1;
    const QByteArray count = line.mid(open + 1, line.size() - open - 2);
    bool ok = false;
    const qsizetype size = count.toLongLong(&ok);
    const bool digits = !count.isEmpty() && std::all_of(count.begin(), count.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    return ok && digits ? size : -1;
}

void CheckResponse(const TImapResponse& response, const TImapLimits& limits) {
    const QByteArray detail = response.Text();
    Expect(response.lines.size() == response.literals.size() + 1,
           "lines and literals do not alternate", detail);
    const QByteArray& first = response.lines.first();
    switch (response.kind) {
        case TImapResponseKind::Untagged:
            Expect(first.startsWith("* ") && response.tag.isEmpty(), "untagged opening", detail);
            break;
        case TImapResponseKind::Continuation:
            Expect((first == "+" || first.startsWith("+ ")) && response.tag.isEmpty(),
                   "continuation opening", detail);
            break;
        case TImapResponseKind::Tagged:
            Expect(!response.tag.isEmpty() && first.startsWith(response.tag + ' '),
                   "tagged opening", detail);
            break;
    }
    qsizetype lineBytes = 0;
    for (qsizetype i = 0; i < response.lines.size(); ++i) {
        const QByteArray& line = response.lines[i];
        Expect(!line.contains('\n'), "a line end inside a line", detail);
        lineBytes += line.size() + 1;  // a line end is one byte at least
        if (i < response.literals.size()) {
            Expect(AnnouncedCount(line) == response.literals[i].size(),
                   "a literal of another size than announced", detail);
            Expect(response.literals[i].size() <= limits.literal, "a literal above the limit",
                   detail);
        } else {
            Expect(AnnouncedCount(line) < 0, "an announced literal missing", detail);
        }
    }
    Expect(lineBytes <= limits.line, "lines above the limit", detail);

    // Its text ends each line with CR LF, a byte more than a bare LF.
    TImapReplyReader again({limits.line + response.lines.size(), limits.literal});
    Expect(again.Add(response.Text()), "its own text does not read", detail);
    const std::optional<TImapResponse> reread = again.Take();
    Expect(reread && *reread == response && again.IsEmpty(), "its own text reads otherwise",
           detail);
}

void CheckMailboxName(const QByteArray& text) {
    if (const std::optional<QByteArray> decoded = DecodeMailboxName(text))
        Expect(EncodeMailboxName(*decoded) == text, "a decoded name encodes otherwise", text);
    const QByteArray encoded = EncodeMailboxName(text);
    const std::optional<QByteArray> back = DecodeMailboxName(encoded);
    Expect(back && *back == QString::fromUtf8(text).toUtf8(), "an encoded name does not decode",
           text);
}

void CheckLogin(const QByteArray& user, const QByteArray& password) {
    const TImapCommand login = LoginCommand("A1", user, password);
    TImapReplyReader reader;
    Expect(reader.Add(login.Text()), "a login does not read", login.Text());
    const std::optional<TImapResponse> read = reader.Take();
    Expect(read && reader.IsEmpty() && read->tag == "A1", "a login is not one command",
           login.Text());
    Expect(read->literals.size() == login.parts.size() - 1, "a login's parts and literals differ",
           login.Text());
    for (qsizetype i = 0; i < read->literals.size(); ++i)
        Expect(login.parts[i + 1].startsWith(read->literals[i]),
               "a part does not start with its literal", login.Text());
}

void RunParsers(const TImapResponse& response) {
    const TImapCondition condition = ConditionOf(response);
    const TImapGreeting greeting = GreetingOf(response);
    Expect((greeting == TImapGreeting::Other) ==
               (response.kind != TImapResponseKind::Untagged ||
                (condition.status != TImapStatus::Ok && condition.status != TImapStatus::PreAuth &&
                 condition.status != TImapStatus::Bye)),
           "greeting and condition disagree", response.Text());
    if (const std::optional<TImapCapabilities> capabilities = CapabilitiesOf(response)) {
        for (const QByteArray& name : capabilities->Names())
            Expect(!name.isEmpty() && capabilities->Has(name.toLower()), "a name not found",
                   response.Text());
    }
    if (const std::optional<TImapMailboxStatus> status = MailboxStatusOf(response))
        CheckMailboxName(status->mailbox);
    if (const std::optional<std::uint32_t> expunged = ExpungeOf(response))
        Expect(*expunged != 0, "message 0 expunged", response.Text());
    ExistsOf(response);
    ParseImapNumber(condition.codeData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TInput in = TInput::From(data, size);
    const TImapLimits limits = in.Bit(0) ? kSmallLimits : TImapLimits();
    const qsizetype pieceSize = ((in.flags >> 1) & 7) + 2;

    const TReading whole = Read(in.data, std::max<qsizetype>(in.data.size(), 1), limits);
    Expect(Read(in.data, 1, limits) == whole, "byte by byte it reads otherwise");
    Expect(Read(in.data, pieceSize, limits) == whole, "in pieces it reads otherwise");
    Expect(whole.error == TImapReadError::None || whole.empty, "a fault left something held");

    for (const TImapResponse& response : whole.responses) {
        CheckResponse(response, limits);
        RunParsers(response);
        CheckMailboxName(response.lines.last());
        CheckLogin(response.lines.first(),
                   response.literals.isEmpty() ? response.lines.last() : response.literals.first());
    }
    CheckMailboxName(in.data);
    return 0;
}
