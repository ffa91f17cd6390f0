#include "mail/MailCheck.h"

#include <QLocale>

#include "mail/MailCheckHost.h"
#include "mail/PopReply.h"
#include "platform/Sockets.h"
#include "services/DaytimeText.h"
#include "settings/ProgramState.h"

namespace tesslane {

namespace {

constexpr int kReplyTimeoutMs = 60000;
constexpr int kConnectionReset = 10054;

QString Text(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

}  // namespace

TMailCheck::TMailCheck(TProgramState& state, IMailCheckHost& host, TSockets& pop3Socket,
                       QObject* parent)
    : QObject(parent), state_(state), host_(host), socket_(pop3Socket) {
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(kReplyTimeoutMs);
    connect(&replyTimer_, &QTimer::timeout, this, &TMailCheck::ReplyTimedOut);
    connect(&socket_, &TSockets::OnDataAvailable, this, &TMailCheck::POP3SocketDataAvailable);
    connect(&socket_, &TSockets::OnErrorOccurred, this, &TMailCheck::POP3SocketErrorOccurred);
    connect(&socket_, &TSockets::OnSessionClosed, this, &TMailCheck::POP3SocketSessionClosed);
}

bool TMailCheck::Listening() const { return state_.MailCheckInProgress && !ending_; }

void TMailCheck::StartMailCheck(bool lockMenuItems) {
    // Set before connecting: a failure found at once ends the check through the error event.
    state_.MailCheckInProgress = true;
    state_.POPStage = 0;
    ending_ = false;
    notifying_ = false;
    connectionGone_ = false;
    if (lockMenuItems) host_.SetCheckItemsEnabled(false);
    if (state_.Settings.POPServer.isEmpty()) {
        host_.AppendLogLine("POP check not started: no POP server is set.");
        EndMailCheck(QStringLiteral("Idle"));
        return;
    }
    socket_.SetIPAddr(Text(state_.Settings.POPServer));
    replyTimer_.start();
    socket_.SConnect();
}

void TMailCheck::EndMailCheck(const QString& status) {
    replyTimer_.stop();
    // Closing raises no event of its own, so this never re-enters the error handler.
    socket_.Disconnect();
    state_.POPStage = 0;
    state_.MailCheckInProgress = false;
    host_.SetCheckStatus(status, IMailCheckHost::kIdlePicture);
    host_.SetCheckItemsEnabled(true);
}

void TMailCheck::Send(const QByteArray& command) {
    socket_.SetText(command + "\r\n");
    replyTimer_.start();
}

void TMailCheck::POP3SocketDataAvailable(int socket) {
    // Whatever comes after the answer to STAT is no reply the check waits for.
    if (!Listening() || notifying_) return;
    socket_.SetCurrent(socket);
    const QString idle = QStringLiteral("Idle");
    switch (state_.POPStage) {
        case 0: {
            host_.SetCheckStatus(QStringLiteral("Logging in to POP Server"), 0);
            const QByteArray reply = socket_.GetText();
            if (reply.isEmpty()) return;
            replyTimer_.stop();
            if (IsPopError(reply)) {
                ending_ = true;
                host_.AppendLogLine("POP Error on connect");
                host_.ShowMessage(QStringLiteral("POP Server reported error on connect."));
                EndMailCheck(idle);
                return;
            }
            Send("USER " + state_.Settings.POPUser);
            state_.POPStage = 1;
            return;
        }
        case 1: {
            host_.SetCheckStatus(QStringLiteral("Sending Password"), 1);
            const QByteArray reply = socket_.GetText();
            if (reply.isEmpty()) return;
            replyTimer_.stop();
            if (IsPopError(reply)) {
                EndMailCheck(idle);
                host_.ShowMessage(
                    QStringLiteral("User not known to system. Dissabling interval notify."));
                host_.StopIntervalChecking();
                return;
            }
            // The password goes into this command only: never into a log line or a box.
            Send("PASS " + state_.Settings.POPPasswd);
            state_.POPStage = 2;
            return;
        }
        case 2: {
            host_.SetCheckStatus(QStringLiteral("Querying statistics"), 0);
            const QByteArray reply = socket_.GetText();
            if (reply.isEmpty()) return;
            replyTimer_.stop();
            if (IsPopError(reply)) {
                EndMailCheck(idle);
                host_.ShowMessage(QStringLiteral("Server reported error on password.\r\n"
                                                 "Dissabling interval notify. Error message: ") +
                                  Text(reply));
                host_.StopIntervalChecking();
                return;
            }
            Send("STAT");
            state_.POPStage = 3;
            return;
        }
        case 3: {
            host_.SetCheckStatus(QStringLiteral("Closing connection"), 2);
            const QByteArray reply = socket_.GetText();
            if (reply.isEmpty()) return;
            replyTimer_.stop();
            if (IsPopError(reply)) {
                EndMailCheck(idle);
                host_.ShowMessage(QStringLiteral("Server reported error on STAT request: ") +
                                  Text(reply));
                return;
            }
            StatAccepted(reply);
            return;
        }
        default:
            host_.ShowMessage(
                QStringLiteral("Hmm... Unknown POP stage. Error occured probably..."));
            return;
    }
}

void TMailCheck::StatAccepted(const QByteArray& reply) {
    const TStatCounts counts = ParseStatReply(reply);
    QString status;
    if (IsNewMail(counts, {state_.LastMessageCount, state_.LastMailboxSize})) {
        // The sound, the dialog (during which the check stays open) and the icon.
        notifying_ = true;
        host_.NotifyNewMail(counts.count);
        notifying_ = false;
        status = QStringLiteral("You have new mail ! (%1)").arg(counts.count);
    } else {
        status = QStringLiteral("No new mail (%1)").arg(counts.count);
        host_.HideNewMailIcon();
    }
    state_.LastMessageCount = counts.count;
    state_.LastMailboxSize = counts.size;
    state_.Settings.MLChecked = DefaultDateTimeText(host_.Now(), QLocale());
    // The answer to QUIT is not awaited; a server that has left already is not told.
    if (!connectionGone_) socket_.SetText("QUIT\r\n");
    EndMailCheck(status);
}

void TMailCheck::POP3SocketErrorOccurred(int socket, int error, const QByteArray& msg) {
    if (notifying_) {
        // After the answer the check needed: the connection is gone, and that is all.
        connectionGone_ = true;
        return;
    }
    if (state_.MailCheckInProgress && ending_) return;
    ending_ = state_.MailCheckInProgress;
    replyTimer_.stop();
    if (error == kConnectionReset) {
        socket_.SetCurrent(socket);
        EndMailCheck(QStringLiteral("Idle"));
        return;
    }
    host_.ShowMessage(QStringLiteral("POP Socket error: ") + Text(msg));
    host_.AppendLogLine("POP Error: \"" + msg + "\": " + QByteArray::number(error) +
                        " :\" on socket: " + QByteArray::number(socket));
    EndMailCheck(QStringLiteral("Idle"));
}

void TMailCheck::POP3SocketSessionClosed(int /*socket*/) {
    if (notifying_) {
        connectionGone_ = true;
        return;
    }
    if (!Listening()) return;
    host_.AppendLogLine("POP server closed the connection during the check.");
    EndMailCheck(QStringLiteral("Idle"));
}

void TMailCheck::ReplyTimedOut() {
    if (!Listening() || notifying_) return;
    // The reply came in time and waits only because the program was busy: it is read next.
    if (socket_.Current() >= 0 && socket_.HasInput(socket_.Current())) return;
    host_.AppendLogLine("POP server gave no answer within " +
                        QByteArray::number(replyTimer_.interval() / 1000) +
                        " seconds; check ended.");
    EndMailCheck(QStringLiteral("Idle"));
}

}  // namespace tesslane
