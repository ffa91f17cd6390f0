#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "client/ClientDialogue.h"
#include "client/ReplyLimits.h"
#include "mail/SmtpSecure.h"
#include "mail/SmtpStages.h"
#include "platform/PasswordCommand.h"

namespace tesslane {

struct TProgramState;
class IServiceHost;
class ISendMailWindows;
class TSockets;
struct TDialogueEnd;

// One SMTP send at a time, in lock-step: one command for each server reply, from the greeting
// to QUIT. Every reply is logged as read; the outcome is reported in a box. Each stage waits at
// most its limit (StageReplyLimitMs) for its reply.
//
// With SMTPSecurity or SMTPAuth on, the dialogue says EHLO, secures the connection (TLS from the
// first byte, or STARTTLS and EHLO again) and logs in over TLS only, before MAIL FROM; whatever
// fails on that way ends the send before anything else is sent; a handshake not done within
// kHandshakeLimitMs has failed too. The port is chosen at each send's start (SmtpPortFor): the
// socket's own port stands for the plain dialogue's. With a login and SMTPPasswdCommand set, the
// password is that command's output, taken afresh before each send connects (within the reply
// limits too); a command that fails ends the send before it connects. With SMTPAuth "2" the
// password is an OAuth2 bearer token, given with OAUTHBEARER (XOAUTH2 where only that is
// offered); a refused token is told as a refused login.
class TMailSend : public QObject {
    Q_OBJECT
  public:
    TMailSend(TProgramState& state, IServiceHost& host, ISendMailWindows& windows,
              TSockets& smtpSocket, TReplyLimits limits = {}, QObject* parent = nullptr);

    // The recipient and subject as typed, the message field's displayed lines.
    void StartMailSend(const QByteArray& recipient, const QByteArray& subject,
                       const QList<QByteArray>& lines);
    void EndMailSend(bool success);

    // The message of the current or last send, as it goes out after DATA (composed with MAIL
    // FROM).
    const QList<QByteArray>& MessageLines() const { return messageLines_; }
    // The number of the server reply awaited next (SmtpStageNumber); 0 when no send runs.
    int SMTPStage() const { return SmtpStageNumber(stage_); }

  private:
    // The dialogue's events, past its own part: a piece of the reply awaited, the handshake done,
    // and the end of the connection.
    void SMTPSocketDataAvailable(int socket);
    // Connects once the password, if one is needed, is at hand.
    void Connect();
    void ConnectionSecured(int socket);
    void DialogueEnded(const TDialogueEnd& end);
    void AwaitReply();
    // The way on from an accepted reply at `stage`.
    void Accepted(TSmtpStage stage, const QByteArray& reply);
    // Sends the command whose answer `next` is, if any, and awaits the answer; after an added
    // step the progress window tells what comes.
    void GoOn(TSmtpStage from, TSmtpStage next);
    // The login's mechanism, from the last answer to EHLO.
    TSmtpAuthMechanism Mechanism() const { return ChooseAuthMechanism(offered_, auth_); }
    // Answers a refused token's error challenge, so the server ends with its failure reply.
    void AnswerBearerError();
    // Composes the message for MAIL FROM, once the server's extensions are known.
    void ComposeMessage();
    void Refused(TSmtpStage stage, const QByteArray& reply);
    // Logs and shows the message, then ends the send as failed.
    void FailWith(const QString& message);

    TProgramState& state_;
    IServiceHost& host_;
    ISendMailWindows& windows_;
    TSockets& socket_;
    QString plainPort_;  // the socket's own port, for the plain dialogue
    TSmtpStage stage_ = TSmtpStage::Greeting;
    TSmtpSecurity security_ = TSmtpSecurity::Plain;
    TSmtpAuth auth_ = TSmtpAuth::None;
    bool logIn_ = false;
    TSmtpCapabilities offered_;
    bool eightBit_ = false;  // the message goes out as it is, announced with MAIL FROM
    // Events are taken only while a send runs and has not begun to end: a box shown on the way
    // out runs a nested loop, and whatever arrives then must not end the send a second time.
    TClientDialogue dialogue_;
    QByteArray partialReply_;  // the lines of the awaited reply read so far
    QByteArray recipient_;
    QByteArray subject_;
    QList<QByteArray> fieldLines_;  // the message field's displayed lines
    QList<QByteArray> messageLines_;
    TReplyLimits limits_;
    TPasswordCommand passwordCommand_;
    QByteArray password_;      // the send's password, kept only while the send runs
    QByteArray authResponse_;  // the response an AUTH in two steps gives after the server's 334
};

}  // namespace tesslane
