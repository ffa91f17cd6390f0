#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/NotificationArea.h"

class QMenu;

namespace tesslane {

// An icon in the notification area. Releasing the right button opens PopupMenu at the mouse;
// a left double click raises OnDblClick, and so does an activation from a StatusNotifierItem
// host, which never reports a double click. The icon keeps its state while no notification area
// is there and goes on the desktop when SetHosting names one.
class TTrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    bool Active() const { return active_; }
    void SetActive(bool active);
    const QIcon& Icon() const { return iconPicture_; }
    void SetIcon(const QIcon& icon);
    const QString& ToolTip() const { return toolTip_; }
    void SetToolTip(const QString& text);
    QMenu* PopupMenu() const { return menu_; }
    void SetPopupMenu(QMenu* menu);

    // The notification area the icon is shown in: None takes the desktop's icon away; another
    // makes it, over the toolkit's protocol, which is the named one.
    TTrayProtocol Hosting() const { return hosting_; }
    void SetHosting(TTrayProtocol protocol);
    // The desktop's icon, while hosted.
    QSystemTrayIcon* DesktopIcon() const { return icon_.get(); }

  signals:
    void OnDblClick();
    // Active or ToolTip changed.
    void Changed();

  private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    std::unique_ptr<QSystemTrayIcon> icon_;
    TTrayProtocol hosting_ = TTrayProtocol::None;
    QIcon iconPicture_;
    QString toolTip_;
    QPointer<QMenu> menu_;
    bool active_ = false;
};

}  // namespace tesslane
