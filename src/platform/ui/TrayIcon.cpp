#include "platform/ui/TrayIcon.h"

#include <QMenu>

namespace tesslane {

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent) {}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::SetHosting(TTrayProtocol protocol) {
    if (protocol == hosting_) return;
    hosting_ = protocol;
    icon_.reset();
    if (protocol == TTrayProtocol::None) return;
    // The toolkit picks the protocol when its first icon is made, so the icon is made only now.
    icon_ = std::make_unique<QSystemTrayIcon>(this);
    icon_->setIcon(iconPicture_);
    icon_->setToolTip(toolTip_);
    icon_->setContextMenu(menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
    icon_->setVisible(active_);
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    // A StatusNotifierItem host sends one activation per click and no double click.
    const QSystemTrayIcon::ActivationReason command = hosting_ == TTrayProtocol::StatusNotifierItem
                                                          ? QSystemTrayIcon::Trigger
                                                          : QSystemTrayIcon::DoubleClick;
    if (reason == command) emit OnDblClick();
}

void TTrayIcon::SetActive(bool active) {
    const bool changed = active != active_;
    active_ = active;
    if (icon_) icon_->setVisible(active);
    if (changed) emit Changed();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    iconPicture_ = icon;
    if (icon_) icon_->setIcon(icon);
}

void TTrayIcon::SetToolTip(const QString& text) {
    // A busy service sets the same text once per client; the tray host is told only of a change.
    if (text == toolTip_) return;
    toolTip_ = text;
    if (icon_) icon_->setToolTip(text);
    emit Changed();
}

void TTrayIcon::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
    if (icon_) icon_->setContextMenu(menu);
}

}  // namespace tesslane
