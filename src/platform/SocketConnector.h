#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "platform/SocketAddress.h"
#include "platform/SocketFd.h"
#include "platform/SocketNotifier.h"

class QHostInfo;

namespace tesslane {

// One outgoing connection being made: resolve the host unless it is numeric, then try each address
// in the resolver's order until one connects. done runs once, from the event loop, when a socket is
// connected or every address has failed; the connector must not be destroyed inside done. The
// connection's socket number is taken when it starts and kept by every attempt, so a failure,
// even of the name's lookup, names the socket that was tried.
class TSocketConnector : public QObject {
  public:
    TSocketConnector(const QString& host, quint16 port, std::function<void()> done);
    ~TSocketConnector() override;

    void Start();

    // After done: the connected socket (invalid if none) and where it leads, or the WinSock code.
    TSocketFd TakeSocket() { return std::move(connected_); }
    const TSocketAddress& Peer() const { return peer_; }
    const QString& Host() const { return host_; }
    int Error() const { return error_; }
    // The socket number the attempts used; -1 if no socket could be made.
    int TriedSocket() const { return tried_; }

  private:
    void Resolved(const QHostInfo& info);
    void TryNext();
    void AttemptEnded();
    void Fail(int code);

    QString host_;
    quint16 port_;
    std::function<void()> done_;
    int lookupId_ = -1;
    std::vector<TSocketAddress> candidates_;
    std::size_t next_ = 0;
    TSocketFd reserved_;  // holds the connection's number between attempts
    int tried_ = -1;
    TSocketFd attempt_;
    TNotifierPtr attemptWatcher_;  // after attempt_, so it is switched off before the close
    TSocketFd connected_;
    TSocketAddress peer_;
    int error_ = 0;
};

}  // namespace tesslane
