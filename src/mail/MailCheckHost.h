#pragma once

#include <QString>
#include <cstdint>

#include "settings/ServiceHost.h"

namespace tesslane {

// What a mail check needs besides the common services: the main tray icon's status, the two menu
// items a check locks, and the new-mail actions and interval switch of the schedule.
class IMailCheckHost : public IServiceHost {
  public:
    static constexpr int kIdlePicture = -1;

    // The tooltip, and a picture of the check's image list (or the idle one).
    virtual void SetCheckStatus(const QString& toolTip, int picture) = 0;
    // "&Check Mail..." and "&Setup...".
    virtual void SetCheckItemsEnabled(bool enabled) = 0;
    virtual void NotifyNewMail(std::uint16_t count) = 0;
    virtual void StopIntervalChecking() = 0;
    virtual void HideNewMailIcon() = 0;
};

}  // namespace tesslane
