#include "platform/ServerDialogue.h"

#include <utility>

namespace tesslane {

TServerDialogue::TServerDialogue(std::function<void()> replyOverdue)
    : replyOverdue_(std::move(replyOverdue)) {
    replyTimer_.setSingleShot(true);
    QObject::connect(&replyTimer_, &QTimer::timeout, &replyTimer_, [this] {
        if (replyOverdue_) replyOverdue_();
    });
}

void TServerDialogue::Begin() { phase_ = TPhase::Listening; }

void TServerDialogue::StopListening() {
    if (phase_ == TPhase::Listening) phase_ = TPhase::Ending;
}

bool TServerDialogue::End() {
    if (phase_ == TPhase::Idle) return false;
    replyTimer_.stop();
    phase_ = TPhase::Idle;
    return true;
}

void TServerDialogue::AwaitReply(int stageLimitMs) {
    replyTimer_.start(replyTimeoutOverrideMs_ > 0 ? replyTimeoutOverrideMs_ : stageLimitMs);
}

}  // namespace tesslane
