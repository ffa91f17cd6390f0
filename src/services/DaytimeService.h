#pragma once

#include <QByteArray>
#include <QObject>

#include "services/DaytimeText.h"

namespace tesslane {

class IServiceHost;
class TSockets;

// The daytime server: every connection gets the local date and time and is closed; several
// connections may be served at once.
class TDaytimeService : public QObject {
    Q_OBJECT
  public:
    TDaytimeService(IServiceHost& host, TSockets& sockets, QObject* parent = nullptr);

    int QuietOpen();
    void OpenDaytimeListener();
    void CloseDaytimeListener();

  private:
    // The listening component's events.
    void Sockets1SessionAvailable(int socket);
    void Sockets1DataNeeded(int socket);
    void Sockets1ErrorOccurred(int socket, int error, const QByteArray& msg);
    void Sockets1SessionClosed(int socket);

    IServiceHost& host_;
    TSockets& sockets_;
    TTimeTextCache text_{DaytimeText, 60};
};

}  // namespace tesslane
