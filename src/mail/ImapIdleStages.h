#pragma once

#include <QByteArray>
#include <cstdint>

namespace tesslane {

// Where the IDLE connection is: the reply it waits for, or none.
enum class TIdleStage : std::uint8_t {
    Down = 0,           // no connection; a next try may wait
    LoggingIn = 1,      // the check's greeting, STARTTLS and login on the IDLE connection
    ExamineAnswer = 2,  // the folder selected read-only (RFC 3501 6.3.2)
    StatusAnswer = 3,   // MESSAGES and UIDNEXT, as a check reads them
    IdleAnswer = 4,     // the server's "+" to IDLE (RFC 2177 3)
    Idling = 5,         // news awaited, for as long as it takes
    DoneAnswer = 6,     // IDLE's completion after DONE
};

// How long the stage's reply may take; 0: no limit.
int IdleStageReplyLimitMs(TIdleStage stage);
// What the log says of a refusal at the stage, the server's reply line after it.
QByteArray IdleStageRefusal(TIdleStage stage, const QByteArray& replyLine);

// "30 seconds", "15 minutes"; a time the tests shorten below a second in milliseconds.
QByteArray IdleDelayText(int ms);

}  // namespace tesslane
