#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

#include "client/DialogueEnd.h"
#include "client/DialoguePhase.h"
#include "client/ReplyLimits.h"

namespace tesslane {

class TSockets;

// What a client dialogue hands on to the protocol it carries. Each runs from the event loop while
// the dialogue listens, with the connection concerned made current; any but `ended` may be empty.
struct TDialogueHandlers {
    // Bytes of a reply may be read.
    std::function<void(int socket)> dataAvailable = {};
    // A plain connection is made.
    std::function<void(int socket)> connected = {};
    // The handshake awaited is done, its limit no longer running: with TLS from the first byte
    // the connection is made, after StartTls it is secured.
    std::function<void(int socket)> secured = {};
    // The dialogue is over from the connection's side (or the protocol's own Fail): it listens no
    // more and awaits no reply. The protocol tells `end` as it must and ends its task with End.
    std::function<void(const TDialogueEnd& end)> ended = {};
};

// One client connection's dialogue with its server, under the protocol that carries it (the mail
// check, the mail send): it takes the connection's events from its start until it begins to end,
// waits at most a stage's limit for each reply, ends once, and sorts every failure into a reset,
// a failed TLS, another socket error, the server's close or a reply overdue, with the words its
// voice gives. The protocol keeps only what each reply decides.
//
// A box shown on the way out runs a nested event loop: whatever the connection raises then finds
// the dialogue no longer listening, so it cannot end the dialogue a second time.
class TClientDialogue {
  public:
    TClientDialogue(TSockets& socket, TClientVoice voice, TDialogueHandlers handlers,
                    TReplyLimits limits = {});
    TClientDialogue(const TClientDialogue&) = delete;
    TClientDialogue& operator=(const TClientDialogue&) = delete;

    // A new dialogue, listening, not yet connected.
    void Begin();
    // Connects, the first reply awaited within `limitMs`, which covers the connection too (0: no
    // limit, as for every reply awaited with 0).
    void Connect(int limitMs);
    // Connects with no limit on any reply: the server takes as long as it takes, until it closes,
    // fails or the protocol ends the dialogue (the finger client's Stop).
    void Connect();
    // Connects with TLS from the first byte; the handshake has `handshakeLimitMs`.
    void ConnectSecure(int handshakeLimitMs);
    // Secures the open connection once the server's go-ahead is read.
    void StartTls(int handshakeLimitMs);

    // Waits for the next reply, within the stage's limit (as the limits allow); with 0, for as long
    // as it takes.
    void AwaitReply(int stageLimitMs);
    // The reply awaited is in: its limit no longer runs.
    void StopWaiting();
    // From now on events are not taken; the end follows, perhaps after a box.
    void StopListening();
    // Ends the dialogue and closes its connection: true for the call that ended it, false when
    // none was running.
    bool End();

    // The protocol has what it needed and runs a nested loop before it goes on (the new-mail
    // dialog): no reply or limit is taken meanwhile, and the server may leave without ending the
    // dialogue, which ConnectionGone then tells.
    void Hold();
    void Resume();
    bool ConnectionGone() const { return connectionGone_; }

    // The protocol found the connection unusable: told as socket error `error` on the current
    // connection, with that error's text.
    void Fail(int error);
    // The protocol found TLS unsafe to go on with: told as a failed TLS, for `reason`.
    void FailSecure(const QByteArray& reason);

    // Begun and not yet ended.
    bool Running() const { return phase_.Running(); }
    // Running and not yet ending: events from the connection are taken.
    bool Listening() const { return phase_.Listening(); }
    // The limit of the reply (or handshake) awaited last.
    int ReplyLimitMs() const { return phase_.ReplyLimitMs(); }

  private:
    enum class THandshake { None, Implicit, Upgrade };

    void DataAvailable(int socket);
    void SessionConnected(int socket);
    void Secured(int socket);
    void SessionClosed(int socket);
    void ErrorOccurred(int socket, int error, const QByteArray& text);
    void ReplyOverdue();
    void HandshakeDone(int socket);
    // Stops listening and waiting, then hands the end on.
    void Ended(const TDialogueEnd& end);

    TSockets& socket_;
    TClientVoice voice_;
    TDialogueHandlers handlers_;
    TReplyLimits limits_;
    TDialoguePhase phase_;  // listening, ending or ended, and the reply timer
    THandshake handshake_ = THandshake::None;
    bool held_ = false;
    bool connectionGone_ = false;
    QObject context_;  // the connections to the socket's events end with the dialogue
};

}  // namespace tesslane
