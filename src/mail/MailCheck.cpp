#include "mail/MailCheck.h"

#include <QLocale>

#include "mail/HandshakeLimit.h"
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

}  // namespace

TMailCheck::TMailCheck(TProgramState& state, IMailCheckHost& host, TSockets& pop3Socket,
                       QObject* parent)
    : QObject(parent), state_(state), host_(host), socket_(pop3Socket), dialogue_([this] {
          ReplyTimedOut();
      }) {
    connect(&socket_, &TSockets::OnDataAvailable, this, &TMailCheck::POP3SocketDataAvailable);
    connect(&socket_, &TSockets::OnErrorOccurred, this, &TMailCheck::POP3SocketErrorOccurred);
    connect(&socket_, &TSockets::OnSessionClosed, this, &TMailCheck::POP3SocketSessionClosed);
    connect(&socket_, &TSockets::OnSecured, this, &TMailCheck::POP3SocketSecured);
    connect(&socket_, &TSockets::OnSessionConnected, this, &TMailCheck::POP3SocketSessionConnected);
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
    notifying_ = false;
    connectionGone_ = false;
    reply_.Clear();
    if (lockMenuItems) host_.SetCheckItemsEnabled(false);
    const TSettings& s = state_.Settings;
    if (s.POPServer.isEmpty()) {
        host_.AppendLogLine("POP check not started: no POP server is set.");
        EndMailCheck(Idle());
        return;
    }
    security_ = PopSecurityOf(s.POPSecurity);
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
    // The first stage's limit covers the connection too: the greeting's, or from the first byte
    // the handshake's.
    stage_ = PopFirstStage(security_);
    AwaitReply();
    if (security_ == TPopSecurity::Implicit) {
        socket_.SConnectSecure();
    } else {
        socket_.SConnect();
    }
}

void TMailCheck::EndMailCheck(const QString& status) {
    if (!dialogue_.End()) return;
    // Closing raises no event of its own, so this never re-enters the error handler.
    socket_.Disconnect();
    stage_ = TPopStage::Greeting;
    reply_.Clear();
    state_.MailCheckInProgress = false;
    host_.SetCheckStatus(status, IMailCheckHost::kIdlePicture);
    host_.SetCheckItemsEnabled(true);
}

void TMailCheck::Send(const QByteArray& command) {
    socket_.SetText(command + "\r\n");
    AwaitReply();
}

void TMailCheck::POP3SocketDataAvailable(int socket) {
    // Whatever comes after the answer to STAT is no reply the check waits for.
    if (!dialogue_.Listening() || notifying_) return;
    socket_.SetCurrent(socket);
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
            ReplyTooLong(socket);
            return;
        case TPopReplyReader::TState::Complete:
            break;
    }
    const QByteArray reply = reply_.Take();
    // A server says nothing before it is asked; bytes after its reply would be read as clear
    // text once the connection is secure.
    if (RefusesMoreThanTheReply() && reply.indexOf('\n') + 1 < reply.size()) {
        dialogue_.StopWaiting();
        dialogue_.StopListening();
        SecureFailed("the server sent more than its reply before TLS");
        return;
    }
    dialogue_.StopWaiting();
    if (IsPopRefusal(stage_, reply)) {
        Refused(reply);
        return;
    }
    switch (stage_) {
        case TPopStage::StatAnswer:
            StatAccepted(reply);
            return;
        case TPopStage::StlsAnswer:
            // USER waits for OnSecured; the handshake has the stage's limit.
            stage_ = TPopStage::Handshake;
            socket_.StartTls();
            AwaitReply();
            return;
        default:
            stage_ = PopStageAfter(stage_, security_);
            Send(PopCommandFor(stage_, state_.Settings.POPUser, state_.Settings.POPPasswd));
            return;
    }
}

void TMailCheck::POP3SocketSessionConnected(int socket) {
    // From the first byte the connection is announced once the handshake is done.
    if (!dialogue_.Listening() || stage_ != TPopStage::Handshake ||
        security_ != TPopSecurity::Implicit)
        return;
    socket_.SetCurrent(socket);
    dialogue_.StopWaiting();
    stage_ = PopStageAfter(stage_, security_);
    AwaitReply();
}

void TMailCheck::POP3SocketSecured(int socket) {
    if (!dialogue_.Listening() || stage_ != TPopStage::Handshake) return;
    socket_.SetCurrent(socket);
    dialogue_.StopWaiting();
    stage_ = PopStageAfter(stage_, security_);
    Send(PopCommandFor(stage_, state_.Settings.POPUser, state_.Settings.POPPasswd));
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

void TMailCheck::SecureFailed(const QByteArray& reason) {
    const QByteArray text = PopSecureFailure(reason);
    host_.ShowMessage(Text(text));
    host_.AppendLogLine(text);
    EndMailCheck(Idle());
}

void TMailCheck::ReplyTooLong(int socket) {
    // Told as the connection failing: no stage's refusal fits a server that never ends its line.
    POP3SocketErrorOccurred(socket, wsa::MessageTooLong, WinsockText(wsa::MessageTooLong));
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
    // An error with no check running is still told; one while a check ends is not.
    if (dialogue_.Running() && !dialogue_.Listening()) return;
    dialogue_.StopListening();
    dialogue_.StopWaiting();
    if (error == wsa::ConnectionReset) {
        socket_.SetCurrent(socket);
        EndMailCheck(Idle());
        return;
    }
    if (error == wsa::TlsFailed) {
        SecureFailed(msg);
        return;
    }
    host_.ShowMessage(QStringLiteral("POP Socket error: ") + Text(msg));
    host_.AppendLogLine("POP Error: \"" + msg + "\": " + QByteArray::number(error) +
                        " :\" on socket: " + QByteArray::number(socket));
    EndMailCheck(Idle());
}

void TMailCheck::POP3SocketSessionClosed(int /*socket*/) {
    if (notifying_) {
        connectionGone_ = true;
        return;
    }
    if (!dialogue_.Listening()) return;
    host_.AppendLogLine("POP server closed the connection during the check.");
    EndMailCheck(Idle());
}

void TMailCheck::ReplyTimedOut() {
    if (!dialogue_.Listening() || notifying_) return;
    if (stage_ == TPopStage::Handshake) {
        dialogue_.StopListening();
        SecureFailed(HandshakeOverdueReason(dialogue_.ReplyLimitMs()));
        return;
    }
    // The reply came in time and waits only because the program was busy: it is read next.
    if (socket_.Current() >= 0 && socket_.HasInput(socket_.Current()) &&
        dialogue_.GraceForUnreadReply())
        return;
    host_.AppendLogLine("POP server gave no answer within " +
                        QByteArray::number(dialogue_.ReplyLimitMs() / 1000) +
                        " seconds; check ended.");
    EndMailCheck(Idle());
}

}  // namespace tesslane
