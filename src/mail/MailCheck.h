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
    // Events are taken only while a check runs and has not begun to end: a box shown on the way
    // out runs a nested loop, and whatever arrives then must not end the check a second time.
    bool Listening() const;
    void Send(const QByteArray& command);
    void StatAccepted(const QByteArray& reply);
    void ReplyTimedOut();

    TProgramState& state_;
    IMailCheckHost& host_;
    TSockets& socket_;
    QTimer replyTimer_;
    bool ending_ = false;
    // The new-mail actions run, their dialog perhaps open: the answer is in, so the server may
    // leave now without ending the check, and the check goes on once the dialog is dismissed.
    bool notifying_ = false;
    bool connectionGone_ = false;
};

}  // namespace tesslane
