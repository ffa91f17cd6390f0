#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

namespace tesslane {

// An icon in the notification area. Releasing the right button opens PopupMenu at the mouse;
// a left double click raises OnDblClick. Without a notification area the icon waits and appears
// when one starts.
class TTrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TTrayIcon(QObject* parent = nullptr);

    bool Active() const { return active_; }
    void SetActive(bool active);
    const QIcon& Icon() const { return iconPicture_; }
    void SetIcon(const QIcon& icon);
    const QString& ToolTip() const { return toolTip_; }
    void SetToolTip(const QString& text);
    QMenu* PopupMenu() const { return menu_; }
    void SetPopupMenu(QMenu* menu);

  signals:
    void OnDblClick();

  private:
    QSystemTrayIcon icon_;
    QIcon iconPicture_;
    QString toolTip_;
    QPointer<QMenu> menu_;
    bool active_ = false;
};

}  // namespace tesslane
