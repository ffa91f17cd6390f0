#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>

namespace tesslane {

// A command as it goes out. A literal argument (RFC 3501 4.3) splits it: the client may send the
// literal's bytes, and what follows them, only once the server has answered the announcement
// "{n}" with a continuation request ("+", 7.5). So parts[0] goes at once and every later part
// waits for the next "+"; the server may refuse instead with the command's completion, and the
// rest is then never sent.
struct TImapCommand {
    QByteArray tag;
    QList<QByteArray> parts;

    // All the parts, one after the other.
    QByteArray Text() const;
    bool operator==(const TImapCommand&) const = default;
};

// Tags for one connection: "A1", "A2", ..., each new (RFC 3501 2.2.1).
class TImapTags {
  public:
    QByteArray Next();

  private:
    std::uint32_t issued_ = 0;
};

TImapCommand CapabilityCommand(const QByteArray& tag);  // RFC 3501 6.1.1
TImapCommand LogoutCommand(const QByteArray& tag);      // RFC 3501 6.1.3
TImapCommand StartTlsCommand(const QByteArray& tag);    // RFC 3501 6.2.1

// "LOGIN user password" (RFC 3501 6.2.3): each a quoted string, "\" and '"' escaped; a literal
// when it holds a CR, LF, NUL or an 8-bit byte, which a quoted string cannot carry.
TImapCommand LoginCommand(const QByteArray& tag, const QByteArray& user,
                          const QByteArray& password);

// "AUTHENTICATE PLAIN" (RFC 3501 6.2.2) with the PLAIN message (RFC 4616: no authorisation
// identity, the user, the password, NUL between them) in base 64: on the command's line when
// the server offers SASL-IR (RFC 4959), else as the answer to its empty challenge.
TImapCommand AuthenticatePlainCommand(const QByteArray& tag, const QByteArray& user,
                                      const QByteArray& password, bool initialResponse);
// "AUTHENTICATE mechanism" with the client's first response, already in base 64, given as for
// PLAIN above.
TImapCommand AuthenticateCommand(const QByteArray& tag, const QByteArray& mechanism,
                                 const QByteArray& response, bool initialResponse);

// The mailbox in its wire form (EncodeMailboxName) as an atom when it is one, else quoted, else
// a literal (RFC 3501 9: mailbox is an astring).
TImapCommand StatusCommand(const QByteArray& tag, const QByteArray& mailbox);   // 6.3.10
TImapCommand ExamineCommand(const QByteArray& tag, const QByteArray& mailbox);  // 6.3.2

// IDLE waits, after the server's "+", for news until the client ends it with DONE, a line
// without a tag; the command's completion follows (RFC 2177 3).
TImapCommand IdleCommand(const QByteArray& tag);
inline constexpr char kImapDoneLine[] = "DONE\r\n";

}  // namespace tesslane
