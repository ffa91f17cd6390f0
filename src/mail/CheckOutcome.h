#pragma once

#include <QByteArray>
#include <QString>

#include "mail/ImapReply.h"
#include "mail/PopReply.h"

namespace tesslane {

struct TProgramState;
struct TDialogueEnd;
class IMailCheckHost;
class TClientDialogue;

// What every mail check (POP3, IMAP, the IMAP IDLE connection) does with the mailbox's count and
// size pair once the server has told it (over IMAP, UIDNEXT stands in for the size): new mail
// when there are messages and the pair differs from the last one kept, the sound, box and icon
// then, with the dialogue held so the server's leaving meanwhile is only noted; otherwise the icon
// hidden. The pair and MLChecked are kept. Returns the tooltip the check ends with.
QString TakeMailboxCounts(const TStatCounts& counts, TProgramState& state, IMailCheckHost& host,
                          TClientDialogue& dialogue);

// STATUS's MESSAGES and UIDNEXT as the pair, the count held at what the pair can hold.
TStatCounts ImapCounts(const TImapMailboxStatus& status);

// Tells how a check's dialogue ended from the connection's side: nothing for a reset; for a
// failed TLS the text `secureFailure` makes of the reason, in a box and then in the log; for the
// rest the dialogue's box, where there is one, then its log line.
void TellCheckEnd(const TDialogueEnd& end, IMailCheckHost& host,
                  QByteArray (*secureFailure)(const QByteArray& reason));

}  // namespace tesslane
