#include "mail/PopStages.h"

#include <array>

#include "client/HandshakeLimit.h"
#include "mail/PopReply.h"

namespace tesslane {

namespace {

constexpr int kMinute = 60 * 1000;

struct TStage {
    TPopStage stage;
    const char* text;  // the tooltip while the stage's reply is handled
    int picture;
    const char* refusal;  // the box; the reply follows it where shown
    bool refusalShowsReply;
    const char* refusalLogLine;  // empty: none; the STLS refusal logs its box
    bool refusalStopsInterval;
    bool refusalShownBeforeEnd;
    int replyLimitMs;
};

constexpr const char kSecuring[] = "Securing connection to POP Server";

constexpr const char kPasswordRefused[] =
    "Server reported error on password.\r\nDissabling interval notify. Error message: ";

constexpr std::array<TStage, 10> kStages{{
    {.stage = TPopStage::Greeting,
     .text = "Logging in to POP Server",
     .picture = 0,
     .refusal = "POP Server reported error on connect.",
     .refusalShowsReply = false,
     .refusalLogLine = "POP Error on connect",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::UserAnswer,
     .text = "Sending Password",
     .picture = 1,
     .refusal = "User not known to system. Dissabling interval notify.",
     .refusalShowsReply = false,
     .refusalLogLine = "",
     .refusalStopsInterval = true,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::PassAnswer,
     .text = "Querying statistics",
     .picture = 0,
     .refusal = kPasswordRefused,
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = true,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::StatAnswer,
     .text = "Closing connection",
     .picture = 2,
     .refusal = "Server reported error on STAT request: ",
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::StlsAnswer,
     .text = kSecuring,
     .picture = 1,
     .refusal = "The POP server refused STLS: ",
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::Handshake,
     .text = kSecuring,
     .picture = 1,
     .refusal = "",
     .refusalShowsReply = false,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = true,
     .replyLimitMs = kHandshakeLimitMs},
    {.stage = TPopStage::CapaAnswer,
     .text = "Sending Password",
     .picture = 1,
     .refusal = "",
     .refusalShowsReply = false,
     .refusalLogLine = "",
     .refusalStopsInterval = false,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::AuthAnswer,
     .text = "Querying statistics",
     .picture = 0,
     .refusal = kPasswordRefused,
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = true,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::AuthErrorAnswer,
     .text = "Querying statistics",
     .picture = 0,
     .refusal = kPasswordRefused,
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = true,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
    {.stage = TPopStage::AuthReadyAnswer,
     .text = "Sending Password",
     .picture = 1,
     .refusal = kPasswordRefused,
     .refusalShowsReply = true,
     .refusalLogLine = "",
     .refusalStopsInterval = true,
     .refusalShownBeforeEnd = false,
     .replyLimitMs = kMinute},
}};

// Each row sits at its stage's number.
constexpr bool InStageOrder() {
    for (std::size_t i = 0; i < kStages.size(); ++i)
        if (static_cast<std::size_t>(kStages[i].stage) != i) return false;
    return true;
}
static_assert(InStageOrder());

// The enum value is the index and is not checked, so a new stage needs its row at the same
// position in the table.
const TStage& Of(TPopStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

}  // namespace

TPopSecurity PopSecurityOf(const QByteArray& setting) {
    // Compared as exact text: "01" or "1 " means a plain connection.
    if (setting == "1") return TPopSecurity::Implicit;
    if (setting == "2") return TPopSecurity::Upgrade;
    return TPopSecurity::Plain;
}

QString PopPortFor(TPopSecurity security, const QByteArray& portSetting,
                   const QString& configuredPort) {
    // A port in the settings wins in every mode and is passed on as written, without a check that
    // it is a number.
    if (!portSetting.isEmpty()) return QString::fromLatin1(portSetting);
    if (security == TPopSecurity::Implicit) return QStringLiteral("995");
    return configuredPort;
}

QString PopStageText(TPopStage stage) { return QString::fromLatin1(Of(stage).text); }

int PopStagePicture(TPopStage stage) { return Of(stage).picture; }

TPopStage PopFirstStage(TPopSecurity security) {
    return security == TPopSecurity::Implicit ? TPopStage::Handshake : TPopStage::Greeting;
}

TPopAuth PopAuthOf(const QByteArray& setting) {
    if (setting == "1") return TPopAuth::Plain;
    if (setting == "2") return TPopAuth::Bearer;
    return TPopAuth::UserPass;
}

namespace {

TPopStage LoginStage(TPopAuth auth) {
    switch (auth) {
        case TPopAuth::Plain:
            return TPopStage::AuthAnswer;
        case TPopAuth::Bearer:
            return TPopStage::CapaAnswer;
        case TPopAuth::UserPass:
            break;
    }
    return TPopStage::UserAnswer;
}

}  // namespace

TPopStage PopStageAfter(TPopStage stage, TPopSecurity security, TPopAuth auth) {
    switch (stage) {
        case TPopStage::Greeting:
            return security == TPopSecurity::Upgrade ? TPopStage::StlsAnswer : LoginStage(auth);
        case TPopStage::StlsAnswer:
            return TPopStage::Handshake;
        case TPopStage::Handshake:
            return security == TPopSecurity::Implicit ? TPopStage::Greeting : LoginStage(auth);
        case TPopStage::CapaAnswer:
        case TPopStage::AuthReadyAnswer:
            return TPopStage::AuthAnswer;
        case TPopStage::UserAnswer:
            return TPopStage::PassAnswer;
        case TPopStage::AuthAnswer:
        case TPopStage::AuthErrorAnswer:
        case TPopStage::PassAnswer:
        case TPopStage::StatAnswer:
            return TPopStage::StatAnswer;
    }
    return TPopStage::StatAnswer;
}

QByteArray PopCommandFor(TPopStage awaited, const QByteArray& user, const QByteArray& password) {
    switch (awaited) {
        case TPopStage::StlsAnswer:
            return "STLS";
        case TPopStage::UserAnswer:
            return "USER " + user;
        case TPopStage::PassAnswer:
            // The password goes into this command only: never into a log line or a box.
            return "PASS " + password;
        case TPopStage::StatAnswer:
            return "STAT";
        case TPopStage::CapaAnswer:
            return "CAPA";
        case TPopStage::Greeting:
        case TPopStage::Handshake:
        case TPopStage::AuthAnswer:  // the login's own, with its response
        case TPopStage::AuthErrorAnswer:
        case TPopStage::AuthReadyAnswer:
            break;
    }
    return {};
}

bool IsPopRefusal(TPopStage stage, const QByteArray& reply) {
    if (stage == TPopStage::CapaAnswer) return false;  // no mechanisms then: the login says why
    if (stage == TPopStage::AuthReadyAnswer)
        return !(reply.startsWith("+ ") || reply.startsWith("+\r") || reply.startsWith("+\n"));
    if (stage == TPopStage::StlsAnswer || stage == TPopStage::AuthAnswer ||
        stage == TPopStage::AuthErrorAnswer)
        return !reply.startsWith("+OK");
    return IsPopError(reply);
}

QString PopStageRefusal(TPopStage stage, const QByteArray& reply) {
    const TStage& s = Of(stage);
    QString text = QString::fromLatin1(s.refusal);
    if (!s.refusalShowsReply) return text;
    // The plain dialogue's boxes show the reply whole, line end and all.
    return text +
           QString::fromLocal8Bit(stage == TPopStage::StlsAnswer ? PopReplyLine(reply) : reply);
}

QByteArray PopRefusalLogLine(TPopStage stage, const QByteArray& reply) {
    if (stage == TPopStage::StlsAnswer) return Of(stage).refusal + PopReplyLine(reply);
    return Of(stage).refusalLogLine;
}

bool PopRefusalStopsInterval(TPopStage stage) { return Of(stage).refusalStopsInterval; }

bool PopRefusalShownBeforeEnd(TPopStage stage) { return Of(stage).refusalShownBeforeEnd; }

int PopStageReplyLimitMs(TPopStage stage) { return Of(stage).replyLimitMs; }

QByteArray PopSecureFailure(const QByteArray& reason) {
    return "Secure connection to the POP server failed: " + reason;
}

QByteArray PopReplyLine(const QByteArray& reply) {
    // For "-ERR no" CR LF the LF is at 8 and the CR at 7, so the first 7 characters remain.
    // Without an LF the whole reply counts, less a CR at its end.
    qsizetype end = reply.indexOf('\n');
    if (end < 0) end = reply.size();
    if (end > 0 && reply[end - 1] == '\r') --end;
    return reply.left(end);
}

}  // namespace tesslane
