#include "mail/ImapIdleStages.h"

#include <array>
#include <cstddef>

namespace tesslane {

namespace {

constexpr int kMinute = 60 * 1000;

struct TStage {
    TIdleStage stage;
    int replyLimitMs;
    const char* refusal;  // empty: the stage has no reply of its own to refuse
};

constexpr std::array<TStage, 7> kStages{{
    {.stage = TIdleStage::Down, .replyLimitMs = 0, .refusal = ""},
    {.stage = TIdleStage::LoggingIn, .replyLimitMs = 0, .refusal = ""},
    {.stage = TIdleStage::ExamineAnswer, .replyLimitMs = kMinute, .refusal = "EXAMINE refused: "},
    {.stage = TIdleStage::StatusAnswer, .replyLimitMs = kMinute, .refusal = "STATUS refused: "},
    {.stage = TIdleStage::IdleAnswer, .replyLimitMs = kMinute, .refusal = "IDLE refused: "},
    {.stage = TIdleStage::Idling, .replyLimitMs = 0, .refusal = "IDLE ended by the server: "},
    {.stage = TIdleStage::DoneAnswer, .replyLimitMs = kMinute, .refusal = "DONE refused: "},
}};

constexpr bool InStageOrder() {
    for (std::size_t i = 0; i < kStages.size(); ++i)
        if (static_cast<std::size_t>(kStages[i].stage) != i) return false;
    return true;
}
static_assert(InStageOrder());

const TStage& Of(TIdleStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

}  // namespace

int IdleStageReplyLimitMs(TIdleStage stage) { return Of(stage).replyLimitMs; }

QByteArray IdleStageRefusal(TIdleStage stage, const QByteArray& replyLine) {
    return Of(stage).refusal + replyLine;
}

QByteArray IdleDelayText(int ms) {
    if (ms >= kMinute && ms % kMinute == 0) {
        const int minutes = ms / kMinute;
        return QByteArray::number(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    if (ms >= 1000 && ms % 1000 == 0) {
        const int seconds = ms / 1000;
        return QByteArray::number(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return QByteArray::number(ms) + " ms";
}

}  // namespace tesslane
