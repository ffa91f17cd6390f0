#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "mail/SmtpSecure.h"
#include "platform/ServerDialogue.h"

namespace tesslane {

struct TProgramState;
class IServiceHost;
class ISendMailWindows;
class TSockets;

// One SMTP send at a time, in lock-step: one command for each server reply, from the greeting
// to QUIT. Every reply is logged as read; the outcome is reported in a box.
//
// With SMTPSecurity or SMTPAuth on, the dialogue says EHLO, secures the connection (TLS from the
// first byte, or STARTTLS and EHLO again) and logs in over TLS only, before MAIL FROM; whatever
// fails on that way ends the send before anything else is sent; a handshake not done within
// kHandshakeLimitMs has failed too. The port is chosen at each send's start (SmtpPortFor): the
// socket's own port stands for the plain dialogue's.
class TMailSend : public QObject {
    Q_OBJECT
  public:
    TMailSend(TProgramState& state, IServiceHost& host, ISendMailWindows& windows,
              TSockets& smtpSocket, QObject* parent = nullptr);

    // The recipient and subject as typed, the message field's displayed lines.
    void StartMailSend(const QByteArray& recipient, const QByteArray& subject,
                       const QList<QByteArray>& lines);
    void EndMailSend(bool success);

    // The message of the current or last send, as it goes out after DATA (composed with MAIL
    // FROM).
    const QList<QByteArray>& MessageLines() const { return messageLines_; }
    // The server reply awaited next (SmtpStages.h); 0 when no send runs.
    int SMTPStage() const { return stage_; }

    // Every stage waits at most this long for its reply (0: the standard limits); tests shorten
    // it so a silent server is found quickly.
    void SetReplyTimeout(int milliseconds) { dialogue_.SetReplyTimeout(milliseconds); }

    void SMTPSocketDataAvailable(int socket);
    void SMTPSocketErrorOccurred(int socket, int error, const QByteArray& msg);
    void SMTPSocketSessionClosed(int socket);
    void SMTPSocketSecured(int socket);
    void SMTPSocketSessionConnected(int socket);

  private:
    // Events are taken only while a send runs and has not begun to end: a box shown on the way
    // out runs a nested loop, and whatever arrives then must not end the send a second time.
    bool Listening() const;
    void AwaitReply();
    void ReplyTimedOut();
    // One reply of the added steps.
    void SecureStep(const QByteArray& reply);
    // The way on from a secured connection (or a plain one with neither option): a login, else
    // MAIL FROM.
    void LogInOrSendMail();
    // MAIL FROM, once the server's extensions are known; composes the message to suit them.
    QByteArray MailFromCommand();
    void SendCommand(const QByteArray& command, int nextStage, const QString& progress);
    // Shows and logs the message, then ends the send as failed.
    void FailWith(const QString& message);

    TProgramState& state_;
    IServiceHost& host_;
    ISendMailWindows& windows_;
    TSockets& socket_;
    QString plainPort_;  // the socket's own port, for the plain dialogue
    int stage_ = 0;
    TSmtpSecurity security_ = TSmtpSecurity::Plain;
    bool logIn_ = false;
    TSmtpCapabilities offered_;
    TServerDialogue dialogue_{[this] { ReplyTimedOut(); }};
    QByteArray partialReply_;  // the lines of the awaited reply read so far
    QByteArray recipient_;
    QByteArray subject_;
    QList<QByteArray> fieldLines_;  // the message field's displayed lines
    QList<QByteArray> messageLines_;
};

}  // namespace tesslane
