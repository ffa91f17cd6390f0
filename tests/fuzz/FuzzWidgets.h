#pragma once

// For the fuzz targets that need a window: the application object with widgets, on the
// offscreen platform, so they run without a display.

namespace tesslane::fuzz {

// Creates the application object the first time, instead of StartApplication.
void StartWidgetApplication(int* argc, char*** argv);

}  // namespace tesslane::fuzz
