#pragma once

#include <QString>

namespace tesslane {

// The platform's message dialogs. Each is modal and runs a nested event loop, so socket events
// and timer ticks go on being handled while one is open.
class IMessageBoxes {
  public:
    virtual ~IMessageBoxes() = default;
    // The simple box: the text, one OK button, the application title as caption, no icon.
    virtual void ShowMessage(const QString& text) = 0;
    // Information icon, buttons Yes and No; true for Yes.
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
    // Error icon, one OK button.
    virtual void ShowError(const QString& caption, const QString& text) = 0;
};

}  // namespace tesslane
