/*
 * Gives the send-mail window its object name and title, and nothing more.
 */
#include "mail/SendMailDialog.h"

namespace tesslane {

TSendMailDialog::TSendMailDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SendMailDialog"));
    setWindowTitle(QStringLiteral("Send E-Mail"));
}

}  // namespace tesslane
