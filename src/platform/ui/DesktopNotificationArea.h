#pragma once

#include <memory>

#include "platform/NotificationArea.h"

namespace tesslane {

// The desktop's notification areas as they come and go: the X11 system tray and the session
// bus's StatusNotifierItem host. Made after the application object.
std::unique_ptr<INotificationArea> WatchNotificationArea();

}  // namespace tesslane
