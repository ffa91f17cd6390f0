/*
 * Asks for one existing file in a modal dialog and returns the pick, or nothing on a cancel.
 */
#include "platform/ui/QtOpenDialog.h"

#include <QFileDialog>

#include "platform/FileFilter.h"

namespace tesslane {

std::optional<QString> TQtOpenDialog::Execute(const QString& filter) {
    QFileDialog dialog(parent_, QStringLiteral("Select File:"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(filter));
    if (!lastFile_.isEmpty()) dialog.selectFile(lastFile_);
    // A cancel leaves lastFile_ untouched, so the next call still starts from the last file
    // accepted.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    lastFile_ = files.front();
    return lastFile_;
}

}  // namespace tesslane
