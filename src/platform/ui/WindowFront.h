#pragma once

class QWidget;

namespace tesslane {

// Shows a window as a menu command does: not minimised (a maximised one stays maximised), in
// front of the others and active. A window manager may have minimised it meanwhile, even one
// whose title bar offers no such button.
void ShowInFront(QWidget& window);

}  // namespace tesslane
