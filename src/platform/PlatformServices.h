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
    IKeyring* keyring = nullptr;
};

}  // namespace tesslane
