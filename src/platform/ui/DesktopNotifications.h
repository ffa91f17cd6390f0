#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "platform/Notifications.h"

namespace tesslane {

// Notifications through the desktop's notification server on the session bus. Every call is
// asynchronous, so a server that is slow to start or absent never holds up the program.
class TDesktopNotifications final : public QObject, public INotifications {
    Q_OBJECT
  public:
    explicit TDesktopNotifications(QObject* parent = nullptr);

    void Show(Notification notification) override;
    void Close() override;

  private slots:
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);

  private:
    void Send(Notification notification);

    // The server's number for the one shown (0: none), which the next one replaces.
    uint id_ = 0;
    // A close asked for while the server had not yet said the number of the one it shows.
    bool closeWhenShown_ = false;
    bool waitingForId_ = false;
    bool listening_ = false;
    // One asked for meanwhile: sent once that number is known, so that it replaces the other.
    std::optional<Notification> queued_;
    std::function<void()> onAction_;
};

}  // namespace tesslane
