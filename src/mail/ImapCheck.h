#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "client/ClientDialogue.h"
#include "client/ReplyLimits.h"
#include "mail/ImapCommand.h"
#include "mail/ImapReply.h"
#include "mail/ImapStages.h"
#include "mail/PopStages.h"

namespace tesslane {

struct TProgramState;
class IMailCheckHost;
class TSockets;
struct TDialogueEnd;

// One IMAP check at a time, the POP3 check's twin: greeting, CAPABILITY where the server has not
// told them, STARTTLS for POPSecurity "2", LOGIN (AUTHENTICATE PLAIN where LOGIN is disabled),
// STATUS of IMAPFolder for MESSAGES and UIDNEXT, LOGOUT. The count is MESSAGES; UIDNEXT stands in
// for the mailbox size, so a message that arrives while another goes is still new mail.
//
// Completions are matched by tag; untagged data before one is kept for it. A PREAUTH greeting
// skips the login, but never where STARTTLS is wanted: the connection would stay in clear.
class TImapCheck : public QObject {
    Q_OBJECT
  public:
    TImapCheck(TProgramState& state, IMailCheckHost& host, TSockets& imapSocket,
               TReplyLimits limits = {}, QObject* parent = nullptr);

    void StartMailCheck(bool lockMenuItems);
    // Ends the check in progress; with none in progress it does nothing.
    void EndMailCheck(const QString& status);

    TImapStage Stage() const { return stage_; }

    // The hand-over to a connection kept past its login (the IDLE connection's), so that it logs
    // in as the check does: with a keeper set, the login accepted (or a PREAUTH greeting) runs
    // `loggedIn` in place of STATUS, and every later whole response goes to `response`, but for
    // the "+" that lets a command's next part go. `ended` runs each time the check ends, before
    // the hand-over or after it.
    struct TKeeper {
        std::function<void()> loggedIn;
        std::function<void(const TImapResponse&)> response;
        std::function<void()> ended;
    };
    void SetKeeper(TKeeper keeper) { keeper_ = std::move(keeper); }
    // For the keeper once it has the connection.
    TClientDialogue& Dialogue() { return dialogue_; }
    QByteArray NextTag() { return tags_.Next(); }
    // Sends the command's first part; each later one goes at the server's "+".
    void SendCommand(const TImapCommand& command);
    void SendLine(const QByteArray& line);
    bool HandedOver() const { return handedOver_; }

  signals:
    // A check ended with the mailbox's figures; `idleOffered`: the server named IDLE among its
    // capabilities.
    void Checked(bool idleOffered);

  private:
    void DataAvailable(int socket);
    void ConnectionSecured(int socket);
    void DialogueEnded(const TDialogueEnd& end);
    // A whole response read at the stage: false once the check has ended or waits on.
    void Handle(const TImapResponse& response);
    void Completed(const TImapResponse& completion);
    void Send(TImapStage stage, TImapCommand command);
    void AwaitReply();
    void AfterGreeting(bool preAuth);
    void Login();
    void AskStatus();
    void LoggedIn();
    void Refused(TImapStage stage, const QByteArray& reply);
    void SecureFailed(const QByteArray& reason);
    void StatusAccepted();

    TProgramState& state_;
    IMailCheckHost& host_;
    TSockets& socket_;
    TClientDialogue dialogue_;
    TImapStage stage_ = TImapStage::Greeting;
    TPopSecurity security_ = TPopSecurity::Plain;
    QString configuredPort_;
    QString chosenPort_;
    TImapReplyReader reader_;
    TImapTags tags_;
    QByteArray awaitedTag_;
    QList<QByteArray> partsLeft_;  // a command's parts that wait for the server's "+"
    std::optional<TImapCapabilities> capabilities_;
    std::optional<TImapMailboxStatus> status_;
    TKeeper keeper_;
    bool handedOver_ = false;
};

}  // namespace tesslane
