#pragma once

#include <QByteArray>
#include <optional>

#include "mail/ImapCommand.h"
#include "mail/ImapReply.h"
#include "mail/PopStages.h"
#include "mail/SaslMechanisms.h"

namespace tesslane {

// How an IMAP connection logs in, by POPAuth, once the server's capabilities are known; one unit
// that the check and any other connection to the same account run alike.
// - "0": LOGIN; AUTHENTICATE PLAIN where the server disables LOGIN (over TLS only);
// - "1": AUTHENTICATE PLAIN;
// - "2": AUTHENTICATE OAUTHBEARER, or XOAUTH2 where only that is offered, with the secret as the
//   bearer token.
// Each AUTHENTICATE gives its response on the command's line where the server offers SASL-IR
// (RFC 4959), else as the answer to the server's first continuation request.

// What a login is made of: the account, its secret (a password or a token), and the server and
// port as named to a bearer token's mechanism.
struct TImapLoginWords {
    QByteArray user = {};
    QByteArray secret = {};  // goes into the login's command only, never into a text shown
    QByteArray host = {};
    int port = 0;
};

struct TImapLogin {
    // The command to send; none when the login cannot be tried on this connection.
    std::optional<TImapCommand> command;
    // Without a command: what stands for the server's reply in the refused password's box.
    QByteArray refusal;
    // The bearer mechanism the command gives a token with; none for LOGIN and PLAIN.
    std::optional<TBearerMechanism> bearer;
    bool operator==(const TImapLogin&) const = default;
};

TImapLogin ImapLoginFor(TPopAuth auth, TPopSecurity security, const TImapCapabilities& capabilities,
                        const TImapLoginWords& words, const QByteArray& tag);

// The answer to a continuation request that arrives once the login's command is all sent: for a
// bearer token, the dummy response to the error challenge that refuses it (RFC 7628 3.2.2), with
// its line end, so the server ends with its failure completion; none for anything else, and the
// server is then not speaking the dialogue.
std::optional<QByteArray> ImapLoginChallengeAnswer(std::optional<TBearerMechanism> bearer,
                                                   const TImapResponse& continuation);

}  // namespace tesslane
