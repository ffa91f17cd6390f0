#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>

#include "fingerclient/FingerResult.h"
#include "client/ClientDialogue.h"

namespace tesslane {

struct TProgramState;
struct TDialogueEnd;
class IFingerView;
class IMessageBoxes;
class TSockets;

// The finger client's query, one at a time: it connects to a host's finger port, sends the user
// field and CR LF, and takes the answer piece by piece, each a block of the result, counting its
// bytes, until the server closes, an error ends it or the user stops it. It ends once. There is
// no time limit: a query runs until one of those happens. What the window shows of it goes
// through IFingerView; what it logs, through `appendLogLine`.
class TFingerQuery {
  public:
    // The byte count stops at `largestCount` (a test's lower bound stands for an endless answer).
    TFingerQuery(TProgramState& state, TSockets& sockets, IMessageBoxes& boxes,
                 std::function<void(const QByteArray&)> appendLogLine,
                 std::int32_t largestCount = std::numeric_limits<std::int32_t>::max());
    TFingerQuery(const TFingerQuery&) = delete;
    TFingerQuery& operator=(const TFingerQuery&) = delete;

    // The window the query shows itself in; until one is attached (and after it is detached with
    // nullptr), nothing is shown.
    void AttachView(IFingerView* view);

    // Finger: asks `host` about `user` (empty: for its user list). A host name too short to be
    // one is refused with a box, and nothing else changes: false then.
    bool Start(const QByteArray& user, const QString& host);
    // Stop: ends the query in progress, keeping what was received; with none, empties the status.
    void Stop();

    // The answer as the result area shows it, and its byte count, set to 0 as the query goes out.
    const TFingerResult& Result() const { return result_; }
    void ClearResult() { result_.Clear(); }
    std::int32_t BytesReceived() const { return bytesReceived_; }

  private:
    // The dialogue's events: the connection made, a piece of the answer, and the end, by the
    // server's close or by an error.
    void SocketsSessionConnected(int socket);
    void SocketsDataAvailable(int socket);
    void DialogueEnded(const TDialogueEnd& end);
    void SocketsSessionClosed();
    void SocketsErrorOccurred(const QByteArray& msg);

    // The end, however it came: the query no longer active, the window ready for the next.
    void Ended(const QString& status);
    void AddBlock(const QByteArray& piece);
    void SetStatus(const QString& text);

    TProgramState& state_;
    TSockets& sockets_;
    IMessageBoxes& boxes_;
    std::function<void(const QByteArray&)> appendLogLine_;
    const std::int32_t largestCount_;
    IFingerView* view_ = nullptr;
    TClientDialogue dialogue_;
    QByteArray user_;  // the user field as the query began
    TFingerResult result_;
    std::int32_t bytesReceived_ = 0;
};

}  // namespace tesslane
