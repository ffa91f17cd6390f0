/*
 * Opens URLs, programs and documents through Qt and reports the outcome as a code.
 */
#pragma once

#include "platform/Shell.h"

namespace tesslane {

class TDesktopShell final : public IShell {
  public:
    int Open(const QByteArray& file, Show show) override;
};

}  // namespace tesslane
