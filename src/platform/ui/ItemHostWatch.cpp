#include "platform/ui/ItemHostWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariant>

namespace tesslane {

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
const QString kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that does not answer must not hold the program up for long.
constexpr int kAnswerMs = 2000;

QDBusMessage HostQuestion() {
    QDBusMessage question = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << kInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that is not running.
    question.setAutoStartService(false);
    return question;
}

bool HostRegistered(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

}  // namespace

TItemHostWatch::TItemHostWatch(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()) {
    if (!bus_.isConnected()) return;
    watcher_.setConnection(bus_);
    watcher_.addWatchedService(kService);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &TItemHostWatch::WatcherChanged);
    bus_.connect(kService, kPath, kInterface, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(HostsChanged()));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("StatusNotifierHostUnregistered"),
                 this, SLOT(HostsChanged()));
    // The toolkit asks the same question, at once, when it makes its first icon; the first
    // answer is waited for, so both agree on where the icons made at start-up go.
    PresentNow();
}

bool TItemHostWatch::PresentNow() {
    if (!bus_.isConnected()) return false;
    ++asked_;  // this answer is newer than any on its way
    // Told by the return value; whoever asked acts on it, so no change is announced.
    present_ = HostRegistered(bus_.call(HostQuestion(), QDBus::Block, kAnswerMs));
    return present_;
}

void TItemHostWatch::WatcherChanged(const QString& /*service*/, const QString& /*oldOwner*/,
                                    const QString& newOwner) {
    if (newOwner.isEmpty()) {
        ++asked_;  // an answer still on its way is about the watcher that went
        Set(false);
        return;
    }
    HostsChanged();
}

void TItemHostWatch::HostsChanged() {
    const unsigned question = ++asked_;
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(HostQuestion()), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // Only the latest question tells how things are now.
                if (question == asked_) Set(HostRegistered(call->reply()));
            });
}

void TItemHostWatch::Set(bool present) {
    if (present == present_) return;
    present_ = present;
    emit Changed();
}

}  // namespace tesslane
