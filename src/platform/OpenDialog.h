#pragma once

#include <QString>
#include <optional>

namespace tesslane {

// The file-open dialog: modal, an existing file only. `filter` is in the old form,
// "Description|patterns|Description|patterns", the first pair chosen at first.
class IOpenDialog {
  public:
    virtual ~IOpenDialog() = default;
    // The full path of the file picked, nothing when the user cancelled.
    virtual std::optional<QString> Execute(const QString& filter) = 0;
};

}  // namespace tesslane
