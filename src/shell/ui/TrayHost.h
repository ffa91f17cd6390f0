#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

#include "platform/NotificationArea.h"

namespace tesslane {

class TTrayIcon;
class TTrayFallback;
struct TTrayMenus;

// Puts the tray icons into the notification area while there is one, and shows the tray menus
// in a window of their own when there has been none for a while: after start-up, and each time
// the area goes away. The icons are made only once an area exists, since the toolkit picks its
// tray protocol when it makes its first icon.
class TTrayHost : public QObject {
    Q_OBJECT
  public:
    struct TIcons {
        TTrayIcon* main = nullptr;
        TTrayIcon* newMail = nullptr;
        TTrayIcon* programs = nullptr;
    };
    static constexpr std::chrono::milliseconds kNoAreaWait{10000};

    // Without an area to watch, the icons are made at once, as if a tray existed.
    TTrayHost(INotificationArea* area, const TTrayMenus& menus, TIcons icons);
    ~TTrayHost() override;

    // How long the program waits for a notification area before it shows its window.
    void SetNoAreaWait(std::chrono::milliseconds wait);
    // Where the icons are now.
    TTrayProtocol Hosting() const { return hosting_; }
    // The window, once it was first wanted.
    TTrayFallback* Fallback() const { return fallback_.get(); }

  private:
    void Follow();
    void ShowFallback();
    void FollowNewMail();

    INotificationArea* area_;
    const TTrayMenus& menus_;
    TIcons icons_;
    TTrayProtocol chosen_ = TTrayProtocol::None;
    TTrayProtocol hosting_ = TTrayProtocol::None;
    QTimer noAreaTimer_;
    std::unique_ptr<TTrayFallback> fallback_;
};

}  // namespace tesslane
