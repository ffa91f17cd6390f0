#include "platform/ui/WindowFront.h"

#include <QWidget>

namespace tesslane {

void ShowInFront(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace tesslane
