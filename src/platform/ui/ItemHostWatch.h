#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace tesslane {

// Whether a StatusNotifierItem host is there to show the program's icons: the session bus has
// a StatusNotifierWatcher, and it reports a registered host. The bus tells of each change, so
// nothing is polled.
class TItemHostWatch final : public QObject {
    Q_OBJECT
  public:
    explicit TItemHostWatch(QObject* parent = nullptr);

    bool Present() const { return present_; }
    // Asks the watcher now and waits for its answer.
    bool PresentNow();

  signals:
    void Changed();

  private slots:
    void HostsChanged();

  private:
    void WatcherChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    void Set(bool present);

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    unsigned asked_ = 0;
    bool present_ = false;
};

}  // namespace tesslane
