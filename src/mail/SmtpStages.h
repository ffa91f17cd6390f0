#pragma once

#include <QByteArray>
#include <QString>

#include "mail/SmtpSecure.h"

namespace tesslane {

// The server reply a send awaits, one per stage: the plain dialogue's, from the greeting to the
// answer to the end of the data, then the added steps of a dialogue with TLS or a login. Once
// logged in (or secured, without a login) the dialogue goes on at the answer to MAIL, with MAIL
// FROM.
enum class TSmtpStage {
    Greeting,
    HeloAnswer,
    MailAnswer,
    RcptAnswer,
    DataAnswer,
    EndOfDataAnswer,
    EhloAnswer,          // the answer to the first EHLO
    StartTlsAnswer,      // the answer to STARTTLS
    Handshake,           // the TLS handshake, from the first byte or after STARTTLS's go-ahead
    SecureEhloAnswer,    // the answer to EHLO once secured
    AuthAnswer,          // the answer to AUTH PLAIN or AUTH LOGIN
    AuthUserAnswer,      // the answer to LOGIN's user name
    AuthPasswordAnswer,  // the answer to LOGIN's password
    AuthErrorAnswer,     // the failure reply after a refused token's error challenge is answered
    AuthReadyAnswer,     // the 334 to AUTH without its response, too long for the command's line
};

// SMTPStage as the program-wide state holds it: 0 to 5 for the plain dialogue's stages; the added
// steps are numbered apart from them, 11 to 19, so the plain dialogue keeps its numbers.
int SmtpStageNumber(TSmtpStage stage);

// One of the added steps.
bool IsSecureSmtpStage(TSmtpStage stage);

// The stage a send begins with: the handshake with TLS from the first byte, else the greeting.
TSmtpStage SmtpFirstStage(TSmtpSecurity security);

// The stage that follows an accepted reply (or a finished handshake) at `stage`, on the way the
// settings ask for; the mechanism is the one chosen from the last answer to EHLO. The answer to
// the end of the data is the last and stays.
TSmtpStage SmtpStageAfter(TSmtpStage stage, TSmtpSecurity security, bool logIn,
                          TSmtpAuthMechanism mechanism);

// The name given with HELO: a reserved one, so it never names a real host.
inline constexpr char kHeloDomain[] = "tesslane.invalid";
inline constexpr char kQuitCommand[] = "QUIT";

// What the commands of a send are made of.
struct TSmtpWords {
    QByteArray sender = {};
    QByteArray recipient = {};
    QByteArray user = {};
    QByteArray password = {};  // goes into the login's commands only, never into a text shown
    QByteArray host = {};      // the server and port as named to a bearer token's mechanism
    int port = 0;
    TSmtpAuthMechanism mechanism = TSmtpAuthMechanism::Plain;
    bool eightBit = false;  // MAIL FROM announces BODY=8BITMIME
};

// The command whose answer `awaited` is, without its line end; empty for the greeting and the
// handshake, for the end of the data, where the message goes instead, and for the answer to a
// token's error challenge (BearerErrorAnswer, which may be an empty line).
QByteArray StageCommand(TSmtpStage awaited, const TSmtpWords& words);

// Shown in the progress window when a reply of a plain stage arrives; empty for the added steps,
// which show instead what comes next once their reply is in.
QString StageText(TSmtpStage stage);
// What an added step shows when the command whose answer `awaited` is goes out; empty where the
// window keeps what it shows.
QString StageAwaitedText(TSmtpStage awaited);

// Where the progress bar (0 to 5) stands when a reply of the stage arrives: every added step
// stands between the greeting and the answer to MAIL, so the bar never moves back.
int StageBarPosition(TSmtpStage stage);

// How long the reply awaited at the stage may take, after the limits of RFC 5321 4.5.3.2; the
// added steps as long as HELO's, the handshake kHandshakeLimitMs.
int StageReplyLimitMs(TSmtpStage stage);

// The reply refuses at the stage: a transient or permanent negative reply (4 or 5 first) in the
// plain dialogue and to EHLO; anything but the go-ahead 220 to STARTTLS; anything but 334 where
// LOGIN asks for a part, and but 235 where the login must be done (RFC 4954); anything at all
// during the handshake, when no reply is awaited. A bearer token's error challenge, a 334 after
// its AUTH, is a refusal here: the send answers it first (IsBearerErrorReply).
bool IsStageRefusal(TSmtpStage stage, const QByteArray& reply, TSmtpAuthMechanism mechanism);

// The box that tells of a refusal at the stage: the HELO and EHLO refusals carry the reply whole,
// those of STARTTLS and of the login its line.
QString StageRefusal(TSmtpStage stage, const QByteArray& reply);
// What a refusal at the stage logs besides the reply itself: "SMTP Error on connect" at the
// greeting, the box at an added step, nothing elsewhere.
QByteArray StageRefusalLogLine(TSmtpStage stage, const QByteArray& reply);

// The reply to a bearer token's AUTH is its error challenge: 334 with base 64 of a JSON object
// (RFC 7628 3.2.2), to be answered so the server ends with its failure reply.
bool IsBearerErrorReply(TSmtpStage stage, const QByteArray& reply, TSmtpAuthMechanism mechanism);

// A refusal is a reply beginning with 4 or 5, a transient or permanent negative reply.
bool IsSmtpRefusal(const QByteArray& reply);

}  // namespace tesslane
