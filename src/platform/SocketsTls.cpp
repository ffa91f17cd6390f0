// The TLS side of TSockets: starting a session on a connection, the handshake in the event loop,
// and input, output and failures once TLS is on.

#include <QMetaObject>
#include <utility>

#include "platform/SocketConnection.h"
#include "platform/SocketErrors.h"
#include "platform/SocketTls.h"
#include "platform/Sockets.h"

namespace tesslane {

namespace {

using Phase = TSocketConnection::Phase;
using Stage = TSocketTls::Stage;
using Input = TSocketTls::Input;
using Want = TSocketTls::Want;

}  // namespace

void TSockets::SConnectSecure() {
    SConnect();
    connectSecurely_ = true;
}

void TSockets::StartTls() {
    TSocketConnection* connection = FindVisible(current_);
    if (!connection) {
        Fail(current_, wsa::NotConnected);
        return;
    }
    if (connection->phase != Phase::Open) {
        // Ended already, and its end has been (or is being) raised.
        lastError_ = wsa::NotConnected;
        return;
    }
    if (connection->tls || connection->host.isEmpty()) {
        // Secured already, or accepted: there is no server name to check.
        Fail(current_, wsa::InvalidArgument);
        return;
    }
    BeginSecure(*connection, false, 0);
}

bool TSockets::IsSecure(int socket) const {
    const TSocketConnection* connection = FindVisible(socket);
    return connection && connection->tls && connection->tls->CurrentStage() == Stage::Established;
}

void TSockets::BeginSecure(TSocketConnection& connection, bool implicit, quint64 attempt) {
    connection.tls = std::make_unique<TSocketTls>(connection.fd.Get(), connection.host, caFile_,
                                                  implicit, attempt, trust_);
    // Whatever the server sends from now on is the handshake's.
    connection.announced = false;
    WatchReadable(connection, false);
    if (connection.output.Empty()) ContinueHandshake(connection);
}

void TSockets::ContinueHandshake(TSocketConnection& connection) {
    TSocketTls& tls = *connection.tls;
    const Want want = tls.Handshake();
    switch (tls.CurrentStage()) {
        case Stage::Failed:
            FailSecure(connection);
            return;
        case Stage::AwaitingClear:
        case Stage::Handshaking:
            WatchReadable(connection, want == Want::Read);
            WatchWritable(connection, want == Want::Write);
            return;
        case Stage::Established:
            break;
    }
    WatchWritable(connection, false);
    WatchReadable(connection, true);
    Announce(connection, tls.Implicit() ? &TSockets::OnSessionConnected : &TSockets::OnSecured);
    // The server's first reply may have come with the end of the handshake.
    RecheckLater(connection);
    // Nothing was written while the handshake ran, so what was held is all there is.
    connection.output.TakeFrom(tls.Held());
    if (!connection.output.Empty()) Flush(connection);
}

void TSockets::SecureReadable(TSocketConnection& connection) {
    TSocketTls& tls = *connection.tls;
    switch (tls.CurrentStage()) {
        case Stage::Handshaking:
            ContinueHandshake(connection);
            return;
        case Stage::AwaitingClear:
        case Stage::Failed:
            // The server speaks only after the client's hello; the handshake reads what it sent.
            WatchReadable(connection, false);
            return;
        case Stage::Established:
            break;
    }
    if (connection.announced) {
        WatchReadable(connection, false);
        return;
    }
    switch (tls.Peek()) {
        case Input::None:
            return;
        case Input::Data:
            WatchReadable(connection, false);
            connection.announced = true;
            Announce(connection, &TSockets::OnDataAvailable);
            return;
        case Input::Closed:
            WatchReadable(connection, false);
            connection.phase = Phase::PeerClosed;
            Announce(connection, &TSockets::OnSessionClosed);
            return;
        case Input::SystemError:
            FailConnection(connection, tls.SystemErrno());
            return;
        case Input::Failed:
            FailSecure(connection);
            return;
    }
}

QByteArray TSockets::SecureGetText(TSocketConnection& connection, int limit) {
    TSocketTls& tls = *connection.tls;
    if (tls.CurrentStage() != Stage::Established) return {};
    QByteArray text(limit, Qt::Uninitialized);
    qsizetype n = 0;
    const Input input = tls.Read(text.data(), limit, n);
    text.truncate(n);
    if (connection.phase != Phase::Open) return text;
    if (input == Input::SystemError) {
        FailConnection(connection, tls.SystemErrno());
        return {};
    }
    if (input == Input::Failed) {
        FailSecure(connection);
        return {};
    }
    connection.announced = false;
    WatchReadable(connection, true);
    if (tls.Buffered() || input == Input::Closed) RecheckLater(connection);
    return text;
}

bool TSockets::SecureHasInput(const TSocketConnection& connection) const {
    const bool input = connection.tls->HasInput();
    // The look may have taken a record, or the session's end, off the descriptor.
    if (connection.phase == Phase::Open && !connection.announced &&
        connection.tls->CurrentStage() == Stage::Established)
        RecheckLater(connection);
    return input;
}

void TSockets::FailSecure(TSocketConnection& connection) {
    TSocketTls& tls = *connection.tls;
    WatchReadable(connection, false);
    WatchWritable(connection, false);
    connection.output.Clear();
    tls.Held().Clear();
    const bool wasOpen = connection.phase == Phase::Open;
    connection.phase = Phase::Failed;
    if (!wasOpen) return;
    lastError_ = wsa::TlsFailed;
    const QByteArray reason = tls.Reason();
    int socket = connection.fd.Get();
    std::function<bool()> stillWanted;
    if (tls.Implicit() && !tls.WasEstablished()) {
        // Never announced as connected: it ends as a failed connect does.
        const quint64 attempt = tls.Attempt();
        if (current_ == socket) current_ = -1;
        Close(connection);
        socket = -1;
        stillWanted = [this, attempt] { return attempt == connectAttempt_; };
    } else {
        const quint64 serial = connection.serial;
        stillWanted = [this, socket, serial] { return IsLive(socket, serial); };
    }
    if (quiet_) return;
    QMetaObject::invokeMethod(
        this,
        [this, socket, reason, stillWanted = std::move(stillWanted)] {
            if (stillWanted()) emit OnErrorOccurred(socket, wsa::TlsFailed, reason);
        },
        Qt::QueuedConnection);
}

void TSockets::RecheckLater(const TSocketConnection& connection) const {
    const int socket = connection.fd.Get();
    const quint64 serial = connection.serial;
    // Queued on this object, which HasInput may only look at; nothing changes until it runs.
    auto* self = const_cast<TSockets*>(this);
    QMetaObject::invokeMethod(
        self, [self, socket, serial] { self->Readable(socket, serial); }, Qt::QueuedConnection);
}

void TSockets::AbandonSecureConnect() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        const TSocketConnection& connection = *it->second;
        if (connection.phase == Phase::Open && connection.tls && connection.tls->Implicit() &&
            !connection.tls->WasEstablished()) {
            if (current_ == it->first) current_ = -1;
            it = Erase(it);
            continue;
        }
        ++it;
    }
}

}  // namespace tesslane
