#include "client/DialoguePhase.h"

#include <algorithm>
#include <utility>

namespace tesslane {

namespace {

constexpr int kGraceMs = 1000;

}  // namespace

TDialoguePhase::TDialoguePhase(std::function<void()> replyOverdue)
    : replyOverdue_(std::move(replyOverdue)) {
    replyTimer_.setSingleShot(true);
    QObject::connect(&replyTimer_, &QTimer::timeout, &replyTimer_, [this] {
        if (replyOverdue_) replyOverdue_();
    });
}

void TDialoguePhase::Begin() { phase_ = TPhase::Listening; }

void TDialoguePhase::StopListening() {
    if (phase_ == TPhase::Listening) phase_ = TPhase::Ending;
}

bool TDialoguePhase::End() {
    if (phase_ == TPhase::Idle) return false;
    replyTimer_.stop();
    phase_ = TPhase::Idle;
    return true;
}

void TDialoguePhase::AwaitReply(int stageLimitMs) {
    limitMs_ = stageLimitMs;
    graceGiven_ = false;
    if (limitMs_ > 0)
        replyTimer_.start(limitMs_);
    else
        replyTimer_.stop();
}

bool TDialoguePhase::GraceForUnreadReply() {
    if (graceGiven_) return false;
    graceGiven_ = true;
    replyTimer_.start(std::min(limitMs_, kGraceMs));
    return true;
}

}  // namespace tesslane
