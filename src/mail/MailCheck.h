#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "client/ClientDialogue.h"
#include "client/ReplyLimits.h"
#include "mail/PopReply.h"
#include "mail/PopStages.h"
#include "mail/SaslMechanisms.h"
#include "platform/PasswordCommand.h"

namespace tesslane {

struct TProgramState;
class IMailCheckHost;
class TSockets;
struct TDialogueEnd;

// One POP3 check at a time: greeting, USER, PASS, STAT, QUIT, one server reply per step. It asks
// only for the message count and the mailbox size; no message is read or deleted.
//
// With POPSecurity "1" the connection speaks TLS from its first byte; with "2" the greeting is
// followed by STLS and USER waits until TLS is up. Nothing secret crosses in clear: a refused
// STLS or a failed handshake or certificate check ends the check before USER. The handshake has
// a limit of its own (kHandshakeLimitMs), after which it has failed; the greeting's limit runs
// once it is done. A server that stops answering must not keep the check, and with it every later
// one, waiting for ever: each stage waits at most its limit (PopStageReplyLimitMs) for its reply.
//
// With POPPasswdCommand set, the password is that command's output, taken afresh before each
// check connects; the command's limit is bounded by the reply limits too. A command that fails
// ends the check as a refused password does.
//
// The port is chosen at each check's start: POPPort when set, else 995 for "1", else the port
// the sockets' owner configured (110 in the program). A port the owner sets between checks is
// the new configured one; the one a check chose itself is not.
class TMailCheck : public QObject {
    Q_OBJECT
  public:
    TMailCheck(TProgramState& state, IMailCheckHost& host, TSockets& pop3Socket,
               TReplyLimits limits = {}, QObject* parent = nullptr);

    void StartMailCheck(bool lockMenuItems);
    // Ends the check in progress; a check ends once, so with none in progress it does nothing.
    void EndMailCheck(const QString& status);

    // The reply the check waits for; Greeting when none runs.
    TPopStage Stage() const { return stage_; }

  private:
    // The dialogue's events, past its own part: a piece of the reply awaited, the handshake done,
    // and the end of the connection.
    void POP3SocketDataAvailable(int socket);
    // Connects once the password is at hand.
    void Connect();
    void PasswordCommandFailed(const QString& reason);
    void ConnectionSecured(int socket);
    void DialogueEnded(const TDialogueEnd& end);
    // Before TLS on an upgraded connection nothing may follow a reply's line: it would be read as
    // the server's once the connection is secure.
    bool RefusesMoreThanTheReply() const;
    void AwaitReply();
    // Goes on at `stage`: sends the command whose answer it is, if any, and awaits the answer.
    void GoOn(TPopStage stage);
    void Refused(const QByteArray& reply);
    void SecureFailed(const QByteArray& reason);
    void StatAccepted(const QByteArray& reply);
    // The AUTH command of the login chosen, its initial response with it.
    QByteArray AuthCommand() const;
    // Sends the login's AUTH command, in two steps where its line would be too long.
    void SendAuth();
    // Gathers CAPA's lines; true once its last line is in.
    bool CapaComplete(const QByteArray& reply);

    TProgramState& state_;
    IMailCheckHost& host_;
    TSockets& socket_;
    // Events are taken only while the check listens; it begins to end before a box on the way
    // out, so nothing arriving during that box ends it a second time. While the new-mail actions
    // run, their dialog perhaps open, the answer is in: the server may leave then without ending
    // the check, and the check goes on once the dialog is dismissed.
    TClientDialogue dialogue_;
    TPopStage stage_ = TPopStage::Greeting;
    TPopSecurity security_ = TPopSecurity::Plain;
    QString configuredPort_;
    QString chosenPort_;
    TPopReplyReader reply_;  // the reply awaited, as far as it has come
    TPopAuth auth_ = TPopAuth::UserPass;
    TBearerMechanism bearer_ = TBearerMechanism::OAuthBearer;
    QByteArray capa_;          // CAPA's reply as far as it has come
    QByteArray authResponse_;  // the response an AUTH in two steps gives after the server's "+"
    TReplyLimits limits_;
    TPasswordCommand passwordCommand_;
    QByteArray password_;  // the check's password, kept only while the check runs
};

}  // namespace tesslane
