/*
 * Gives the progress window its object name and title, and nothing more.
 */
#include "mail/SendingMailDlg.h"

namespace tesslane {

TSendingMailDlg::TSendingMailDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SendingMailDlg"));
    setWindowTitle(QStringLiteral("Sending Mail"));
}

}  // namespace tesslane
