#include "platform/ui/SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace tesslane {

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    // The text cannot be edited; the value still moves by the arrows.
    lineEdit()->setReadOnly(true);
    setSingleStep(1);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            event->accept();  // only single steps
            return;
        default:
            break;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.front().isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QApplication::beep();
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

}  // namespace tesslane
