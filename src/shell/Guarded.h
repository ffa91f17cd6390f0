#pragma once

#include <QString>
#include <exception>

#include "platform/MessageBoxes.h"
#include "platform/RegistryError.h"

namespace tesslane {

// Runs an event handler: an error raised inside it ends that handler with its text in a box, and
// the program goes on.
template <typename Handler>
void RunGuarded(IMessageBoxes& boxes, Handler&& handler) {
    try {
        handler();
    } catch (const ERegistryException& e) {
        boxes.ShowMessage(e.Text());
    } catch (const std::exception& e) {
        boxes.ShowMessage(QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace tesslane
