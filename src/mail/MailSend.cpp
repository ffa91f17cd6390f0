#include "mail/MailSend.h"

#include <utility>

#include "client/DialogueEnd.h"
#include "mail/SendChecks.h"
#include "mail/SendMailWindows.h"
#include "mail/SmtpMessage.h"
#include "mail/SmtpReply.h"
#include "platform/CertificateFile.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "settings/ServiceHost.h"
#include "settings/SettingsStore.h"

namespace tesslane {

namespace {

constexpr int kPieceSize = 50;

constexpr TClientVoice kSmtpVoice{.server = "SMTP", .task = "send"};

QString Text(const char* text) { return QString::fromLatin1(text); }

}  // namespace

TMailSend::TMailSend(TProgramState& state, IServiceHost& host, ISendMailWindows& windows,
                     TSockets& smtpSocket, TReplyLimits limits, QObject* parent)
    : QObject(parent),
      state_(state),
      host_(host),
      windows_(windows),
      socket_(smtpSocket),
      plainPort_(smtpSocket.Port()),
      dialogue_(smtpSocket, kSmtpVoice,
                {.dataAvailable = [this](int socket) { SMTPSocketDataAvailable(socket); },
                 .secured = [this](int socket) { ConnectionSecured(socket); },
                 .ended = [this](const TDialogueEnd& end) { DialogueEnded(end); }},
                limits),
      limits_(limits) {
    connect(&passwordCommand_, &TPasswordCommand::Succeeded, this,
            [this](const QByteArray& secret) {
                password_ = secret;
                Connect();
            });
    connect(&passwordCommand_, &TPasswordCommand::Failed, this,
            [this](const QString& reason) { FailWith(reason); });
}

// The limit is looked up from stage_, so the stage must be set to that of the awaited reply before
// this is called.
void TMailSend::AwaitReply() { dialogue_.AwaitReply(StageReplyLimitMs(stage_)); }

void TMailSend::StartMailSend(const QByteArray& recipient, const QByteArray& subject,
                              const QList<QByteArray>& lines) {
    const QString refusal = LineBreakRefusal(recipient, subject, state_.Settings.EMailAddress);
    if (!refusal.isEmpty()) {
        host_.ShowMessage(refusal);
        return;
    }
    const TSettings& settings = state_.Settings;
    security_ = SmtpSecurityOf(settings.SMTPSecurity);
    auth_ = SmtpAuthOf(settings.SMTPAuth);
    logIn_ = auth_ != TSmtpAuth::None;
    // A login is never tried in the clear, whatever the store says.
    if (logIn_ && security_ == TSmtpSecurity::Plain) {
        const char* text =
            auth_ == TSmtpAuth::Bearer ? kSmtpBearerNeedsTlsText : kSmtpLoginNeedsTlsText;
        host_.AppendLogLine(text);
        host_.ShowMessage(Text(text));
        host_.ShowMessage(
            QStringLiteral("Unable to send mail. Please check your setup and net connection."));
        return;
    }
    const bool fromCommand = logIn_ && !settings.SMTPPasswdCommand.isEmpty();
    if (logIn_ && !fromCommand && settings.SMTPPasswd.isEmpty() &&
        !settings.UnreadableSMTPPasswd.isEmpty()) {
        host_.ShowMessage(Text(kUnreadableSmtpPasswordText));
        return;
    }
    // The trusted certificates are read before the server hears anything.
    if (security_ != TSmtpSecurity::Plain) {
        const QByteArray unusable = TrustedCertificatesFailure(settings.TLSCAFile);
        if (!unusable.isEmpty()) {
            const QString message = Text(kSmtpTlsFailedText) + QString::fromLocal8Bit(unusable);
            host_.AppendLogLine(message.toLocal8Bit());
            host_.ShowMessage(message);
            host_.ShowMessage(
                QStringLiteral("Unable to send mail. Please check your setup and net connection."));
            return;
        }
    }
    recipient_ = recipient;
    subject_ = subject;
    fieldLines_ = lines;
    messageLines_.clear();
    windows_.SetSendControlsEnabled(false);
    socket_.SetIPAddr(QString::fromLocal8Bit(settings.SMTPServer));
    socket_.SetPort(SmtpPortFor(security_, settings.SMTPPort, plainPort_));
    socket_.SetCAFile(QString::fromLocal8Bit(settings.TLSCAFile));
    stage_ = SmtpFirstStage(security_);
    offered_ = {};
    eightBit_ = false;
    state_.MailSendInProgress = true;
    dialogue_.Begin();
    partialReply_.clear();
    windows_.SetProgressText(QStringLiteral("Connecting to server..."));
    windows_.ShowProgressWindow();
    if (!fromCommand) {
        password_ = settings.SMTPPasswd;
        Connect();
        return;
    }
    passwordCommand_.Start(
        settings.SMTPPasswdCommand,
        std::chrono::milliseconds(limits_.Of(static_cast<int>(TPasswordCommand::kLimit.count()))));
}

void TMailSend::Connect() {
    // The first stage's limit covers the connection attempt too: the greeting's, or from the
    // first byte the handshake's.
    if (security_ == TSmtpSecurity::Implicit)
        dialogue_.ConnectSecure(StageReplyLimitMs(stage_));
    else
        dialogue_.Connect(StageReplyLimitMs(stage_));
}

void TMailSend::EndMailSend(bool success) {
    // A send ends once: a second end would show a second box.
    if (!dialogue_.End()) return;
    passwordCommand_.Cancel();
    password_.clear();
    authResponse_.clear();
    partialReply_.clear();
    stage_ = TSmtpStage::Greeting;
    state_.MailSendInProgress = false;
    windows_.SetProgressText(QStringLiteral("Done"));
    windows_.SetProgressPosition(0);
    windows_.CloseProgressWindow();
    windows_.SetSendControlsEnabled(true);
    if (success) {
        host_.ShowMessage(QStringLiteral("E-Mail message sent succesfully !"));
        windows_.CloseSendMailWindow();
    } else {
        host_.ShowMessage(
            QStringLiteral("Unable to send mail. Please check your setup and net connection."));
    }
}

void TMailSend::SMTPSocketDataAvailable(int /*socket*/) {
    const TSmtpStage stage = stage_;
    const bool added = IsSecureSmtpStage(stage);
    // The added steps show what comes next once their reply is in.
    if (!added) {
        windows_.SetProgressText(StageText(stage));
        windows_.SetProgressPosition(StageBarPosition(stage));
    }
    const QByteArray piece = socket_.GetText();
    // Nothing to read is no reply; the stages stay in step with the server's answers.
    if (piece.isEmpty()) return;
    // A reply may come in several pieces; the next stage waits for its last line, within the
    // stage's limit.
    partialReply_ += piece;
    if (!IsCompleteSmtpReply(partialReply_)) return;
    const QByteArray reply = std::exchange(partialReply_, QByteArray());
    dialogue_.StopWaiting();
    host_.AppendLogLine(reply);
    if (added) windows_.SetProgressPosition(StageBarPosition(stage));
    if (stage == TSmtpStage::Handshake) {
        // No reply is awaited during the handshake: the server spoke out of turn.
        dialogue_.FailSecure(kSpokeDuringHandshake);
        return;
    }
    if (IsBearerErrorReply(stage, reply, Mechanism())) {
        AnswerBearerError();
        return;
    }
    if (IsStageRefusal(stage, reply, Mechanism())) {
        Refused(stage, reply);
        return;
    }
    Accepted(stage, reply);
}

void TMailSend::Accepted(TSmtpStage stage, const QByteArray& reply) {
    switch (stage) {
        case TSmtpStage::EhloAnswer:
        case TSmtpStage::SecureEhloAnswer:
            offered_ = ParseEhloReply(reply);
            break;
        case TSmtpStage::StartTlsAnswer:
            if (HasTextAfterReply(reply)) {
                dialogue_.FailSecure(kClearTextAfterGoAhead);
                return;
            }
            stage_ = TSmtpStage::Handshake;
            dialogue_.StartTls(StageReplyLimitMs(stage_));
            return;
        case TSmtpStage::DataAnswer:
            socket_.SSend(socket_.Current(), MessageText(messageLines_), kPieceSize, nullptr);
            socket_.SetText(kEndOfData);
            stage_ = TSmtpStage::EndOfDataAnswer;
            AwaitReply();
            return;
        case TSmtpStage::AuthReadyAnswer:
            // The secret goes into this line only.
            socket_.SetText(authResponse_ + "\r\n");
            authResponse_.clear();
            stage_ = TSmtpStage::AuthAnswer;
            AwaitReply();
            return;
        case TSmtpStage::EndOfDataAnswer:
            // The answer to QUIT is not awaited.
            socket_.SetText(QByteArray(kQuitCommand) + "\r\n");
            EndMailSend(true);
            return;
        default:
            break;
    }
    GoOn(stage, SmtpStageAfter(stage, security_, logIn_, Mechanism()));
}

void TMailSend::AnswerBearerError() {
    const std::optional<TBearerMechanism> bearer = BearerMechanismOf(Mechanism());
    socket_.SetText(BearerErrorAnswer(*bearer) + "\r\n");
    stage_ = TSmtpStage::AuthErrorAnswer;
    AwaitReply();
}

void TMailSend::GoOn(TSmtpStage from, TSmtpStage next) {
    if (IsSecureSmtpStage(from)) {
        const QString text = StageAwaitedText(next);
        if (!text.isEmpty()) windows_.SetProgressText(text);
    }
    if (next == TSmtpStage::MailAnswer) ComposeMessage();
    const TSettings& s = state_.Settings;
    const QByteArray command = StageCommand(next, {.sender = s.EMailAddress,
                                                   .recipient = recipient_,
                                                   .user = s.SMTPUser,
                                                   .password = password_,
                                                   .host = s.SMTPServer,
                                                   .port = socket_.Port().toInt(),
                                                   .mechanism = Mechanism(),
                                                   .eightBit = eightBit_});
    stage_ = next;
    // An initial response too long for the command's line follows the server's 334.
    const std::optional<TAuthSteps> steps =
        next == TSmtpStage::AuthAnswer ? TwoStepAuth(command, kSmtpCommandLineLimit) : std::nullopt;
    if (steps) {
        socket_.SetText(steps->command + "\r\n");
        authResponse_ = steps->response;
        stage_ = TSmtpStage::AuthReadyAnswer;
    } else if (!command.isEmpty()) {
        socket_.SetText(command + "\r\n");
    }
    AwaitReply();
}

void TMailSend::ComposeMessage() {
    // Text outside ASCII goes as it is only where the last answer to EHLO offered 8BITMIME
    // (RFC 6152); the plain dialogue's HELO learns of no extension.
    eightBit_ = offered_.eightBitMime && NeedsMimeLabels(recipient_, subject_, fieldLines_);
    messageLines_ =
        ComposeMailMessage(recipient_, state_.Settings.EMailAddress, subject_, fieldLines_,
                           eightBit_ ? TBodyEncoding::EightBit : TBodyEncoding::QuotedPrintable);
}

void TMailSend::Refused(TSmtpStage stage, const QByteArray& reply) {
    dialogue_.StopListening();
    const QByteArray line = StageRefusalLogLine(stage, reply);
    if (!line.isEmpty()) host_.AppendLogLine(line);
    host_.ShowMessage(StageRefusal(stage, reply));
    EndMailSend(false);
}

void TMailSend::FailWith(const QString& message) {
    host_.AppendLogLine(message.toLocal8Bit());
    host_.ShowMessage(message);
    EndMailSend(false);
}

void TMailSend::ConnectionSecured(int /*socket*/) {
    GoOn(TSmtpStage::Handshake,
         SmtpStageAfter(TSmtpStage::Handshake, security_, logIn_, Mechanism()));
}

void TMailSend::DialogueEnded(const TDialogueEnd& end) {
    switch (end.kind) {
        case TDialogueEnd::TKind::Reset:
            host_.ShowMessage(QStringLiteral("Host reseted connection"));
            break;
        case TDialogueEnd::TKind::SecureFailed:
            FailWith(Text(kSmtpTlsFailedText) + QString::fromLocal8Bit(end.reason));
            return;
        case TDialogueEnd::TKind::SocketError:
        case TDialogueEnd::TKind::Closed:
        case TDialogueEnd::TKind::ReplyOverdue:
            if (!end.box.isEmpty()) host_.ShowMessage(end.box);
            host_.AppendLogLine(end.logLine);
            break;
    }
    EndMailSend(false);
}

}  // namespace tesslane
