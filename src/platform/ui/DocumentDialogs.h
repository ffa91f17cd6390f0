#pragma once

#include <QString>
#include <optional>

class QPrinter;
class QWidget;

namespace tesslane {

// The platform's file-save, print and printer-setup dialogs. Each is modal and runs a nested
// event loop; tests put fakes in their place.
class IDocumentDialogs {
  public:
    virtual ~IDocumentDialogs() = default;
    // The file chosen to save to, starting from suggested; nothing when the user cancels. The
    // folder of the name exists and the name is not a read-only file.
    virtual std::optional<QString> AskSaveFileName(QWidget* parent, const QString& suggested) = 0;
    // Lets the user choose the printer and its options; false when the user cancels.
    virtual bool AskPrint(QWidget* parent, QPrinter& printer) = 0;
    // Page and paper settings for later printing.
    virtual void AskPrinterSetup(QWidget* parent, QPrinter& printer) = 0;
};

}  // namespace tesslane
