/*
 * Shows messages, errors and yes/no questions in modal Qt boxes, each call blocking until its box
 * closes.
 */
#pragma once

#include "platform/MessageBoxes.h"

namespace tesslane {

class TQtMessageBoxes final : public IMessageBoxes {
  public:
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    void ShowError(const QString& caption, const QString& text) override;
};

}  // namespace tesslane
