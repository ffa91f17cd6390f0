#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QTimer>

#include "platform/DateTimeText.h"
#include "services/FingerFileCache.h"
#include "services/FingerReply.h"
#include "services/RefusedPeers.h"

namespace tesslane {

struct TProgramState;
class IServiceHost;
class TSockets;

// The finger server: one session at a time on the listening component, one query per
// connection, the reply composed from the settings, the login name and the machine's facts.
class TFingerService : public QObject {
    Q_OBJECT
  public:
    TFingerService(TProgramState& state, IServiceHost& host, TSockets& sockets,
                   QObject* parent = nullptr);
    ~TFingerService() override;

    // The quiet opening at start-up: the error code of the listen, 0 when it opened.
    int QuietOpen();
    // Failures arrive as error events, which are shown and logged.
    void OpenFingerListener();
    void CloseFingerListener();

    // A client that has sent no query by then is closed, and its address is refused for a while
    // after, so one silent peer cannot hold the service: a query is one line, sent at once.
    void SetQueryTimeout(int milliseconds) { queryTimer_.setInterval(milliseconds); }

  private:
    // The listening component's events.
    void SocketsSessionAvailable(int socket);
    void SocketsDataAvailable(int socket);
    void SocketsErrorOccurred(int socket, int error, const QByteArray& msg);
    void SocketsSessionClosed(int socket);
    void SocketsOutputShed(int socket, qint64 unsent);

    void FinishSession(int socket);
    void QueryTimedOut();
    void SendAndClose(int socket, const QList<QByteArray>& pieces);

    TProgramState& state_;
    IServiceHost& host_;
    TSockets& sockets_;
    QTimer queryTimer_;
    TTimeTextCache queryTime_{DefaultDateTimeText, 1};  // the query rows' time, to the second
    TUserListReply userList_;
    TFingerFileCache planFile_;
    TFingerFileCache projectFile_;
    int session_ = -1;  // the accepted connection being served
    TRefusedPeers refusedPeers_;
    // Connections whose reply is being composed, and those of them closed meanwhile.
    QSet<int> composing_;
    QSet<int> closedWhileComposing_;
    // Errors whose box is open.
    QSet<int> errorsShown_;
};

}  // namespace tesslane
