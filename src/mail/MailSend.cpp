#include "mail/MailSend.h"

#include <utility>

#include "mail/HandshakeLimit.h"
#include "mail/SendChecks.h"
#include "mail/SendMailWindows.h"
#include "mail/SmtpMessage.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpStages.h"
#include "platform/CertificateFile.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "settings/ServiceHost.h"
#include "settings/SettingsStore.h"

namespace tesslane {

namespace {

constexpr int kPieceSize = 50;

QString Text(const char* text) { return QString::fromLatin1(text); }

}  // namespace

TMailSend::TMailSend(TProgramState& state, IServiceHost& host, ISendMailWindows& windows,
                     TSockets& smtpSocket, QObject* parent)
    : QObject(parent),
      state_(state),
      host_(host),
      windows_(windows),
      socket_(smtpSocket),
      plainPort_(smtpSocket.Port()) {
    connect(&socket_, &TSockets::OnDataAvailable, this, &TMailSend::SMTPSocketDataAvailable);
    connect(&socket_, &TSockets::OnErrorOccurred, this, &TMailSend::SMTPSocketErrorOccurred);
    connect(&socket_, &TSockets::OnSessionClosed, this, &TMailSend::SMTPSocketSessionClosed);
    connect(&socket_, &TSockets::OnSecured, this, &TMailSend::SMTPSocketSecured);
    connect(&socket_, &TSockets::OnSessionConnected, this, &TMailSend::SMTPSocketSessionConnected);
}

bool TMailSend::Listening() const { return dialogue_.Listening(); }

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
    logIn_ = settings.SMTPAuth;
    // A login is never tried in the clear, whatever the store says.
    if (logIn_ && security_ == TSmtpSecurity::Plain) {
        host_.AppendLogLine(kSmtpLoginNeedsTlsText);
        host_.ShowMessage(Text(kSmtpLoginNeedsTlsText));
        host_.ShowMessage(
            QStringLiteral("Unable to send mail. Please check your setup and net connection."));
        return;
    }
    if (logIn_ && settings.SMTPPasswd.isEmpty() && !settings.UnreadableSMTPPasswd.isEmpty()) {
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
    state_.MailSendInProgress = true;
    dialogue_.Begin();
    partialReply_.clear();
    windows_.SetProgressText(QStringLiteral("Connecting to server..."));
    windows_.ShowProgressWindow();
    // The first stage's limit covers the connection attempt too: the greeting's, or from the
    // first byte the handshake's.
    AwaitReply();
    if (security_ == TSmtpSecurity::Implicit)
        socket_.SConnectSecure();
    else
        socket_.SConnect();
}

void TMailSend::EndMailSend(bool success) {
    // A send ends once: a second end would show a second box.
    if (!dialogue_.End()) return;
    partialReply_.clear();
    // Closing raises no event of its own, so this never re-enters the handlers.
    socket_.Disconnect();
    stage_ = 0;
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

void TMailSend::SMTPSocketDataAvailable(int socket) {
    if (!Listening()) return;
    socket_.SetCurrent(socket);
    const int stage = stage_;
    const bool secureStep = IsSecureSmtpStage(stage);
    // The added steps show what comes next once their reply is in.
    if (!secureStep) {
        windows_.SetProgressText(StageText(stage));
        windows_.SetProgressPosition(stage);
        if (!IsKnownSmtpStage(stage)) {
            host_.ShowMessage(
                QStringLiteral("Hmm... Unknown SMTP stage. Error occured probably..."));
            return;
        }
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

    if (secureStep) {
        SecureStep(reply);
        return;
    }
    if (IsSmtpRefusal(reply)) {
        dialogue_.StopListening();
        if (stage == 0) host_.AppendLogLine("SMTP Error on connect");
        host_.ShowMessage(StageRefusal(stage, reply));
        EndMailSend(false);
        return;
    }
    switch (stage) {
        case 0:
            if (security_ != TSmtpSecurity::Plain || logIn_) {
                SendCommand(EhloCommand(), kSmtpStageEhlo, {});
                return;
            }
            socket_.SetText(StageCommand(stage, {}, {}) + "\r\n");
            break;
        case 1:
            socket_.SetText(MailFromCommand() + "\r\n");
            break;
        case 4:
            socket_.SSend(socket, MessageText(messageLines_), kPieceSize, nullptr);
            socket_.SetText(kEndOfData);
            break;
        case kLastSmtpStage:
            // The answer to QUIT is not awaited.
            socket_.SetText(StageCommand(stage, {}, {}) + "\r\n");
            EndMailSend(true);
            return;
        default:
            socket_.SetText(StageCommand(stage, state_.Settings.EMailAddress, recipient_) + "\r\n");
            break;
    }
    ++stage_;
    AwaitReply();
}

void TMailSend::SecureStep(const QByteArray& reply) {
    const int stage = stage_;
    windows_.SetProgressPosition(StageBarPosition(stage));
    switch (stage) {
        case kSmtpStageEhlo:
        case kSmtpStageSecureEhlo:
            if (IsSmtpRefusal(reply)) {
                FailWith(Text(kEhloRefusedText) + QString::fromLocal8Bit(reply));
                return;
            }
            offered_ = ParseEhloReply(reply);
            if (stage == kSmtpStageEhlo && security_ == TSmtpSecurity::StartTls) {
                // Asked for even when not offered: the server's own answer then says why not.
                SendCommand(kStartTlsCommand, kSmtpStageStartTls,
                            QStringLiteral("Securing connection..."));
                return;
            }
            LogInOrSendMail();
            return;
        case kSmtpStageStartTls:
            if (!IsStartTlsGoAhead(reply)) {
                FailWith(Text(kSmtpStartTlsRefusedText) + ReplyLine(reply));
                return;
            }
            if (HasTextAfterReply(reply)) {
                FailWith(Text(kSmtpTlsFailedText) + Text(kClearTextAfterGoAhead));
                return;
            }
            stage_ = kSmtpStageHandshake;
            AwaitReply();
            socket_.StartTls();
            return;
        case kSmtpStageAuth:
        case kSmtpStageAuthUser:
            // LOGIN asks for the user name and the password in turn; only its last answer, or
            // PLAIN's only one, may accept the login.
            if (ChooseAuthMechanism(offered_) == TSmtpAuthMechanism::Login) {
                if (!IsAuthChallenge(reply)) {
                    FailWith(Text(kSmtpLoginRefusedText) + ReplyLine(reply));
                    return;
                }
                const bool userAsked = stage == kSmtpStageAuth;
                const TSettings& s = state_.Settings;
                SendCommand(AuthLoginLine(userAsked ? s.SMTPUser : s.SMTPPasswd),
                            userAsked ? kSmtpStageAuthUser : kSmtpStageAuthPassword,
                            QStringLiteral("Logging in..."));
                return;
            }
            [[fallthrough]];
        case kSmtpStageAuthPassword:
            if (!IsAuthAccepted(reply)) {
                FailWith(Text(kSmtpLoginRefusedText) + ReplyLine(reply));
                return;
            }
            SendCommand(MailFromCommand(), 2, StageText(1));
            return;
        default:
            // No reply is awaited during the handshake: the server spoke out of turn.
            FailWith(Text(kSmtpTlsFailedText) + QStringLiteral("unexpected data from the server"));
            return;
    }
}

void TMailSend::LogInOrSendMail() {
    if (!logIn_) {
        SendCommand(MailFromCommand(), 2, StageText(1));
        return;
    }
    const TSettings& s = state_.Settings;
    if (ChooseAuthMechanism(offered_) == TSmtpAuthMechanism::Login)
        SendCommand(kAuthLoginCommand, kSmtpStageAuth, QStringLiteral("Logging in..."));
    else
        SendCommand(AuthPlainCommand(s.SMTPUser, s.SMTPPasswd), kSmtpStageAuth,
                    QStringLiteral("Logging in..."));
}

QByteArray TMailSend::MailFromCommand() {
    // Text outside ASCII goes as it is only where the last answer to EHLO offered 8BITMIME
    // (RFC 6152), and MAIL FROM then says so; the plain dialogue's HELO learns of no extension.
    const QByteArray& sender = state_.Settings.EMailAddress;
    const bool eightBit =
        offered_.eightBitMime && NeedsMimeLabels(recipient_, subject_, fieldLines_);
    messageLines_ =
        ComposeMailMessage(recipient_, sender, subject_, fieldLines_,
                           eightBit ? TBodyEncoding::EightBit : TBodyEncoding::QuotedPrintable);
    QByteArray command = StageCommand(1, sender, recipient_);
    if (eightBit) command += " BODY=8BITMIME";
    return command;
}

void TMailSend::SendCommand(const QByteArray& command, int nextStage, const QString& progress) {
    if (!progress.isEmpty()) windows_.SetProgressText(progress);
    socket_.SetText(command + "\r\n");
    stage_ = nextStage;
    AwaitReply();
}

void TMailSend::FailWith(const QString& message) {
    dialogue_.StopListening();
    dialogue_.StopWaiting();
    host_.AppendLogLine(message.toLocal8Bit());
    host_.ShowMessage(message);
    EndMailSend(false);
}

void TMailSend::SMTPSocketSessionConnected(int socket) {
    // From the first byte the connection is announced once the handshake is done.
    if (!Listening() || stage_ != kSmtpStageHandshake || security_ != TSmtpSecurity::Implicit)
        return;
    dialogue_.StopWaiting();
    socket_.SetCurrent(socket);
    stage_ = 0;
    AwaitReply();
}

void TMailSend::SMTPSocketSecured(int socket) {
    if (!Listening() || stage_ != kSmtpStageHandshake) return;
    dialogue_.StopWaiting();
    socket_.SetCurrent(socket);
    windows_.SetProgressText(StageText(0));
    SendCommand(EhloCommand(), kSmtpStageSecureEhlo, {});
}

void TMailSend::SMTPSocketErrorOccurred(int socket, int error, const QByteArray& msg) {
    if (!Listening()) return;
    dialogue_.StopListening();
    dialogue_.StopWaiting();
    if (error == wsa::ConnectionReset) {
        socket_.SetCurrent(socket);
        host_.ShowMessage(QStringLiteral("Host reseted connection"));
        EndMailSend(false);
        return;
    }
    if (error == wsa::TlsFailed) {
        FailWith(Text(kSmtpTlsFailedText) + QString::fromLocal8Bit(msg));
        return;
    }
    host_.ShowMessage(QStringLiteral("SMTP Socket error: ") + QString::fromLocal8Bit(msg));
    host_.AppendLogLine("SMTP Error: \"" + msg + "\": " + QByteArray::number(error) +
                        " :\" on socket: " + QByteArray::number(socket));
    EndMailSend(false);
}

void TMailSend::SMTPSocketSessionClosed(int /*socket*/) {
    if (!Listening()) return;
    host_.AppendLogLine("SMTP server closed the connection during the send.");
    EndMailSend(false);
}

void TMailSend::ReplyTimedOut() {
    if (!Listening()) return;
    if (stage_ == kSmtpStageHandshake) {
        FailWith(Text(kSmtpTlsFailedText) +
                 QString::fromLatin1(HandshakeOverdueReason(dialogue_.ReplyLimitMs())));
        return;
    }
    // The reply came in time and waits only because the program was busy: it is read next.
    if (socket_.Current() >= 0 && socket_.HasInput(socket_.Current()) &&
        dialogue_.GraceForUnreadReply())
        return;
    host_.AppendLogLine("SMTP server gave no answer within " +
                        QByteArray::number(dialogue_.ReplyLimitMs() / 1000) +
                        " seconds; send ended.");
    EndMailSend(false);
}

}  // namespace tesslane
