#include "client/ClientDialogue.h"

#include <utility>

#include "client/HandshakeLimit.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"

namespace tesslane {

TClientDialogue::TClientDialogue(TSockets& socket, TClientVoice voice, TDialogueHandlers handlers,
                                 TReplyLimits limits)
    : socket_(socket),
      voice_(voice),
      handlers_(std::move(handlers)),
      limits_(limits),
      phase_([this] { ReplyOverdue(); }) {
    QObject::connect(&socket_, &TSockets::OnDataAvailable, &context_,
                     [this](int s) { DataAvailable(s); });
    QObject::connect(
        &socket_, &TSockets::OnErrorOccurred, &context_,
        [this](int s, int error, const QByteArray& text) { ErrorOccurred(s, error, text); });
    QObject::connect(&socket_, &TSockets::OnSessionClosed, &context_,
                     [this](int s) { SessionClosed(s); });
    QObject::connect(&socket_, &TSockets::OnSecured, &context_, [this](int s) { Secured(s); });
    QObject::connect(&socket_, &TSockets::OnSessionConnected, &context_,
                     [this](int s) { SessionConnected(s); });
}

void TClientDialogue::Begin() {
    phase_.Begin();
    handshake_ = THandshake::None;
    held_ = false;
    connectionGone_ = false;
}

void TClientDialogue::Connect(int limitMs) {
    AwaitReply(limitMs);
    socket_.SConnect();
}

void TClientDialogue::Connect() { socket_.SConnect(); }

void TClientDialogue::ConnectSecure(int handshakeLimitMs) {
    handshake_ = THandshake::Implicit;
    AwaitReply(handshakeLimitMs);
    socket_.SConnectSecure();
}

void TClientDialogue::StartTls(int handshakeLimitMs) {
    handshake_ = THandshake::Upgrade;
    AwaitReply(handshakeLimitMs);
    socket_.StartTls();
}

void TClientDialogue::AwaitReply(int stageLimitMs) { phase_.AwaitReply(limits_.Of(stageLimitMs)); }

void TClientDialogue::StopWaiting() { phase_.StopWaiting(); }

void TClientDialogue::StopListening() { phase_.StopListening(); }

bool TClientDialogue::End() {
    if (!phase_.End()) return false;
    handshake_ = THandshake::None;
    held_ = false;
    // Closing raises no event of its own, so this never re-enters the handlers.
    socket_.Disconnect();
    return true;
}

void TClientDialogue::Hold() { held_ = true; }

void TClientDialogue::Resume() { held_ = false; }

void TClientDialogue::Fail(int error) {
    ErrorOccurred(socket_.Current(), error, WinsockText(error));
}

void TClientDialogue::FailSecure(const QByteArray& reason) { Ended(SecureFailedEnd(reason)); }

void TClientDialogue::DataAvailable(int socket) {
    if (!phase_.Listening() || held_) return;
    socket_.SetCurrent(socket);
    if (handlers_.dataAvailable) handlers_.dataAvailable(socket);
}

void TClientDialogue::SessionConnected(int socket) {
    if (!phase_.Listening() || held_) return;
    // From the first byte the connection is announced once the handshake is done.
    if (handshake_ == THandshake::Implicit) {
        HandshakeDone(socket);
        return;
    }
    if (handshake_ != THandshake::None) return;
    socket_.SetCurrent(socket);
    if (handlers_.connected) handlers_.connected(socket);
}

void TClientDialogue::Secured(int socket) {
    if (!phase_.Listening() || held_ || handshake_ != THandshake::Upgrade) return;
    HandshakeDone(socket);
}

void TClientDialogue::HandshakeDone(int socket) {
    handshake_ = THandshake::None;
    phase_.StopWaiting();
    socket_.SetCurrent(socket);
    if (handlers_.secured) handlers_.secured(socket);
}

void TClientDialogue::SessionClosed(int socket) {
    if (held_) {
        connectionGone_ = true;
        return;
    }
    if (!phase_.Listening()) return;
    Ended(ClosedEnd(voice_, socket));
}

void TClientDialogue::ErrorOccurred(int socket, int error, const QByteArray& text) {
    if (held_) {
        connectionGone_ = true;
        return;
    }
    // One while the dialogue ends is not told.
    if (phase_.Running() ? !phase_.Listening() : !voice_.errorsToldWhenIdle) return;
    if (error == wsa::ConnectionReset) socket_.SetCurrent(socket);
    Ended(SocketErrorEnd(voice_, socket, error, text));
}

void TClientDialogue::ReplyOverdue() {
    if (!phase_.Listening() || held_) return;
    if (handshake_ != THandshake::None) {
        Ended(SecureFailedEnd(HandshakeOverdueReason(phase_.ReplyLimitMs())));
        return;
    }
    // The reply came in time and waits only because the program was busy: it is read next.
    if (socket_.Current() >= 0 && socket_.HasInput(socket_.Current()) &&
        phase_.GraceForUnreadReply())
        return;
    Ended(ReplyOverdueEnd(voice_, phase_.ReplyLimitMs()));
}

void TClientDialogue::Ended(const TDialogueEnd& end) {
    phase_.StopListening();
    phase_.StopWaiting();
    handshake_ = THandshake::None;
    if (handlers_.ended) handlers_.ended(end);
}

}  // namespace tesslane
