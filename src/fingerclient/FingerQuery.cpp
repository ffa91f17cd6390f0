#include "fingerclient/FingerQuery.h"

#include <algorithm>
#include <utility>

#include "fingerclient/FingerClientText.h"
#include "fingerclient/FingerView.h"
#include "client/DialogueEnd.h"
#include "platform/MessageBoxes.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

namespace tesslane {

namespace {

// Only the query's own errors are told, and in the finger client's own words (see
// SocketsErrorOccurred); the voice names the dialogue for its other lines, which go unsaid.
constexpr TClientVoice kFingerVoice{.server = "Finger", .task = "query"};

}  // namespace

TFingerQuery::TFingerQuery(TProgramState& state, TSockets& sockets, IMessageBoxes& boxes,
                           std::function<void(const QByteArray&)> appendLogLine,
                           std::int32_t largestCount)
    : state_(state),
      sockets_(sockets),
      boxes_(boxes),
      appendLogLine_(std::move(appendLogLine)),
      largestCount_(largestCount),
      dialogue_(sockets, kFingerVoice,
                {.dataAvailable = [this](int socket) { SocketsDataAvailable(socket); },
                 .connected = [this](int socket) { SocketsSessionConnected(socket); },
                 .ended = [this](const TDialogueEnd& end) { DialogueEnded(end); }}) {}

void TFingerQuery::AttachView(IFingerView* view) { view_ = view; }

void TFingerQuery::SetStatus(const QString& text) {
    if (view_ != nullptr) view_->SetStatus(text);
}

void TFingerQuery::AddBlock(const QByteArray& piece) {
    const QByteArray block = result_.Append(piece);
    if (view_ != nullptr) view_->AddResultBlock(block);
}

bool TFingerQuery::Start(const QByteArray& user, const QString& host) {
    if (!IsRealHostName(host)) {
        boxes_.ShowMessage(QStringLiteral("Give a real host name, please !"));
        return false;
    }
    // All set before connecting: a failure found at once ends the query before Connect returns.
    result_.Clear();
    if (view_ != nullptr) {
        view_->QueryBegun();
        view_->SetFieldsEnabled(false);
    }
    user_ = user;
    sockets_.SetIPAddr(host);
    state_.FingerQueryActive = true;
    dialogue_.Begin();
    SetStatus(QStringLiteral("Connecting..."));
    dialogue_.Connect();
    return true;
}

void TFingerQuery::SocketsSessionConnected(int /*socket*/) {
    sockets_.SetText(FingerQuery(user_));
    SetStatus(QStringLiteral("Connected !"));
    bytesReceived_ = 0;
}

void TFingerQuery::SocketsDataAvailable(int /*socket*/) {
    SetStatus(QStringLiteral("Reciving Data"));
    const QByteArray piece = sockets_.GetText();
    // Nothing could be read after all (a failed read reports its own error): no piece.
    if (piece.isEmpty()) return;
    AddBlock(piece);
    bytesReceived_ = std::min(AddReceived(bytesReceived_, piece.size()), largestCount_);
    SetStatus(ReceivedStatus(bytesReceived_));
}

void TFingerQuery::DialogueEnded(const TDialogueEnd& end) {
    if (end.kind == TDialogueEnd::TKind::Closed) {
        SocketsSessionClosed();
    } else {
        // Whatever the error, a reset too: its code is not looked at.
        SocketsErrorOccurred(end.reason);
    }
}

void TFingerQuery::SocketsSessionClosed() { Ended(QStringLiteral("Connection closed.")); }

void TFingerQuery::SocketsErrorOccurred(const QByteArray& msg) {
    const QByteArray line = ClientErrorLine(msg);
    if (appendLogLine_) appendLogLine_(line);
    AddBlock(line);
    Ended(QStringLiteral("Error occured."));
}

void TFingerQuery::Stop() {
    if (dialogue_.Running()) {
        Ended(QStringLiteral("Canceled."));
    } else {
        SetStatus(QString());
    }
}

void TFingerQuery::Ended(const QString& status) {
    // The program's own end is closed too, so no descriptor stays behind.
    dialogue_.End();
    state_.FingerQueryActive = false;
    if (view_ != nullptr) {
        view_->QueryEnded();
        view_->SetFieldsEnabled(true);
    }
    SetStatus(status);
}

}  // namespace tesslane
