#pragma once

#include <QSocketNotifier>
#include <memory>

namespace tesslane {

// A notifier is often dropped from inside its own activated signal, so it is switched off at once
// and deleted later by the event loop; its parent deletes whatever is still pending when it dies.
struct TNotifierRelease {
    void operator()(QSocketNotifier* notifier) const {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};

using TNotifierPtr = std::unique_ptr<QSocketNotifier, TNotifierRelease>;

// The parent must outlive the returned pointer.
inline TNotifierPtr MakeNotifier(int fd, QSocketNotifier::Type type, QObject* parent) {
    return TNotifierPtr(new QSocketNotifier(fd, type, parent));
}

}  // namespace tesslane
