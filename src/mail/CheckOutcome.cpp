#include "mail/CheckOutcome.h"

#include <QLocale>
#include <algorithm>

#include "client/ClientDialogue.h"
#include "client/DialogueEnd.h"
#include "mail/MailCheckHost.h"
#include "platform/DateTimeText.h"
#include "settings/ProgramState.h"

namespace tesslane {

QString TakeMailboxCounts(const TStatCounts& counts, TProgramState& state, IMailCheckHost& host,
                          TClientDialogue& dialogue) {
    QString status;
    if (IsNewMail(counts, {state.LastMessageCount, state.LastMailboxSize})) {
        // The sound, the dialog (during which the check stays open) and the icon.
        dialogue.Hold();
        host.NotifyNewMail(counts.count);
        dialogue.Resume();
        status = QStringLiteral("You have new mail ! (%1)").arg(counts.count);
    } else {
        status = QStringLiteral("No new mail (%1)").arg(counts.count);
        host.HideNewMailIcon();
    }
    state.LastMessageCount = counts.count;
    state.LastMailboxSize = counts.size;
    state.Settings.MLChecked = DefaultDateTimeText(host.Now(), QLocale());
    return status;
}

TStatCounts ImapCounts(const TImapMailboxStatus& status) {
    return {.count = static_cast<std::uint16_t>(
                std::min<std::uint32_t>(status.messages.value_or(0), 0xFFFF)),
            .size = static_cast<std::int32_t>(status.uidNext.value_or(0))};
}

void TellCheckEnd(const TDialogueEnd& end, IMailCheckHost& host,
                  QByteArray (*secureFailure)(const QByteArray& reason)) {
    switch (end.kind) {
        case TDialogueEnd::TKind::Reset:
            return;
        case TDialogueEnd::TKind::SecureFailed: {
            const QByteArray text = secureFailure(end.reason);
            host.ShowMessage(QString::fromLocal8Bit(text));
            host.AppendLogLine(text);
            return;
        }
        case TDialogueEnd::TKind::SocketError:
        case TDialogueEnd::TKind::Closed:
        case TDialogueEnd::TKind::ReplyOverdue:
            if (!end.box.isEmpty()) host.ShowMessage(end.box);
            host.AppendLogLine(end.logLine);
            return;
    }
}

}  // namespace tesslane
