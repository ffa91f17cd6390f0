/*
 * Sets the object name and title of the program's setup dialog.
 */
#include "shell/SetupDialog.h"

namespace tesslane {

TSetupDialog::TSetupDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetupDialog"));
    setWindowTitle(QStringLiteral("Tesslane Setup"));
}

}  // namespace tesslane
