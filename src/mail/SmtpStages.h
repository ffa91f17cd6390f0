#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// The dialogue with the SMTP server, one reply per stage: 0 the greeting, 1 the answer to HELO,
// 2 to MAIL, 3 to RCPT, 4 to DATA, 5 to the end of the data.
inline constexpr int kLastSmtpStage = 5;

// The added steps of a dialogue with TLS or a login, numbered apart from the plain dialogue's so
// that one keeps its stages 0 to 5. Once logged in (or secured, without a login) the dialogue
// goes on at stage 2, the answer to MAIL, with MAIL FROM.
inline constexpr int kSmtpStageEhlo = 11;          // the answer to the first EHLO
inline constexpr int kSmtpStageStartTls = 12;      // the answer to STARTTLS
inline constexpr int kSmtpStageHandshake = 13;     // the TLS handshake, from the first byte or
                                                   // after STARTTLS's go-ahead
inline constexpr int kSmtpStageSecureEhlo = 14;    // the answer to EHLO once secured
inline constexpr int kSmtpStageAuth = 15;          // the answer to AUTH PLAIN or AUTH LOGIN
inline constexpr int kSmtpStageAuthUser = 16;      // the answer to LOGIN's user name
inline constexpr int kSmtpStageAuthPassword = 17;  // the answer to LOGIN's password

// One of the added steps.
bool IsSecureSmtpStage(int stage);

// The name given with HELO: a reserved one, so it never names a real host.
inline constexpr char kHeloDomain[] = "tesslane.invalid";

bool IsKnownSmtpStage(int stage);

// Shown in the progress window when the stage's reply arrives; empty for an unknown stage.
QString StageText(int stage);

// Shown when the server refuses at the stage; the HELO refusal carries the reply.
QString StageRefusal(int stage, const QByteArray& reply);

// The command sent when the server accepts at the stage; empty at stage 4, where the message
// follows instead, and for an unknown stage.
QByteArray StageCommand(int stage, const QByteArray& sender, const QByteArray& recipient);

// How long the reply awaited at the stage may take, after the limits of RFC 5321 4.5.3.2; the
// added steps as long as HELO's, the handshake kHandshakeLimitMs. 0 for an unknown stage.
int StageReplyLimitMs(int stage);

// Where the progress bar (0 to 5) stands when a reply of the stage arrives: every added step
// stands between the greeting and the answer to MAIL, so the bar never moves back.
int StageBarPosition(int stage);

// A refusal is a reply beginning with 4 or 5, a transient or permanent negative reply.
bool IsSmtpRefusal(const QByteArray& reply);

}  // namespace tesslane
