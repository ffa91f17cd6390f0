#include "mail/MailSend.h"

#include <utility>

#include "mail/SendChecks.h"
#include "mail/SendMailWindows.h"
#include "mail/SmtpMessage.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpStages.h"
#include "platform/Sockets.h"
#include "services/ServiceHost.h"
#include "settings/ProgramState.h"

namespace tesslane {

namespace {

constexpr int kConnectionReset = 10054;
constexpr int kPieceSize = 50;

}  // namespace

TMailSend::TMailSend(TProgramState& state, IServiceHost& host, ISendMailWindows& windows,
                     TSockets& smtpSocket, QObject* parent)
    : QObject(parent), state_(state), host_(host), windows_(windows), socket_(smtpSocket) {
    replyTimer_.setSingleShot(true);
    connect(&replyTimer_, &QTimer::timeout, this, &TMailSend::ReplyTimedOut);
    connect(&socket_, &TSockets::OnDataAvailable, this, &TMailSend::SMTPSocketDataAvailable);
    connect(&socket_, &TSockets::OnErrorOccurred, this, &TMailSend::SMTPSocketErrorOccurred);
    connect(&socket_, &TSockets::OnSessionClosed, this, &TMailSend::SMTPSocketSessionClosed);
}

bool TMailSend::Listening() const { return state_.MailSendInProgress && !ending_; }

void TMailSend::AwaitReply() {
    replyTimer_.start(replyTimeoutOverrideMs_ > 0 ? replyTimeoutOverrideMs_
                                                  : StageReplyLimitMs(state_.SMTPStage));
}

void TMailSend::StartMailSend(const QByteArray& recipient, const QByteArray& subject,
                              const QList<QByteArray>& lines) {
    const QString refusal = LineBreakRefusal(recipient, subject, state_.Settings.EMailAddress);
    if (!refusal.isEmpty()) {
        host_.ShowMessage(refusal);
        return;
    }
    recipient_ = recipient;
    subject_ = subject;
    messageLines_ = ComposeMessageLines(recipient_, state_.Settings.EMailAddress, subject_, lines);
    windows_.SetSendControlsEnabled(false);
    socket_.SetIPAddr(QString::fromLocal8Bit(state_.Settings.SMTPServer));
    state_.SMTPStage = 0;
    state_.MailSendInProgress = true;
    ending_ = false;
    partialReply_.clear();
    windows_.SetProgressText(QStringLiteral("Connecting to server..."));
    windows_.ShowProgressWindow();
    // The greeting's limit covers the connection attempt too.
    AwaitReply();
    socket_.SConnect();
}

void TMailSend::EndMailSend(bool success) {
    ending_ = true;
    partialReply_.clear();
    replyTimer_.stop();
    // Closing raises no event of its own, so this never re-enters the handlers.
    socket_.Disconnect();
    state_.SMTPStage = 0;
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
    const int stage = state_.SMTPStage;
    windows_.SetProgressText(StageText(stage));
    windows_.SetProgressPosition(stage);
    if (!IsKnownSmtpStage(stage)) {
        host_.ShowMessage(QStringLiteral("Hmm... Unknown SMTP stage. Error occured probably..."));
        return;
    }
    const QByteArray piece = socket_.GetText();
    // Nothing to read is no reply; the stages stay in step with the server's answers.
    if (piece.isEmpty()) return;
    // A reply may come in several pieces; the next stage waits for its last line, within the
    // stage's limit.
    partialReply_ += piece;
    if (!IsCompleteSmtpReply(partialReply_)) return;
    const QByteArray reply = std::exchange(partialReply_, QByteArray());
    replyTimer_.stop();
    host_.AppendLogLine(reply);

    if (IsSmtpRefusal(reply)) {
        ending_ = true;
        if (stage == 0) host_.AppendLogLine("SMTP Error on connect");
        host_.ShowMessage(StageRefusal(stage, reply));
        EndMailSend(false);
        return;
    }
    switch (stage) {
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
    ++state_.SMTPStage;
    AwaitReply();
}

void TMailSend::SMTPSocketErrorOccurred(int socket, int error, const QByteArray& msg) {
    if (!Listening()) return;
    ending_ = true;
    replyTimer_.stop();
    if (error == kConnectionReset) {
        socket_.SetCurrent(socket);
        host_.ShowMessage(QStringLiteral("Host reseted connection"));
        EndMailSend(false);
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
    // The reply came in time and waits only because the program was busy: it is read next.
    if (socket_.Current() >= 0 && socket_.HasInput(socket_.Current())) return;
    host_.AppendLogLine("SMTP server gave no answer within " +
                        QByteArray::number(replyTimer_.interval() / 1000) +
                        " seconds; send ended.");
    EndMailSend(false);
}

}  // namespace tesslane
