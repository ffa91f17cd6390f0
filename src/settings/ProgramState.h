#pragma once

#include <QByteArray>
#include <cstdint>

#include "settings/Settings.h"

namespace tesslane {

// The program-wide state of one run: created by main() (or a test) and handed to every window
// and service. Nothing here is saved except through SaveSettings.
struct TProgramState {
    TSettings Settings;
    QByteArray LoginName;  // the login name in use, settled once at start-up

    bool FingerBusy = false;
    // The finger listener is open; "F&inger Enabled" shows it by its check mark.
    bool FingerListening = false;
    // Interval checking is switched on; "Mail &Notify Enabled" shows it by its check mark. Not
    // always POPIntChecking: a refusal of the item takes the mark off and keeps the setting.
    bool MailNotifyEnabled = false;
    bool MailCheckInProgress = false;
    std::uint16_t LastMessageCount = 0;
    std::int32_t LastMailboxSize = 0;
    std::uint16_t MinutesSinceCheck = 0;
    bool MailSendInProgress = false;
    bool FingerQueryActive = false;

    bool TerminationRequested = false;
    // The status the process ends with: not 0 when start-up could not open the finger port.
    int ExitStatus = 0;
};

}  // namespace tesslane
