#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace tesslane {

// The client's side of the SASL mechanisms the mail clients log in with (RFC 4422). Each
// response is base 64, as POP3 AUTH, IMAP AUTHENTICATE and SMTP AUTH carry it.

// PLAIN's only message (RFC 4616 2): no authorisation identity, NUL, user, NUL, password.
QByteArray SaslPlainResponse(const QByteArray& user, const QByteArray& password);

// The two ways of handing a server an OAuth 2.0 bearer token.
enum class TBearerMechanism {
    OAuthBearer,  // OAUTHBEARER, RFC 7628
    XOAuth2,      // XOAUTH2, the older form that some providers alone offer
};

// The mechanism's name as the login command gives it.
QByteArray SaslMechanismName(TBearerMechanism mechanism);

// OAUTHBEARER's initial client response (RFC 7628 3.1): the GS2 header "n,a=<user>," naming
// the user as the authorisation identity (",", "=" written "=2C", "=3D", RFC 5801 4), then
// "host=", "port=" and "auth=Bearer <token>", each ended by ^A, and a last ^A.
QByteArray OAuthBearerResponse(const QByteArray& user, const QByteArray& host, int port,
                               const QByteArray& token);
// XOAUTH2's initial client response: "user=<user>" ^A "auth=Bearer <token>" ^A ^A.
QByteArray XOAuth2Response(const QByteArray& user, const QByteArray& token);
// The one of the two that `mechanism` names.
QByteArray BearerResponse(TBearerMechanism mechanism, const QByteArray& user,
                          const QByteArray& host, int port, const QByteArray& token);

// Whether a server's challenge after a bearer token is the error message that refuses it:
// base 64 of a JSON object with a "status" member (RFC 7628 3.2.2; XOAUTH2 sends the same). The
// challenge is the text after "334 " or "+ ", its line end allowed.
bool IsBearerErrorChallenge(const QByteArray& challenge);
// What the client answers the error message with, so the server can end the exchange with its
// failure reply: a single ^A for OAUTHBEARER (RFC 7628 3.2.3), an empty response for XOAUTH2,
// whose definition asks for that.
QByteArray BearerErrorAnswer(TBearerMechanism mechanism);
inline constexpr char kOAuthBearerErrorAnswer[] = "AQ==";

// An AUTH command ("AUTH mechanism initial-response", without its line end) whose line, CR LF
// included, would be longer than the protocol allows goes in two steps: the command with the
// mechanism alone, then the response as the answer to the server's empty challenge (RFC 5034 4
// for POP3, RFC 4954 4 for SMTP). None when the command fits, or has no initial response.
struct TAuthSteps {
    QByteArray command;
    QByteArray response;
    bool operator==(const TAuthSteps&) const = default;
};
std::optional<TAuthSteps> TwoStepAuth(const QByteArray& command, qsizetype lineLimit);
inline constexpr qsizetype kPopCommandLineLimit = 255;   // RFC 2449 4
inline constexpr qsizetype kSmtpCommandLineLimit = 512;  // RFC 5321 4.5.3.1.4

// The mechanisms a server offers, upper-cased, in the order it names them:
// - POP3: the CAPA reply's "SASL" line (RFC 2449 6.3, RFC 5034 3);
// - SMTP: the EHLO reply's "AUTH" extension (RFC 4954 3), its older "AUTH=" form too;
// - IMAP: the "AUTH=" capabilities of a CAPABILITY response or response code (RFC 3501 6.2.2,
//   7.2.1).
QList<QByteArray> SaslMechanismsInCapa(const QByteArray& capaReply);
QList<QByteArray> SaslMechanismsInEhlo(const QByteArray& ehloReply);
QList<QByteArray> SaslMechanismsInImapCapabilities(const QByteArray& capabilities);

// The bearer mechanism to log in with: OAUTHBEARER, the standard one, when offered; else
// XOAUTH2; else none (the token cannot be given).
std::optional<TBearerMechanism> ChooseBearerMechanism(const QList<QByteArray>& offered);

}  // namespace tesslane
