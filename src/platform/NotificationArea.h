#pragma once

#include <QObject>

namespace tesslane {

// How a tray icon reaches the notification area: the X11 system tray (XEmbed), or a
// StatusNotifierItem host on the session bus.
enum class TTrayProtocol { None, XEmbed, StatusNotifierItem };

// Which notification areas the desktop offers now. Changed() follows every change, so the
// program can put its icons there once one exists and take them away when it goes.
class INotificationArea : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The X11 system-tray selection of the program's screen has an owner.
    virtual bool XEmbedTray() const = 0;
    // A StatusNotifierWatcher on the session bus reports a registered host.
    virtual bool ItemHost() const = 0;
    // The same, asked again and waited for: what the toolkit finds when it asks, as it does
    // at its first icon. A tray and a host that start together are seen one after the other.
    virtual bool ItemHostNow() { return ItemHost(); }

  signals:
    void Changed();
};

// The protocol icons made now would use, given the one the toolkit chose for its first icon
// (None while it has made none): it asks once, preferring a StatusNotifierItem host, and keeps
// its choice for every later icon.
constexpr TTrayProtocol UsableTrayProtocol(bool xembedTray, bool itemHost, TTrayProtocol chosen) {
    switch (chosen) {
        case TTrayProtocol::XEmbed:
            return xembedTray ? TTrayProtocol::XEmbed : TTrayProtocol::None;
        case TTrayProtocol::StatusNotifierItem:
            return itemHost ? TTrayProtocol::StatusNotifierItem : TTrayProtocol::None;
        case TTrayProtocol::None:
            break;
    }
    if (itemHost) return TTrayProtocol::StatusNotifierItem;
    return xembedTray ? TTrayProtocol::XEmbed : TTrayProtocol::None;
}

}  // namespace tesslane
