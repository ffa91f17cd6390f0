#pragma once

#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace tesslane {

// The end of the desktop session: SIGTERM and SIGHUP, and SIGINT (Ctrl+C in a terminal) alike,
// turned into an ordinary event through a self-pipe, so the program ends from its event loop and
// never inside a signal handler. One instance per process.
class TSessionEnd : public QObject {
    Q_OBJECT
  public:
    explicit TSessionEnd(QObject* parent = nullptr);
    ~TSessionEnd() override;

  signals:
    void EndSession();

  private:
    void Drain();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
    struct sigaction oldInt_ {};
    bool intHandled_ = false;
};

}  // namespace tesslane
