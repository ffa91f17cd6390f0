#pragma once

#include <algorithm>

namespace tesslane {

// How long a client dialogue waits for each reply. The limits are the stage tables' own; a
// shorter bound for every stage, the handshake included, lets a test meet a silent server within
// a moment instead of minutes.
class TReplyLimits {
  public:
    // Every stage its own limit, as the program runs.
    constexpr TReplyLimits() = default;
    // No stage waits longer than `milliseconds`.
    static constexpr TReplyLimits AtMost(int milliseconds) { return TReplyLimits(milliseconds); }

    // The limit of a stage whose table gives it `stageLimitMs`; a stage without one (0) keeps none.
    constexpr int Of(int stageLimitMs) const {
        return atMostMs_ > 0 ? std::min(stageLimitMs, atMostMs_) : stageLimitMs;
    }

  private:
    constexpr explicit TReplyLimits(int atMostMs) : atMostMs_(atMostMs) {}

    int atMostMs_ = 0;
};

}  // namespace tesslane
