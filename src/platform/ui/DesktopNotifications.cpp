#include "platform/ui/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <utility>

namespace tesslane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification itself runs too, where the server offers that.
const QString kActionKey = QStringLiteral("default");

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

TDesktopNotifications::TDesktopNotifications(QObject* parent) : QObject(parent) {}

void TDesktopNotifications::Show(Notification notification) {
    if (waitingForId_) {
        queued_ = std::move(notification);
        closeWhenShown_ = false;
        return;
    }
    Send(std::move(notification));
}

void TDesktopNotifications::Send(Notification notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Not at start-up: a user who never turns notifications on never waits for the bus.
    if (!listening_) {
        listening_ = true;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(NotificationClosed(uint, uint)));
    }
    onAction_ = std::move(notification.onAction);
    QStringList actions;
    if (!notification.actionLabel.isEmpty()) actions << kActionKey << notification.actionLabel;
    QDBusMessage call = Call(QStringLiteral("Notify"));
    call << QStringLiteral("Tesslane") << id_ << QStringLiteral("tesslane") << notification.summary
         << notification.body << actions << QVariantMap() << -1;
    closeWhenShown_ = false;
    waitingForId_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);  // deletes itself
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        waitingForId_ = false;
        // No server: nothing shown, and nothing to say about it.
        if (!reply.isError()) id_ = reply.value();
        if (closeWhenShown_) {
            Close();
        } else if (queued_) {
            Send(*std::exchange(queued_, std::nullopt));
        }
    });
}

void TDesktopNotifications::Close() {
    queued_.reset();
    if (waitingForId_) {
        closeWhenShown_ = true;
        return;
    }
    if (id_ == 0) return;
    QDBusMessage call = Call(QStringLiteral("CloseNotification"));
    call << id_;
    id_ = 0;
    closeWhenShown_ = false;
    QDBusConnection::sessionBus().asyncCall(call);
}

void TDesktopNotifications::ActionInvoked(uint id, const QString& key) {
    if (id == 0 || id != id_ || key != kActionKey || !onAction_) return;
    onAction_();
}

void TDesktopNotifications::NotificationClosed(uint id, uint /*reason*/) {
    if (id == id_) id_ = 0;
}

}  // namespace tesslane
