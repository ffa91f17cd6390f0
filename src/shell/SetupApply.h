#pragma once

#include "settings/Settings.h"

namespace tesslane {

struct TProgramState;
class ISetupHost;

// Confirms the setup dialog. `boxes` holds what the dialog's controls show, each in the member
// of the setting it stands for. Each step takes effect at once; an empty POP value or a bad POP
// port (with mail notify on) stops with its message before anything is saved, leaving the earlier
// steps in effect. True when everything was applied and saved, so the dialog may close.
bool ApplySetup(const TSettings& boxes, TProgramState& state, ISetupHost& host);

}  // namespace tesslane
