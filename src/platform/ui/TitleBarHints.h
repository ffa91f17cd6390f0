#pragma once

class QWidget;

namespace tesslane {

// Asks the window manager for exactly the title-bar buttons the window's flags name (close box,
// system menu, minimise, maximise) and for no resizing, each time the window is shown. Window
// managers draw every button unless told otherwise, so leaving a button out of the flags is not
// enough; a window without a minimise button that a manager minimises all the same is shown
// normal again at once. The hints are not written on a platform without such a window manager.
void KeepTitleBarToFlags(QWidget& window);

}  // namespace tesslane
