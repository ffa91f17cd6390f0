#pragma once

#include <QString>
#include <functional>

namespace tesslane {

// The desktop's notifications. The program shows one at a time: showing another replaces it.
class INotifications {
  public:
    struct Notification {
        QString summary;
        QString body;
        QString actionLabel;             // the one action offered, or empty for none
        std::function<void()> onAction;  // run when the user picks it
    };

    virtual ~INotifications() = default;
    // Returns at once; with no notification server nothing is shown, and nothing is said of it.
    virtual void Show(Notification notification) = 0;
    // Takes the one shown off the desktop; nothing happens when none is.
    virtual void Close() = 0;
};

}  // namespace tesslane
