/*
 * Gives the finger client's widget its object name and window title.
 */
#include "fingerclient/FingerForm.h"

namespace tesslane {

TFingerForm::TFingerForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FingerForm"));
    setWindowTitle(QStringLiteral("Finger Client"));
}

}  // namespace tesslane
