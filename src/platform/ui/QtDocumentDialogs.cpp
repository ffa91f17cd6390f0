/*
 * Shows Qt's save, print and page setup dialogs modally; saving asks again until SaveNameProblem
 * has no objection or the user cancels.
 */
#include "platform/ui/QtDocumentDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>

#include "platform/SaveNameCheck.h"

namespace tesslane {

std::optional<QString> TQtDocumentDialogs::AskSaveFileName(QWidget* parent,
                                                           const QString& suggested) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A file is created or replaced as it is named: no type filter, no added extension.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(suggested);
    // The same dialog object runs again after a refusal, with the rejected name selected for the
    // user to correct.
    for (;;) {
        // Acceptance without a selected file counts as a cancel, which also keeps constFirst off
        // an empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dialog.selectedFiles().constFirst();
        const QString problem = SaveNameProblem(chosen);
        if (problem.isEmpty()) return chosen;
        QMessageBox::warning(&dialog, dialog.windowTitle(), problem);
        dialog.selectFile(chosen);
    }
}

bool TQtDocumentDialogs::AskPrint(QWidget* parent, QPrinter& printer) {
    // The dialog works on the caller's printer, so the chosen options are there when this returns.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void TQtDocumentDialogs::AskPrinterSetup(QWidget* parent, QPrinter& printer) {
    QPageSetupDialog dialog(&printer, parent);
    dialog.exec();
}

}  // namespace tesslane
