#pragma once

#include <QTimer>
#include <functional>

namespace tesslane {

// The phases and the reply limit of one dialogue with a server, as the program's clients hold it:
// it listens from its start until it begins to end, ends once, and waits at most a stage's limit
// for each reply. The client dialogue (ClientDialogue.h) holds one under its connection.
//
// A box shown on the way out runs a nested event loop: whatever the connection raises then finds
// the dialogue no longer listening, so it cannot end the dialogue a second time.
class TDialoguePhase {
  public:
    // `replyOverdue` runs when a reply awaited has not come within its limit.
    explicit TDialoguePhase(std::function<void()> replyOverdue);

    // A new dialogue, listening.
    void Begin();
    // From now on events are not taken; the end follows, perhaps after a box.
    void StopListening();
    // Ends the dialogue: true for the call that ended it, false when none was running.
    bool End();

    // Begun and not yet ended.
    bool Running() const { return phase_ != TPhase::Idle; }
    // Running and not yet ending: events from the connection are taken.
    bool Listening() const { return phase_ == TPhase::Listening; }

    // Waits for the next reply, within `stageLimitMs` (0: for as long as it takes).
    void AwaitReply(int stageLimitMs);
    // The reply awaited is in (or no longer awaited): its limit no longer runs.
    void StopWaiting() { replyTimer_.stop(); }
    // The limit ran out while bytes of the reply wait unread: they are read first, and if the
    // reply is still not whole after a short grace, it is overdue after all. True when the grace
    // is given, once per reply awaited; a server that trickles its reply cannot stretch it.
    bool GraceForUnreadReply();
    // The limit of the reply awaited last.
    int ReplyLimitMs() const { return limitMs_; }

  private:
    enum class TPhase { Idle, Listening, Ending };

    TPhase phase_ = TPhase::Idle;
    QTimer replyTimer_;
    int limitMs_ = 0;
    bool graceGiven_ = false;
    std::function<void()> replyOverdue_;
};

}  // namespace tesslane
