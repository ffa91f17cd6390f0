/*
 * Implements the document dialogs with Qt's own; it holds no state, and each call builds a new
 * dialog.
 */
#pragma once

#include "platform/ui/DocumentDialogs.h"

namespace tesslane {

class TQtDocumentDialogs final : public IDocumentDialogs {
  public:
    std::optional<QString> AskSaveFileName(QWidget* parent, const QString& suggested) override;
    bool AskPrint(QWidget* parent, QPrinter& printer) override;
    void AskPrinterSetup(QWidget* parent, QPrinter& printer) override;
};

}  // namespace tesslane
