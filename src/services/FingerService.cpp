#include "services/FingerService.h"

#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "services/FingerReply.h"
#include "services/LogBuffer.h"
#include "services/QuietListen.h"
#include "settings/ProgramState.h"
#include "settings/ServiceHost.h"

namespace tesslane {

namespace {

constexpr int kQueryTimeoutMs = 10000;
constexpr int kSendPieceSize = 10;

}  // namespace

TFingerService::TFingerService(TProgramState& state, IServiceHost& host, TSockets& sockets,
                               QObject* parent)
    : QObject(parent), state_(state), host_(host), sockets_(sockets) {
    queryTimer_.setSingleShot(true);
    queryTimer_.setInterval(kQueryTimeoutMs);
    connect(&queryTimer_, &QTimer::timeout, this, &TFingerService::QueryTimedOut);
    connect(&sockets_, &TSockets::OnSessionAvailable, this,
            &TFingerService::SocketsSessionAvailable);
    connect(&sockets_, &TSockets::OnDataAvailable, this, &TFingerService::SocketsDataAvailable);
    connect(&sockets_, &TSockets::OnErrorOccurred, this, &TFingerService::SocketsErrorOccurred);
    connect(&sockets_, &TSockets::OnSessionClosed, this, &TFingerService::SocketsSessionClosed);
    connect(&sockets_, &TSockets::OnOutputShed, this, &TFingerService::SocketsOutputShed);
}

TFingerService::~TFingerService() = default;

int TFingerService::QuietOpen() { return ListenQuietly(sockets_); }

void TFingerService::OpenFingerListener() { sockets_.Listen(); }

void TFingerService::CloseFingerListener() { sockets_.CancelListen(); }

void TFingerService::SocketsSessionAvailable(int /*socket*/) {
    // A session whose client has gone already is over: its close is taken now, so the next client
    // is not refused for it (after a burst, many such clients wait one behind the other).
    if (state_.FingerBusy && session_ >= 0 && !composing_.contains(session_) &&
        sockets_.PeerHasClosed(session_))
        SocketsSessionClosed(session_);
    // A peer that stayed silent through its last session is turned away as if busy.
    if (state_.FingerBusy || (!refusedPeers_.Empty() &&
                              refusedPeers_.Refuses(sockets_.OfferedPeerAddr(), host_.Now()))) {
        // Not accepted: the component closes it, and the listener goes on announcing.
        host_.AppendLogLine("Can not handle two queries...");
        return;
    }
    state_.FingerBusy = true;
    const int n = sockets_.Accept();
    if (n < 0) {
        // The failure arrives as an error event; the service must not stay busy for it.
        state_.FingerBusy = false;
        return;
    }
    session_ = n;
    queryTimer_.start();
    host_.AppendLogLine(TLogLine() << "Client session accepted, socket(" << n << ")"
                                   << " Peer IP=" << sockets_.PeerAddr(n)
                                   << " Peer Port=" << sockets_.PeerPort(n));
}

void TFingerService::SocketsDataAvailable(int n) {
    QList<QByteArray> reply;
    if (n == -1) {
        host_.AppendLogLine("Error: Data from non-existent socket");
        return;
    }
    // One query per connection: more data while its reply is being composed is not a query.
    if (composing_.contains(n)) return;
    if (n == session_) queryTimer_.stop();
    if (state_.Settings.Beep) host_.Beep();
    sockets_.SetCurrent(n);
    QByteArray query = sockets_.GetText();
    if (const qsizetype nul = query.indexOf('\0'); nul >= 0) query.truncate(nul);
    const QByteArray peer = sockets_.PeerAddr(n);
    const QByteArray peerPort = sockets_.PeerPort(n);
    host_.AddQueryRow(peer, queryTime_.Text(host_.Now(), QLocale()), query);
    host_.AppendLogLine(TLogLine() << "Starting send on socket(" << n << ")"
                                   << " Peer IP=" << peer << " Peer Port=" << peerPort);
    host_.AppendLogLine(TLogLine() << "Socket(" << n << ")"
                                   << ", sent: " << query);
    host_.AppendLogLine(TLogLine() << "Buffer Len: " << static_cast<int>(query.size()));
    host_.AppendLogLine(TLogLine() << "Sending data to Socket: " << n);
    host_.SetTrayToolTip(QStringLiteral("Latest from: ") + QString::fromLocal8Bit(peer));
    const bool userList = IsUserListRequest(query);
    reply << "Finger Reply:" << QByteArray();

    composing_.insert(n);
    host_.ProcessPendingEvents();
    composing_.remove(n);

    const TFingerReplyInputs in{&state_.Settings,        state_.LoginName, host_.Machine(),
                                state_.LastMessageCount, &planFile_,       &projectFile_};
    if (userList) {
        host_.AppendLogLine(TLogLine() << "Sending user list to socket" << n << ":");
        SendAndClose(n, {userList_.Text(in)});
        return;
    }
    const QByteArray name = QueriedName(query);
    host_.AppendLogLine(TLogLine() << "Socket(" << n << ")"
                                   << ", asked for: " << name);
    reply << "Information on user: " + name;
    if (!state_.Settings.EnableUserInfo) {
        reply << "That information is restricted.";
    } else if (!NameMatches(name, state_.LoginName)) {
        reply << "No such user logged on.";
    } else {
        reply << UserInformationItems(in);
        const QList<QByteArray> pieces = ReplyPieces(reply);
        host_.AppendLogLine(TLogLine() << "Data len: " << static_cast<int>(PiecesSize(pieces)));
        SendAndClose(n, pieces);
        return;
    }
    SendAndClose(n, {ReplyText(reply)});
}

void TFingerService::SendAndClose(int n, const QList<QByteArray>& pieces) {
    // A connection reset while composing is closed already: it is closed exactly once, and a
    // socket number the system may have handed out again is never written to.
    if (!closedWhileComposing_.remove(n)) {
        int sent = 0;
        for (const QByteArray& piece : pieces) {
            sockets_.SSend(n, piece, kSendPieceSize, &sent);
            if (sent == 0) break;  // the connection failed: the rest cannot go either
        }
        sockets_.SetCurrent(n);
        sockets_.Disconnect();
    }
    FinishSession(n);
}

void TFingerService::FinishSession(int n) {
    if (session_ == n) {
        session_ = -1;
        queryTimer_.stop();
    }
    // A session accepted meanwhile keeps the service busy.
    if (session_ < 0) state_.FingerBusy = false;
}

void TFingerService::SocketsErrorOccurred(int socket, int error, const QByteArray& msg) {
    if (error == wsa::ConnectionReset) {
        sockets_.SetCurrent(socket);
        sockets_.Disconnect();
        if (composing_.contains(socket)) closedWhileComposing_.insert(socket);
        if (session_ == socket) {
            session_ = -1;
            queryTimer_.stop();
        }
        state_.FingerBusy = false;
        return;
    }
    // A burst of one failure, such as accepting without descriptors, is told once: a second box
    // for it while the first is open would only stack up.
    if (errorsShown_.contains(error)) return;
    errorsShown_.insert(error);
    host_.ShowMessage(QString::fromLocal8Bit(msg));
    errorsShown_.remove(error);
    host_.AppendLogLine(TLogLine()
                        << "Error: \"" << msg << "\": " << error << " :\" on socket: " << socket);
}

void TFingerService::SocketsSessionClosed(int socket) {
    host_.AppendLogLine(TLogLine() << "Socket: " << socket << " closed.");
    state_.FingerBusy = false;
    if (session_ == socket) {
        session_ = -1;
        queryTimer_.stop();
    }
    // A client that left without asking: release our end too. One whose reply is being
    // composed still gets it (it may only have closed its sending side).
    if (!composing_.contains(socket)) {
        sockets_.SetCurrent(socket);
        sockets_.Disconnect();
    }
}

void TFingerService::SocketsOutputShed(int socket, qint64 unsent) {
    host_.AppendLogLine(TLogLine()
                        << "Socket(" << socket << ") reset with " << QByteArray::number(unsent)
                        << " bytes of its reply unsent: waiting replies may hold "
                        << static_cast<int>(TSockets::kMaxHeldOutput >> 20) << " MiB at most.");
}

void TFingerService::QueryTimedOut() {
    if (session_ < 0 || composing_.contains(session_)) return;
    const int n = session_;
    // The query came in time and waits only because the program was busy: it is answered.
    if (sockets_.HasInput(n)) return;
    host_.AppendLogLine(TLogLine() << "Socket(" << n << ") sent no query within "
                                   << queryTimer_.interval() / 1000 << " seconds; closed.");
    refusedPeers_.Remember(sockets_.PeerAddr(n), host_.Now());
    sockets_.SetCurrent(n);
    sockets_.Disconnect();
    FinishSession(n);
}

}  // namespace tesslane
