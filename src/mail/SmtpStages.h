#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// The dialogue with the SMTP server, one reply per stage: 0 the greeting, 1 the answer to HELO,
// 2 to MAIL, 3 to RCPT, 4 to DATA, 5 to the end of the data.
inline constexpr int kLastSmtpStage = 5;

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

// How long the reply awaited at the stage may take, after the limits of RFC 5321 4.5.3.2.
int StageReplyLimitMs(int stage);

// A refusal is a reply beginning with 4 or 5, a transient or permanent negative reply.
bool IsSmtpRefusal(const QByteArray& reply);

}  // namespace tesslane
