#include "FuzzWidgets.h"

#include <QApplication>

namespace tesslane::fuzz {

void StartWidgetApplication(int* argc, char*** argv) {
    // Read when the application is made; a display the run may have is never used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed, as in StartApplication: the toolkit's globals are gone before the end.
    static QApplication* const app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
}

}  // namespace tesslane::fuzz
