#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <deque>
#include <optional>

namespace tesslane {

// What a response is, by its first bytes (RFC 3501 2.2.2, 7.5): data or a status the server sends
// on its own ("* "), a request to go on with the command being sent ("+"), or the completion of a
// command, led by that command's tag.
enum class TImapResponseKind { Untagged, Continuation, Tagged };

// One whole response. Its text is one line that literals may break (RFC 3501 4.3): for each
// literal i, lines[i] ends with its announcement "{n}", literals[i] holds its n bytes, and
// lines[i + 1] goes on after them. Line ends are not kept.
struct TImapResponse {
    TImapResponseKind kind = TImapResponseKind::Untagged;
    QByteArray tag;  // a completion's tag; empty for the other kinds
    QList<QByteArray> lines;
    QList<QByteArray> literals;

    // The response as a server sends it, each line end CR LF.
    QByteArray Text() const;
    bool operator==(const TImapResponse&) const = default;
};

// How much of a response the reader holds at most.
struct TImapLimits {
    // The response's text besides its literals, line ends included, however many lines the
    // literals break it into.
    qsizetype line = 64 * 1024;
    // One literal.
    qsizetype literal = 1024 * 1024;
};

enum class TImapReadError {
    None,
    LineTooLong,     // the text besides the literals outgrew its limit
    LiteralTooLong,  // a literal announced more bytes than one may hold
    BadLiteral,      // "{...}" at a line's end that is no byte count
    Malformed,       // a line that is neither "* ", "+" nor a tag and a blank
};

// Reads a server's responses from the pieces the connection delivers, whatever their
// boundaries: a line ends at LF (a CR before it belongs to the line end), and a line ending in
// "{n}" is followed by n bytes of a literal, whatever they hold, before the line goes on. A line
// or literal beyond the limits ends the reading as soon as the announcement or the bytes show it.
class TImapReplyReader {
  public:
    explicit TImapReplyReader(TImapLimits limits = {}) : limits_(limits) {}

    // Reads the next piece. False once the text read broke a limit or the syntax; from then on
    // pieces are ignored, and what came complete before the fault can still be taken.
    bool Add(QByteArrayView piece);
    // The oldest complete response not taken yet.
    std::optional<TImapResponse> Take();
    TImapReadError Error() const { return error_; }
    // No response waits to be taken and no part of one has been read: the text read so far
    // ended with a whole response.
    bool IsEmpty() const;
    // Starts over, the error forgotten.
    void Clear();

  private:
    qsizetype ReadLine(QByteArrayView piece);
    qsizetype ReadLiteral(QByteArrayView piece);
    void EndLine();
    void Fail(TImapReadError error);

    TImapLimits limits_;
    TImapReadError error_ = TImapReadError::None;
    std::deque<TImapResponse> complete_;
    TImapResponse current_;
    QByteArray line_;             // the line being read, its line end so far included
    qsizetype lineBytes_ = 0;     // the current response's earlier lines, line ends included
    qsizetype literalLeft_ = -1;  // bytes of the literal being read still to come; -1: a line
};

// A status response's parts (RFC 3501 7.1): the condition after the tag or "* ", an optional
// response code in brackets, and the text meant for people.
enum class TImapStatus { None, Ok, No, Bad, PreAuth, Bye };

struct TImapCondition {
    TImapStatus status = TImapStatus::None;
    QByteArray
        code;  // the response code's name in capitals ("CAPABILITY", "UIDNEXT"); empty when none
    QByteArray codeData;  // what follows the name inside the brackets
    QByteArray text;
    bool operator==(const TImapCondition&) const = default;
};

// A completion's condition is OK, NO or BAD; an untagged one may also be PREAUTH or BYE; a
// continuation request has none, but its text may carry a code. The words are matched without
// regard to case, as all of the protocol's keywords are (RFC 3501 9).
TImapCondition ConditionOf(const TImapResponse& response);

// The first response: "* OK" to log in, "* PREAUTH" when the connection is logged in already,
// "* BYE" when the server will not serve it (RFC 3501 7.1.1, 7.1.4, 7.1.5); Other is no greeting.
enum class TImapGreeting { Ok, PreAuth, Bye, Other };
TImapGreeting GreetingOf(const TImapResponse& response);

// A protocol number (RFC 3501 9, "number"): decimal digits only, at most 2^32 - 1.
std::optional<std::uint32_t> ParseImapNumber(QByteArrayView text);

// The capabilities a server names, kept in capitals.
class TImapCapabilities {
  public:
    TImapCapabilities() = default;
    // A list of names separated by blanks.
    explicit TImapCapabilities(QByteArrayView list);

    // Without regard to case: Has("auth=plain").
    bool Has(QByteArrayView name) const;
    bool Idle() const { return Has("IDLE"); }                    // RFC 2177
    bool StartTls() const { return Has("STARTTLS"); }            // RFC 3501 6.2.1
    bool LoginDisabled() const { return Has("LOGINDISABLED"); }  // RFC 3501 6.2.3
    bool AuthPlain() const { return Has("AUTH=PLAIN"); }         // RFC 4616
    bool SaslIr() const { return Has("SASL-IR"); }               // RFC 4959
    const QList<QByteArray>& Names() const { return names_; }

  private:
    QList<QByteArray> names_;
};

// The capabilities in "* CAPABILITY ..." (RFC 3501 7.2.1) or in a status response's code
// "[CAPABILITY ...]", which a greeting or a login's completion may carry (7.1); none for any
// other response.
std::optional<TImapCapabilities> CapabilitiesOf(const TImapResponse& response);

// "* STATUS mailbox (MESSAGES n UIDNEXT m)" (RFC 3501 7.2.4). The mailbox as the server names
// it, its quoting or literal undone: still in modified UTF-7 (ImapMailbox.h). Attributes besides
// these two are passed over; the response is none when either of them is above 2^32 - 1.
struct TImapMailboxStatus {
    QByteArray mailbox;
    std::optional<std::uint32_t> messages;
    std::optional<std::uint32_t> uidNext;
    bool operator==(const TImapMailboxStatus&) const = default;
};
std::optional<TImapMailboxStatus> MailboxStatusOf(const TImapResponse& response);

// "* n EXISTS", the mailbox's message count now (RFC 3501 7.3.1), and "* n EXPUNGE", message n
// removed (7.4.1; n is never 0).
std::optional<std::uint32_t> ExistsOf(const TImapResponse& response);
std::optional<std::uint32_t> ExpungeOf(const TImapResponse& response);

}  // namespace tesslane
