#pragma once

#include "platform/StorePaths.h"

namespace tesslane {

class IMessageBoxes;
class INotifications;
class IShell;
class IClock;
class IKeyring;
class ISound;
class ISystemFacts;
class TDataProtection;
class INotificationArea;

// The seams through which the program reaches the desktop; main() passes the real ones, tests
// pass fakes. None is owned here.
struct TPlatformServices {
    IMessageBoxes* boxes = nullptr;
    IShell* shell = nullptr;
    IClock* clock = nullptr;
    ISound* sound = nullptr;
    ISystemFacts* system = nullptr;
    const TDataProtection* protection = nullptr;
    TStorePaths paths;
    INotifications* notifications = nullptr;
    // Where the tray icons can go; without one, the icons are made at once as if a tray existed.
    INotificationArea* area = nullptr;
    IKeyring* keyring = nullptr;
};

}  // namespace tesslane
