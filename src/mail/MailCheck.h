#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tesslane {

struct TProgramState;
class IMailCheckHost;
class TSockets;

// One POP3 check at a time: greeting, USER, PASS, STAT, QUIT, one server reply per step. It asks
// only for the message count and the mailbox size; no message is read or deleted.
class TMailCheck : public QObject {
    Q_OBJECT
public:
    TMailCheck(TProgramState& state, IMailCheckHost& host, TSockets& pop3Socket,
               QObject* parent = nullptr);

    void StartMailCheck(bool lockMenuItems);
    void EndMailCheck(const QString& status);

    // A server that stops answering must not keep the check, and with it every later one,
    // waiting for ever.
    void SetReplyTimeout(int milliseconds) { replyTimer_.setInterval(milliseconds); }

    void POP3SocketDataAvailable(int socket);
    void POP3SocketErrorOccurred(int socket, int error, const QByteArray& msg);
    void POP3SocketSessionClosed(int socket);

private:
    void Send(const QByteArray& command);
    void StatAccepted(const QByteArray& reply);
    void ReplyTimedOut();

    TProgramState& state_;
    IMailCheckHost& host_;
    TSockets& socket_;
    QTimer replyTimer_;
};

}  // namespace tesslane
