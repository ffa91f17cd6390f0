#include "platform/ui/QtMessageBoxes.h"

#include <QMessageBox>

namespace tesslane {

namespace {

int Run(QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons);
    box.setTextFormat(Qt::PlainText);
    // A resident program has no window of its own in front; the box must not open behind others.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec();
}

}  // namespace

void TQtMessageBoxes::ShowMessage(const QString& text) {
    Run(QMessageBox::NoIcon, QStringLiteral("Tesslane"), text, QMessageBox::Ok);
}

bool TQtMessageBoxes::AskYesNo(const QString& caption, const QString& text) {
    return Run(QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TQtMessageBoxes::ShowError(const QString& caption, const QString& text) {
    Run(QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

}  // namespace tesslane
