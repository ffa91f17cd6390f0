#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "mail/SaslMechanisms.h"

namespace tesslane {

// How the sender protects its dialogue, from the setting SMTPSecurity.
enum class TSmtpSecurity {
    Plain,     // "0": the plain dialogue, byte for byte
    Implicit,  // "1": TLS from the first byte
    StartTls,  // "2": STARTTLS (RFC 3207) before anything but the greeting and EHLO
};

TSmtpSecurity SmtpSecurityOf(const QByteArray& setting);

// How the sender logs in, from the setting SMTPAuth: "1" with the password (PLAIN or LOGIN), "2"
// with an OAuth2 bearer token; anything else not at all.
enum class TSmtpAuth { None, Password, Bearer };
TSmtpAuth SmtpAuthOf(const QByteArray& setting);

// The port of a send: SMTPPort when set; else the socket's own port for the plain dialogue (25 in
// the program), 465 for TLS from the first byte, 587 for STARTTLS.
QString SmtpPortFor(TSmtpSecurity security, const QByteArray& portSetting,
                    const QString& plainPort);

// What an answer to EHLO offers (RFC 5321 4.1.1.1: the lines after the first name extensions).
struct TSmtpCapabilities {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    bool eightBitMime = false;     // RFC 6152
    bool authOAuthBearer = false;  // RFC 7628
    bool authXOAuth2 = false;
    bool operator==(const TSmtpCapabilities&) const = default;
};
// Keywords are matched without regard to case; "AUTH=" (the form older servers announce) counts
// as "AUTH ".
TSmtpCapabilities ParseEhloReply(const QByteArray& reply);

// The login mechanism. With the password: PLAIN when offered, LOGIN when only that is, else
// PLAIN; with a bearer token: OAUTHBEARER when offered, XOAUTH2 when only that is, else
// OAUTHBEARER; so that the server's own answer tells the user why no login is possible.
enum class TSmtpAuthMechanism { Plain, Login, OAuthBearer, XOAuth2 };
TSmtpAuthMechanism ChooseAuthMechanism(const TSmtpCapabilities& offered,
                                       TSmtpAuth auth = TSmtpAuth::Password);
// The bearer mechanism a login mechanism is; none for PLAIN and LOGIN.
std::optional<TBearerMechanism> BearerMechanismOf(TSmtpAuthMechanism mechanism);

QByteArray EhloCommand();
inline constexpr char kStartTlsCommand[] = "STARTTLS";
inline constexpr char kAuthLoginCommand[] = "AUTH LOGIN";
// "AUTH PLAIN " with the initial response of RFC 4616 (no authorisation identity).
QByteArray AuthPlainCommand(const QByteArray& user, const QByteArray& password);
// "AUTH OAUTHBEARER " or "AUTH XOAUTH2 " with the token's initial response (BearerResponse).
QByteArray AuthBearerCommand(TBearerMechanism mechanism, const QByteArray& user,
                             const QByteArray& host, int port, const QByteArray& token);
// One line of the LOGIN exchange: the text in base 64.
QByteArray AuthLoginLine(const QByteArray& text);

// The go-ahead for TLS is 220 (RFC 3207); anything else is a refusal.
bool IsStartTlsGoAhead(const QByteArray& reply);
// Text read after the last line of the go-ahead came in clear and cannot be taken as part of the
// secured dialogue: the upgrade then fails (RFC 3207 6).
bool HasTextAfterReply(const QByteArray& reply);
// LOGIN asks for each part with 334; the login is done with 235 (RFC 4954).
bool IsAuthChallenge(const QByteArray& reply);
bool IsAuthAccepted(const QByteArray& reply);

// A reply as shown after a message: without the line end it came with.
QString ReplyLine(const QByteArray& reply);

inline constexpr char kSmtpTlsFailedText[] = "Secure connection to the SMTP server failed: ";
inline constexpr char kSmtpStartTlsRefusedText[] = "The SMTP server refused STARTTLS: ";
inline constexpr char kSmtpLoginRefusedText[] = "The SMTP server refused the login: ";
inline constexpr char kSmtpLoginNeedsTlsText[] = "An SMTP login needs a secure connection.";
inline constexpr char kSmtpBearerNeedsTlsText[] = "An OAuth2 login needs a secure connection.";
inline constexpr char kEhloRefusedText[] = "EHLO didn't work:";
inline constexpr char kClearTextAfterGoAhead[] = "the server sent more after its go-ahead";
inline constexpr char kSpokeDuringHandshake[] = "unexpected data from the server";

}  // namespace tesslane
