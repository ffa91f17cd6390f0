#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "client/ClientDialogue.h"
#include "client/ReplyLimits.h"
#include "mail/ImapCommand.h"
#include "mail/ImapLogin.h"
#include "mail/ImapReply.h"
#include "mail/ImapStages.h"
#include "mail/PopStages.h"
#include "platform/PasswordCommand.h"

namespace tesslane {

struct TProgramState;
class IMailCheckHost;
class TSockets;
struct TDialogueEnd;

// One IMAP check at a time, the POP3 check's twin: greeting, CAPABILITY where the server has not
// told them, STARTTLS for POPSecurity "2", the login by POPAuth (ImapLoginFor), STATUS of
// IMAPFolder for MESSAGES and UIDNEXT, LOGOUT. The password comes from POPPasswdCommand as for
// the POP3 check; a token never goes in clear. The count is MESSAGES; UIDNEXT stands in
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

  private:
    void DataAvailable(int socket);
    // Connects once the password is at hand.
    void Connect();
    void PasswordCommandFailed(const QString& reason);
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
    TPopAuth auth_ = TPopAuth::UserPass;
    // The login's bearer mechanism while its token's error challenge may come.
    std::optional<TBearerMechanism> bearer_;
    TReplyLimits limits_;
    TPasswordCommand passwordCommand_;
    QByteArray password_;  // the check's password, kept only while the check runs
};

}  // namespace tesslane
