#pragma once

#include <QByteArray>

namespace tesslane {

// The desktop's "open" verb. Results follow the old shell's convention: above 32 is success.
class IShell {
  public:
    enum class Show { Normal, Maximized };
    static constexpr int kFileNotFound = 2;
    static constexpr int kAccessDenied = 5;
    static constexpr int kNoAssociation = 31;
    static constexpr int kSuccess = 42;

    virtual ~IShell() = default;
    // An executable file is started with no arguments, a name without a slash being looked up on
    // the program path (PATH) first; any other existing file, and a URL, go to the desktop's
    // opener. The text is never split into a program and arguments.
    virtual int Open(const QByteArray& file, Show show) = 0;
};

}  // namespace tesslane
