#include "mail/SmtpStages.h"

#include <array>

#include "client/HandshakeLimit.h"
#include "mail/SaslMechanisms.h"

namespace tesslane {

namespace {

constexpr int kMinute = 60 * 1000;

// How a stage's reply is judged.
enum class TAccepts {
    Positive,   // anything but a reply beginning with 4 or 5
    GoAhead,    // 220
    Challenge,  // 334
    LoggedIn,   // 235
    LoginStep,  // 334 for LOGIN, which asks for the user name next; 235 for PLAIN
    Nothing,    // no reply is awaited
};

// What a refusal's box shows of the reply after its text.
enum class TShown { Nothing, WholeReply, ReplyLine };

struct TStage {
    TSmtpStage stage;
    int number;               // SMTPStage
    bool added;               // a step of TLS or a login; its refusal logs its box
    const char* text;         // plain stages: shown when the reply arrives
    const char* awaitedText;  // shown after an added step, as its command goes out
    int bar;
    int replyLimitMs;
    TAccepts accepts;
    const char* refusal;  // the box
    TShown refusalShows;
    const char* refusalLogLine;  // plain stages: logged before the box; empty for none
};

constexpr const char kLoggingIn[] = "Logging in...";

constexpr std::array<TStage, 15> kStages{{
    {.stage = TSmtpStage::Greeting,
     .number = 0,
     .added = false,
     .text = "Saying Hello to server",
     .awaitedText = "",
     .bar = 0,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = "SMTP Server reported error on connect.",
     .refusalShows = TShown::Nothing,
     .refusalLogLine = "SMTP Error on connect"},
    {.stage = TSmtpStage::HeloAnswer,
     .number = 1,
     .added = false,
     .text = "Starting mail send",
     .awaitedText = "",
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = "HELO didn't work:",
     .refusalShows = TShown::WholeReply,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::MailAnswer,
     .number = 2,
     .added = false,
     .text = "Sending recipient data",
     .awaitedText = "Starting mail send",
     .bar = 2,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = "MAIL not accepted",
     .refusalShows = TShown::Nothing,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::RcptAnswer,
     .number = 3,
     .added = false,
     .text = "Starting data transfer",
     .awaitedText = "",
     .bar = 3,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = "RCPT not accepted",
     .refusalShows = TShown::Nothing,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::DataAnswer,
     .number = 4,
     .added = false,
     .text = "Sending data",
     .awaitedText = "",
     .bar = 4,
     .replyLimitMs = 2 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = "DATA not accepted",
     .refusalShows = TShown::Nothing,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::EndOfDataAnswer,
     .number = 5,
     .added = false,
     .text = "Closing connection",
     .awaitedText = "",
     .bar = 5,
     .replyLimitMs = 10 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = "Something sucked...",
     .refusalShows = TShown::Nothing,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::EhloAnswer,
     .number = 11,
     .added = true,
     .text = "",
     .awaitedText = "",
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = kEhloRefusedText,
     .refusalShows = TShown::WholeReply,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::StartTlsAnswer,
     .number = 12,
     .added = true,
     .text = "",
     .awaitedText = "Securing connection...",
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::GoAhead,
     .refusal = kSmtpStartTlsRefusedText,
     .refusalShows = TShown::ReplyLine,
     .refusalLogLine = ""},
    // No reply is awaited during the handshake.
    {.stage = TSmtpStage::Handshake,
     .number = 13,
     .added = true,
     .text = "",
     .awaitedText = "",
     .bar = 1,
     .replyLimitMs = kHandshakeLimitMs,
     .accepts = TAccepts::Nothing,
     .refusal = "",
     .refusalShows = TShown::Nothing,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::SecureEhloAnswer,
     .number = 14,
     .added = true,
     .text = "",
     .awaitedText = "Saying Hello to server",
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Positive,
     .refusal = kEhloRefusedText,
     .refusalShows = TShown::WholeReply,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::AuthAnswer,
     .number = 15,
     .added = true,
     .text = "",
     .awaitedText = kLoggingIn,
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::LoginStep,
     .refusal = kSmtpLoginRefusedText,
     .refusalShows = TShown::ReplyLine,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::AuthUserAnswer,
     .number = 16,
     .added = true,
     .text = "",
     .awaitedText = kLoggingIn,
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Challenge,
     .refusal = kSmtpLoginRefusedText,
     .refusalShows = TShown::ReplyLine,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::AuthPasswordAnswer,
     .number = 17,
     .added = true,
     .text = "",
     .awaitedText = kLoggingIn,
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::LoggedIn,
     .refusal = kSmtpLoginRefusedText,
     .refusalShows = TShown::ReplyLine,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::AuthErrorAnswer,
     .number = 18,
     .added = true,
     .text = "",
     .awaitedText = kLoggingIn,
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::LoggedIn,
     .refusal = kSmtpLoginRefusedText,
     .refusalShows = TShown::ReplyLine,
     .refusalLogLine = ""},
    {.stage = TSmtpStage::AuthReadyAnswer,
     .number = 19,
     .added = true,
     .text = "",
     .awaitedText = kLoggingIn,
     .bar = 1,
     .replyLimitMs = 5 * kMinute,
     .accepts = TAccepts::Challenge,
     .refusal = kSmtpLoginRefusedText,
     .refusalShows = TShown::ReplyLine,
     .refusalLogLine = ""},
}};

// Each row sits at its stage's place in TSmtpStage.
constexpr bool InStageOrder() {
    for (std::size_t i = 0; i < kStages.size(); ++i)
        if (static_cast<std::size_t>(kStages[i].stage) != i) return false;
    return true;
}
static_assert(InStageOrder());

const TStage& Of(TSmtpStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

QString Text(const char* text) { return QString::fromLatin1(text); }

}  // namespace

int SmtpStageNumber(TSmtpStage stage) { return Of(stage).number; }

bool IsSecureSmtpStage(TSmtpStage stage) { return Of(stage).added; }

TSmtpStage SmtpFirstStage(TSmtpSecurity security) {
    return security == TSmtpSecurity::Implicit ? TSmtpStage::Handshake : TSmtpStage::Greeting;
}

TSmtpStage SmtpStageAfter(TSmtpStage stage, TSmtpSecurity security, bool logIn,
                          TSmtpAuthMechanism mechanism) {
    // A login or a secured connection begins with EHLO; the plain dialogue learns of nothing.
    const TSmtpStage afterHello = logIn ? TSmtpStage::AuthAnswer : TSmtpStage::MailAnswer;
    switch (stage) {
        case TSmtpStage::Greeting:
            return security != TSmtpSecurity::Plain || logIn ? TSmtpStage::EhloAnswer
                                                             : TSmtpStage::HeloAnswer;
        case TSmtpStage::HeloAnswer:
            return TSmtpStage::MailAnswer;
        case TSmtpStage::MailAnswer:
            return TSmtpStage::RcptAnswer;
        case TSmtpStage::RcptAnswer:
            return TSmtpStage::DataAnswer;
        case TSmtpStage::DataAnswer:
        case TSmtpStage::EndOfDataAnswer:
            return TSmtpStage::EndOfDataAnswer;
        case TSmtpStage::EhloAnswer:
            return security == TSmtpSecurity::StartTls ? TSmtpStage::StartTlsAnswer : afterHello;
        case TSmtpStage::StartTlsAnswer:
            return TSmtpStage::Handshake;
        case TSmtpStage::Handshake:
            return security == TSmtpSecurity::Implicit ? TSmtpStage::Greeting
                                                       : TSmtpStage::SecureEhloAnswer;
        case TSmtpStage::SecureEhloAnswer:
            return afterHello;
        case TSmtpStage::AuthAnswer:
            return mechanism == TSmtpAuthMechanism::Login ? TSmtpStage::AuthUserAnswer
                                                          : TSmtpStage::MailAnswer;
        case TSmtpStage::AuthUserAnswer:
            return TSmtpStage::AuthPasswordAnswer;
        case TSmtpStage::AuthReadyAnswer:
            return TSmtpStage::AuthAnswer;
        case TSmtpStage::AuthPasswordAnswer:
        case TSmtpStage::AuthErrorAnswer:
            return TSmtpStage::MailAnswer;
    }
    return TSmtpStage::EndOfDataAnswer;
}

QByteArray StageCommand(TSmtpStage awaited, const TSmtpWords& words) {
    switch (awaited) {
        case TSmtpStage::HeloAnswer:
            return QByteArray("HELO ") + kHeloDomain;
        case TSmtpStage::MailAnswer:
            // Text outside ASCII goes as it is only where the answer to EHLO offered 8BITMIME
            // (RFC 6152), and MAIL FROM then says so.
            return "MAIL FROM:<" + words.sender + ">" + (words.eightBit ? " BODY=8BITMIME" : "");
        case TSmtpStage::RcptAnswer:
            return "RCPT TO:<" + words.recipient + ">";
        case TSmtpStage::DataAnswer:
            return "DATA";
        case TSmtpStage::EhloAnswer:
        case TSmtpStage::SecureEhloAnswer:
            return EhloCommand();
        case TSmtpStage::StartTlsAnswer:
            return kStartTlsCommand;
        case TSmtpStage::AuthAnswer:
            switch (words.mechanism) {
                case TSmtpAuthMechanism::Login:
                    return kAuthLoginCommand;
                case TSmtpAuthMechanism::Plain:
                    return AuthPlainCommand(words.user, words.password);
                case TSmtpAuthMechanism::OAuthBearer:
                case TSmtpAuthMechanism::XOAuth2:
                    break;
            }
            return AuthBearerCommand(*BearerMechanismOf(words.mechanism), words.user, words.host,
                                     words.port, words.password);
        case TSmtpStage::AuthUserAnswer:
            return AuthLoginLine(words.user);
        case TSmtpStage::AuthPasswordAnswer:
            return AuthLoginLine(words.password);
        case TSmtpStage::Greeting:
        case TSmtpStage::Handshake:
        case TSmtpStage::EndOfDataAnswer:
        case TSmtpStage::AuthErrorAnswer:
        case TSmtpStage::AuthReadyAnswer:
            break;
    }
    return {};
}

QString StageText(TSmtpStage stage) { return Text(Of(stage).text); }

QString StageAwaitedText(TSmtpStage awaited) { return Text(Of(awaited).awaitedText); }

int StageBarPosition(TSmtpStage stage) { return Of(stage).bar; }

int StageReplyLimitMs(TSmtpStage stage) { return Of(stage).replyLimitMs; }

bool IsStageRefusal(TSmtpStage stage, const QByteArray& reply, TSmtpAuthMechanism mechanism) {
    switch (Of(stage).accepts) {
        case TAccepts::Positive:
            return IsSmtpRefusal(reply);
        case TAccepts::GoAhead:
            return !IsStartTlsGoAhead(reply);
        case TAccepts::Challenge:
            return !IsAuthChallenge(reply);
        case TAccepts::LoggedIn:
            return !IsAuthAccepted(reply);
        case TAccepts::LoginStep:
            return mechanism == TSmtpAuthMechanism::Login ? !IsAuthChallenge(reply)
                                                          : !IsAuthAccepted(reply);
        case TAccepts::Nothing:
            break;
    }
    return true;
}

QString StageRefusal(TSmtpStage stage, const QByteArray& reply) {
    const TStage& s = Of(stage);
    switch (s.refusalShows) {
        case TShown::Nothing:
            break;
        case TShown::WholeReply:
            return Text(s.refusal) + QString::fromLocal8Bit(reply);
        case TShown::ReplyLine:
            return Text(s.refusal) + ReplyLine(reply);
    }
    return Text(s.refusal);
}

QByteArray StageRefusalLogLine(TSmtpStage stage, const QByteArray& reply) {
    const TStage& s = Of(stage);
    if (s.added) return StageRefusal(stage, reply).toLocal8Bit();
    return s.refusalLogLine;
}

bool IsBearerErrorReply(TSmtpStage stage, const QByteArray& reply, TSmtpAuthMechanism mechanism) {
    return stage == TSmtpStage::AuthAnswer && BearerMechanismOf(mechanism).has_value() &&
           IsAuthChallenge(reply) && IsBearerErrorChallenge(reply.mid(3));
}

bool IsSmtpRefusal(const QByteArray& reply) {
    return reply.startsWith('4') || reply.startsWith('5');
}

}  // namespace tesslane
