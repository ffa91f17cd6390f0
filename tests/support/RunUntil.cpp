/*
 * Asks the caller's condition before each short pass of the event loop, until it holds or the time
 * is up.
 */
#include "support/RunUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace tesslane::test {

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the blocking wait below when nothing else happens.
    QTimer wake;
    wake.setInterval(1);
    wake.start();
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents by itself can leave objects passed to deleteLater alive, so their
        // deletions are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace tesslane::test
