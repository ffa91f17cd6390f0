#include "platform/ui/TrayIcon.h"

#include <QMenu>

namespace tesslane {

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent) {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) emit OnDblClick();
            });
}

void TTrayIcon::SetActive(bool active) {
    active_ = active;
    icon_.setVisible(active);
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    iconPicture_ = icon;
    icon_.setIcon(icon);
}

void TTrayIcon::SetToolTip(const QString& text) {
    // A busy service sets the same text once per client; the tray host is told only of a change.
    if (text == toolTip_) return;
    toolTip_ = text;
    icon_.setToolTip(text);
}

void TTrayIcon::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
    icon_.setContextMenu(menu);
}

}  // namespace tesslane
