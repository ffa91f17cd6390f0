#pragma once

#include "platform/Sockets.h"

namespace tesslane {

// Opens a listener with the quiet flag set, so a failure is only recorded; the error code of the
// attempt, 0 when it opened.
inline int ListenQuietly(TSockets& sockets) {
    sockets.SetQuiet(true);
    sockets.Listen();
    sockets.SetQuiet(false);
    return sockets.TakeLastError();
}

}  // namespace tesslane
