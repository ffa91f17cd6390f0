#include "mail/MailCheck.h"

#include <QLocale>

#include "client/DialogueEnd.h"
#include "mail/MailCheckHost.h"
#include "mail/PopReply.h"
#include "platform/CertificateFile.h"
#include "platform/DateTimeText.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

namespace tesslane {

namespace {

QString Text(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

QString Idle() { return QStringLiteral("Idle"); }

// Every error the socket reports is told, whether a check runs or not.
constexpr char kBearerNeedsTlsText[] = "An OAuth2 login needs a secure connection.";
// CAPA lists a few lines; more than this is no capability list.
constexpr qsizetype kMaxCapaReply = 64 * 1024;

constexpr TClientVoice kPopVoice{.server = "POP", .task = "check", .errorsToldWhenIdle = true};

}  // namespace

TMailCheck::TMailCheck(TProgramState& state, IMailCheckHost& host, TSockets& pop3Socket,
                       TReplyLimits limits, QObject* parent)
    : QObject(parent),
      state_(state),
      host_(host),
      socket_(pop3Socket),
      dialogue_(pop3Socket, kPopVoice,
                {.dataAvailable = [this](int socket) { POP3SocketDataAvailable(socket); },
                 .secured = [this](int socket) { ConnectionSecured(socket); },
                 .ended = [this](const TDialogueEnd& end) { DialogueEnded(end); }},
                limits),
      limits_(limits) {
    connect(&passwordCommand_, &TPasswordCommand::Succeeded, this,
            [this](const QByteArray& secret) {
                password_ = secret;
                Connect();
            });
    connect(&passwordCommand_, &TPasswordCommand::Failed, this, &TMailCheck::PasswordCommandFailed);
}

bool TMailCheck::RefusesMoreThanTheReply() const {
    return security_ == TPopSecurity::Upgrade &&
           (stage_ == TPopStage::Greeting || stage_ == TPopStage::StlsAnswer);
}

void TMailCheck::AwaitReply() { dialogue_.AwaitReply(PopStageReplyLimitMs(stage_)); }

void TMailCheck::StartMailCheck(bool lockMenuItems) {
    // Set before connecting: a failure found at once ends the check through the error event.
    state_.MailCheckInProgress = true;
    dialogue_.Begin();
    stage_ = TPopStage::Greeting;
    reply_.Clear();
    if (lockMenuItems) host_.SetCheckItemsEnabled(false);
    const TSettings& s = state_.Settings;
    if (s.POPServer.isEmpty()) {
        host_.AppendLogLine("POP check not started: no POP server is set.");
        EndMailCheck(Idle());
        return;
    }
    security_ = PopSecurityOf(s.POPSecurity);
    auth_ = PopAuthOf(s.POPAuth);
    bearer_ = TBearerMechanism::OAuthBearer;
    capa_.clear();
    // A token never goes in the clear, whatever the store says.
    if (auth_ == TPopAuth::Bearer && security_ == TPopSecurity::Plain) {
        host_.AppendLogLine(kBearerNeedsTlsText);
        host_.ShowMessage(QString::fromLatin1(kBearerNeedsTlsText));
        EndMailCheck(Idle());
        return;
    }
    // The trusted certificates are read before the server hears anything.
    if (security_ != TPopSecurity::Plain) {
        const QByteArray unusable = TrustedCertificatesFailure(s.TLSCAFile);
        if (!unusable.isEmpty()) {
            SecureFailed(unusable);
            return;
        }
    }
    if (socket_.Port() != chosenPort_) configuredPort_ = socket_.Port();
    chosenPort_ = PopPortFor(security_, s.POPPort, configuredPort_);
    socket_.SetPort(chosenPort_);
    socket_.SetCAFile(Text(s.TLSCAFile));
    socket_.SetIPAddr(Text(s.POPServer));
    if (s.POPPasswdCommand.isEmpty()) {
        password_ = s.POPPasswd;
        Connect();
        return;
    }
    passwordCommand_.Start(
        s.POPPasswdCommand,
        std::chrono::milliseconds(limits_.Of(static_cast<int>(TPasswordCommand::kLimit.count()))));
}

void TMailCheck::Connect() {
    // The first stage's limit covers the connection too: the greeting's, or from the first byte
    // the handshake's.
    stage_ = PopFirstStage(security_);
    if (security_ == TPopSecurity::Implicit) {
        dialogue_.ConnectSecure(PopStageReplyLimitMs(stage_));
    } else {
        dialogue_.Connect(PopStageReplyLimitMs(stage_));
    }
}

void TMailCheck::EndMailCheck(const QString& status) {
    if (!dialogue_.End()) return;
    passwordCommand_.Cancel();
    password_.clear();
    authResponse_.clear();
    stage_ = TPopStage::Greeting;
    reply_.Clear();
    state_.MailCheckInProgress = false;
    host_.SetCheckStatus(status, IMailCheckHost::kIdlePicture);
    host_.SetCheckItemsEnabled(true);
}

void TMailCheck::GoOn(TPopStage stage) {
    stage_ = stage;
    if (stage_ == TPopStage::AuthAnswer) {
        SendAuth();
        return;
    }
    const QByteArray command = PopCommandFor(stage_, state_.Settings.POPUser, password_);
    if (!command.isEmpty()) socket_.SetText(command + "\r\n");
    AwaitReply();
}

void TMailCheck::SendAuth() {
    const QByteArray command = AuthCommand();
    if (const std::optional<TAuthSteps> steps = TwoStepAuth(command, kPopCommandLineLimit)) {
        socket_.SetText(steps->command + "\r\n");
        authResponse_ = steps->response;
        stage_ = TPopStage::AuthReadyAnswer;
    } else {
        socket_.SetText(command + "\r\n");
    }
    AwaitReply();
}

void TMailCheck::POP3SocketDataAvailable(int /*socket*/) {
    // The TLS layer has what comes during the handshake.
    if (stage_ == TPopStage::Handshake) return;
    host_.SetCheckStatus(PopStageText(stage_), PopStagePicture(stage_));
    const QByteArray piece = socket_.GetText();
    if (piece.isEmpty()) return;
    // A reply may come in several pieces; the next command waits for its line end, within the
    // stage's limit.
    switch (reply_.Add(piece)) {
        case TPopReplyReader::TState::Incomplete:
            return;
        case TPopReplyReader::TState::TooLong:
            // Told as the connection failing: no stage's refusal fits a server that never ends
            // its line.
            dialogue_.Fail(wsa::MessageTooLong);
            return;
        case TPopReplyReader::TState::Complete:
            break;
    }
    const QByteArray reply = reply_.Take();
    // A server says nothing before it is asked; bytes after its reply would be read as clear
    // text once the connection is secure.
    if (RefusesMoreThanTheReply() && reply.indexOf('\n') + 1 < reply.size()) {
        dialogue_.FailSecure("the server sent more than its reply before TLS");
        return;
    }
    if (stage_ == TPopStage::CapaAnswer && !CapaComplete(reply)) return;
    dialogue_.StopWaiting();
    // A refused token's error challenge is answered so the server ends with its failure reply.
    if (stage_ == TPopStage::AuthAnswer && auth_ == TPopAuth::Bearer && reply.startsWith("+ ") &&
        IsBearerErrorChallenge(reply.mid(2))) {
        socket_.SetText(BearerErrorAnswer(bearer_) + "\r\n");
        stage_ = TPopStage::AuthErrorAnswer;
        AwaitReply();
        return;
    }
    if (IsPopRefusal(stage_, reply)) {
        Refused(reply);
        return;
    }
    switch (stage_) {
        case TPopStage::StatAnswer:
            StatAccepted(reply);
            return;
        case TPopStage::StlsAnswer:
            // USER waits for the secured connection; the handshake has the stage's limit.
            stage_ = TPopStage::Handshake;
            dialogue_.StartTls(PopStageReplyLimitMs(stage_));
            return;
        case TPopStage::CapaAnswer:
            bearer_ = ChooseBearerMechanism(SaslMechanismsInCapa(capa_))
                          .value_or(TBearerMechanism::OAuthBearer);
            capa_.clear();
            GoOn(PopStageAfter(stage_, security_, auth_));
            return;
        case TPopStage::AuthReadyAnswer:
            // The secret goes into this line only.
            socket_.SetText(authResponse_ + "\r\n");
            authResponse_.clear();
            stage_ = PopStageAfter(stage_, security_, auth_);
            AwaitReply();
            return;
        default:
            GoOn(PopStageAfter(stage_, security_, auth_));
            return;
    }
}

bool TMailCheck::CapaComplete(const QByteArray& reply) {
    // A refusal is one line; a list ends with a line holding only a dot.
    if (capa_.isEmpty() && IsPopError(reply)) return true;
    capa_ += reply;
    if (capa_.size() > kMaxCapaReply) {
        dialogue_.Fail(wsa::MessageTooLong);
        return false;
    }
    return capa_.endsWith("\n.\r\n") || capa_.endsWith("\n.\n");
}

QByteArray TMailCheck::AuthCommand() const {
    const TSettings& s = state_.Settings;
    // The secret goes into this command only: never into a log line or a box.
    if (auth_ == TPopAuth::Plain) return "AUTH PLAIN " + SaslPlainResponse(s.POPUser, password_);
    return "AUTH " + SaslMechanismName(bearer_) + " " +
           BearerResponse(bearer_, s.POPUser, s.POPServer, chosenPort_.toInt(), password_);
}

void TMailCheck::ConnectionSecured(int /*socket*/) {
    GoOn(PopStageAfter(stage_, security_, auth_));
}

void TMailCheck::Refused(const QByteArray& reply) {
    const TPopStage stage = stage_;
    const QString box = PopStageRefusal(stage, reply);
    dialogue_.StopListening();
    if (PopRefusalShownBeforeEnd(stage)) {
        const QByteArray line = PopRefusalLogLine(stage, reply);
        if (!line.isEmpty()) host_.AppendLogLine(line);
        host_.ShowMessage(box);
        EndMailCheck(Idle());
    } else {
        EndMailCheck(Idle());
        host_.ShowMessage(box);
    }
    if (PopRefusalStopsInterval(stage)) host_.StopIntervalChecking();
}

void TMailCheck::PasswordCommandFailed(const QString& reason) {
    dialogue_.StopListening();
    EndMailCheck(Idle());
    host_.ShowMessage(reason);
    host_.StopIntervalChecking();
}

void TMailCheck::SecureFailed(const QByteArray& reason) {
    const QByteArray text = PopSecureFailure(reason);
    host_.ShowMessage(Text(text));
    host_.AppendLogLine(text);
    EndMailCheck(Idle());
}

void TMailCheck::StatAccepted(const QByteArray& reply) {
    const TStatCounts counts = ParseStatReply(reply);
    QString status;
    if (IsNewMail(counts, {state_.LastMessageCount, state_.LastMailboxSize})) {
        // The sound, the dialog (during which the check stays open) and the icon.
        dialogue_.Hold();
        host_.NotifyNewMail(counts.count);
        dialogue_.Resume();
        status = QStringLiteral("You have new mail ! (%1)").arg(counts.count);
    } else {
        status = QStringLiteral("No new mail (%1)").arg(counts.count);
        host_.HideNewMailIcon();
    }
    state_.LastMessageCount = counts.count;
    state_.LastMailboxSize = counts.size;
    state_.Settings.MLChecked = DefaultDateTimeText(host_.Now(), QLocale());
    // The answer to QUIT is not awaited; a server that has left already is not told.
    if (!dialogue_.ConnectionGone()) socket_.SetText("QUIT\r\n");
    EndMailCheck(status);
}

void TMailCheck::DialogueEnded(const TDialogueEnd& end) {
    switch (end.kind) {
        case TDialogueEnd::TKind::Reset:
            break;
        case TDialogueEnd::TKind::SecureFailed:
            SecureFailed(end.reason);
            return;
        case TDialogueEnd::TKind::SocketError:
        case TDialogueEnd::TKind::Closed:
        case TDialogueEnd::TKind::ReplyOverdue:
            if (!end.box.isEmpty()) host_.ShowMessage(end.box);
            host_.AppendLogLine(end.logLine);
            break;
    }
    EndMailCheck(Idle());
}

}  // namespace tesslane
