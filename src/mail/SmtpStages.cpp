#include "mail/SmtpStages.h"

#include <array>

#include "mail/HandshakeLimit.h"

namespace tesslane {

namespace {

constexpr int kMinute = 60 * 1000;

struct TStage {
    const char* text;
    const char* refusal;
    int replyLimitMs;
};

constexpr std::array<TStage, kLastSmtpStage + 1> kStages{{
    {"Saying Hello to server", "SMTP Server reported error on connect.", 5 * kMinute},
    {"Starting mail send", "HELO didn't work:", 5 * kMinute},
    {"Sending recipient data", "MAIL not accepted", 5 * kMinute},
    {"Starting data transfer", "RCPT not accepted", 5 * kMinute},
    {"Sending data", "DATA not accepted", 2 * kMinute},
    {"Closing connection", "Something sucked...", 10 * kMinute},
}};

const TStage* Find(int stage) {
    return IsKnownSmtpStage(stage) ? &kStages[static_cast<std::size_t>(stage)] : nullptr;
}

}  // namespace

bool IsKnownSmtpStage(int stage) { return stage >= 0 && stage <= kLastSmtpStage; }

bool IsSecureSmtpStage(int stage) {
    return stage >= kSmtpStageEhlo && stage <= kSmtpStageAuthPassword;
}

QString StageText(int stage) {
    const TStage* s = Find(stage);
    return s ? QString::fromLatin1(s->text) : QString();
}

QString StageRefusal(int stage, const QByteArray& reply) {
    const TStage* s = Find(stage);
    if (!s) return {};
    QString text = QString::fromLatin1(s->refusal);
    if (stage == 1) text += QString::fromLocal8Bit(reply);
    return text;
}

QByteArray StageCommand(int stage, const QByteArray& sender, const QByteArray& recipient) {
    switch (stage) {
        case 0:
            return QByteArray("HELO ") + kHeloDomain;
        case 1:
            return "MAIL FROM:<" + sender + ">";
        case 2:
            return "RCPT TO:<" + recipient + ">";
        case 3:
            return "DATA";
        case 5:
            return "QUIT";
        default:
            return {};
    }
}

int StageReplyLimitMs(int stage) {
    if (stage == kSmtpStageHandshake) return kHandshakeLimitMs;
    if (IsSecureSmtpStage(stage)) return kStages[1].replyLimitMs;
    const TStage* s = Find(stage);
    return s ? s->replyLimitMs : 0;
}

int StageBarPosition(int stage) {
    if (IsSecureSmtpStage(stage)) return 1;
    return IsKnownSmtpStage(stage) ? stage : 0;
}

bool IsSmtpRefusal(const QByteArray& reply) {
    return reply.startsWith('4') || reply.startsWith('5');
}

}  // namespace tesslane
