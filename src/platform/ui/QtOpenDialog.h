#pragma once

#include "platform/OpenDialog.h"

class QWidget;

namespace tesslane {

// The desktop's file-open dialog, titled "Select File:". It keeps the last file picked and
// starts from it the next time.
class TQtOpenDialog final : public IOpenDialog {
  public:
    explicit TQtOpenDialog(QWidget* parent) : parent_(parent) {}
    std::optional<QString> Execute(const QString& filter) override;

  private:
    QWidget* parent_;
    QString lastFile_;
};

}  // namespace tesslane
