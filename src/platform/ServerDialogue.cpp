#include "platform/ServerDialogue.h"

#include <algorithm>
#include <utility>

namespace tesslane {

namespace {

constexpr int kGraceMs = 1000;

}  // namespace

TServerDialogue::TServerDialogue(std::function<void()> replyOverdue)
    : replyOverdue_(std::move(replyOverdue)) {
    replyTimer_.setSingleShot(true);
    QObject::connect(&replyTimer_, &QTimer::timeout, &replyTimer_, [this] {
        if (replyOverdue_) replyOverdue_();
    });
}

void TServerDialogue::Begin() { phase_ = TPhase::Listening; }

void TServerDialogue::StopListening() {
    // An idle dialogue stays idle; moving it to Ending would make Running() true.
    if (phase_ == TPhase::Listening) phase_ = TPhase::Ending;
}

bool TServerDialogue::End() {
    if (phase_ == TPhase::Idle) return false;
    replyTimer_.stop();
    phase_ = TPhase::Idle;
    return true;
}

void TServerDialogue::AwaitReply(int stageLimitMs) {
    limitMs_ = stageLimitMs;
    graceGiven_ = false;
    if (limitMs_ > 0)
        replyTimer_.start(limitMs_);
    else
        replyTimer_.stop();
}

bool TServerDialogue::GraceForUnreadReply() {
    if (graceGiven_) return false;
    graceGiven_ = true;
    // Never longer than the limit itself: 300 ms gives 300 more, 30000 ms gives 1000.
    replyTimer_.start(std::min(limitMs_, kGraceMs));
    return true;
}

}  // namespace tesslane
