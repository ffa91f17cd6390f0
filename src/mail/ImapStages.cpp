#include "mail/ImapStages.h"

#include <array>

#include "client/HandshakeLimit.h"

namespace tesslane {

namespace {

constexpr int kMinute = 60 * 1000;

struct TStage {
    TImapStage stage;
    const char* text;  // the tooltip while the stage's reply is handled
    int picture;
    const char* refusal;  // the box; the reply follows it where shown
    bool refusalShowsReply;
    const char* refusalLogLine;  // empty: none; the STARTTLS refusal logs its box
    bool refusalStopsInterval;
    bool refusalShownBeforeEnd;
    int replyLimitMs;
};

constexpr const char kSecuring[] = "Securing connection to IMAP Server";
constexpr const char kConnectRefused[] = "POP Server reported error on connect.";

constexpr std::array<TStage, 6> kStages{{
    {.stage = TImapStage::Greeting,
     .text = "Logging in to POP Server",
     .picture = 0,
     .refusal = kConnectRefused,
     .refusalShowsReply = false,
     .refusalLogLine = "POP Error on connect",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kMinute},
    {.stage = TImapStage::CapabilityAnswer,
     .text = "Sending Password",
     .picture = 1,
     .refusal = kConnectRefused,
     .refusalShowsReply = false,
     .refusalLogLine = "POP Error on connect",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kMinute},
    {.stage = TImapStage::StartTlsAnswer,
     .text = kSecuring,
     .picture = 1,
     .refusal = "The IMAP server refused STARTTLS: ",
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kMinute},
    {.stage = TImapStage::Handshake,
     .text = kSecuring,
     .picture = 1,
     .refusal = "",
     .refusalShowsReply = false,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kHandshakeLimitMs},
    {.stage = TImapStage::LoginAnswer,
     .text = "Querying statistics",
     .picture = 0,
     .refusal = "Server reported error on password.\r\nDissabling interval notify. Error message: ",
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = true,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TImapStage::StatusAnswer,
     .text = "Closing connection",
     .picture = 2,
     .refusal = "Server reported error on STAT request: ",
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
}};

constexpr bool InStageOrder() {
    for (std::size_t i = 0; i < kStages.size(); ++i)
        if (static_cast<std::size_t>(kStages[i].stage) != i) return false;
    return true;
}
static_assert(InStageOrder());

const TStage& Of(TImapStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

}  // namespace

QString ImapPortFor(TPopSecurity security, const QByteArray& portSetting,
                    const QString& configuredPort) {
    if (!portSetting.isEmpty()) return QString::fromLatin1(portSetting);
    if (security == TPopSecurity::Implicit) return QStringLiteral("993");
    return configuredPort;
}

QString ImapStageText(TImapStage stage) { return QString::fromLatin1(Of(stage).text); }

int ImapStagePicture(TImapStage stage) { return Of(stage).picture; }

QString ImapStageRefusal(TImapStage stage, const QByteArray& reply) {
    const TStage& s = Of(stage);
    QString text = QString::fromLatin1(s.refusal);
    if (!s.refusalShowsReply) return text;
    return text + QString::fromLocal8Bit(stage == TImapStage::StartTlsAnswer ? PopReplyLine(reply)
                                                                             : reply);
}

QByteArray ImapRefusalLogLine(TImapStage stage, const QByteArray& reply) {
    if (stage == TImapStage::StartTlsAnswer) return Of(stage).refusal + PopReplyLine(reply);
    return Of(stage).refusalLogLine;
}

bool ImapRefusalStopsInterval(TImapStage stage) { return Of(stage).refusalStopsInterval; }

bool ImapRefusalShownBeforeEnd(TImapStage stage) { return Of(stage).refusalShownBeforeEnd; }

int ImapStageReplyLimitMs(TImapStage stage) { return Of(stage).replyLimitMs; }

QByteArray ImapSecureFailure(const QByteArray& reason) {
    return "Secure connection to the IMAP server failed: " + reason;
}

}  // namespace tesslane
