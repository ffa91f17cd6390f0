// The start-up sequence of the program core.
#include <cstdio>

#include "mail/ImapCheck.h"
#include "mail/MailCheck.h"
#include "platform/MessageBoxes.h"
#include "platform/SocketErrors.h"
#include "services/DaytimeService.h"
#include "services/FingerService.h"
#include "settings/ComputerInfo.h"
#include "settings/KeyringPasswords.h"
#include "settings/LoginName.h"
#include "settings/SettingsStore.h"
#include "shell/ProgramCore.h"

namespace tesslane {

namespace {

// The box keeps its old text whatever the reason; a terminal, or the log of whatever started the
// program, gets the system's own.
void ReportListenFailure(std::uint16_t port, int code) {
    const QByteArray line = "tesslane: cannot listen on port " + QByteArray::number(port) + ": " +
                            WinsockText(code) + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

void TProgramCore::FormCreate() {
    Guarded([this] {
        state_.FingerBusy = false;
        state_.LastMessageCount = 0;
        state_.LastMailboxSize = 0;
        state_.MinutesSinceCheck = 0;
        state_.MailCheckInProgress = false;

        SettleLoginName();
        LoadSettings(state_.Settings, state_.LoginName, Store());
        if (!state_.Settings.UnreadablePOPPasswd.isEmpty())
            platform_.boxes->ShowMessage(QString::fromLatin1(kUnreadablePasswordText));
        if (!keyring_->ReadNeeded()) {
            if (!state_.Settings.POPDissabled) WarnIncompletePop();
            StartFingerService();
            StartDaytimeService();
            FinishStart();
            return;
        }
        // The keyring may wait for the user to unlock it: finger and daytime answer meanwhile,
        // and what needs the passwords follows once they are known.
        StartFingerService();
        StartDaytimeService();
        // No tick counts towards a check before the schedule is set up.
        timer_.stop();
        keyring_->Read([this](bool popUnreadable) {
            Guarded([this, popUnreadable] {
                if (popUnreadable)
                    platform_.boxes->ShowMessage(QString::fromLatin1(kKeyringUnreadablePopText));
                if (!state_.Settings.POPDissabled) WarnIncompletePop();
                FinishStart();
            });
        });
    });
    // A sequence ended early by an error leaves the marks the menu was made with; they show what
    // it did set up instead.
    Desktop().SetFingerChecked(state_.FingerListening);
    Desktop().SetMailNotifyChecked(state_.MailNotifyEnabled);
}

void TProgramCore::FinishStart() {
    if (!StartMailSchedule()) return;
    Desktop().SetProgramsIconShown(state_.Settings.ProgramsTIcon);
}

// The system name, the stored name and the prompt are tried in that order, and the first that
// serves ends the search. In this method only a name typed and confirmed is written to the hive
// file.
void TProgramCore::SettleLoginName() {
    const TComputerInfo& info = *computerInfo_;
    if (info.UsrNameError()) {
        state_.LoginName = LoginFromSystemName(info.LoginName());
        return;
    }
    const TStoredLogin stored = ReadStoredLogin(platform_.paths.hiveFile);
    // A stored name the settings store cannot hold counts as none: the prompt asks again.
    if (stored.NoLogin && IsUsableLoginName(stored.LoginNameUsed)) {
        state_.LoginName = stored.LoginNameUsed;
        return;
    }
    QByteArray typed;
    const bool confirmed = Desktop().AskLoginName(typed);
    // Set on cancel too, because LoadSettings() still runs afterwards with whatever name is here.
    state_.LoginName = UnderscoreSpaces(typed);
    if (confirmed) {
        StoreLogin(platform_.paths.hiveFile, state_.LoginName);
    } else {
        RequestTermination();
    }
}

void TProgramCore::WarnIncompletePop() {
    const TSettings& s = state_.Settings;
    QString text;
    if (s.POPServer.isEmpty()) text += QStringLiteral("You must specify a POP3 Server to use\r\n");
    if (s.POPUser.isEmpty()) text += QStringLiteral("You must give a POP3 User name\r\n");
    if (!PopPasswordGiven(s)) text += QStringLiteral("You must give a POP3 Password\r\n");
    if (!text.isEmpty()) platform_.boxes->ShowMessage(text);
}

void TProgramCore::StartFingerService() {
    bool listening = false;
    if (state_.Settings.Enable) {
        if (const int code = finger_->QuietOpen(); code != 0) {
            ReportListenFailure(ports_.finger, code);
            platform_.boxes->ShowMessage(QStringLiteral("Finger port already in use. Terminating"));
            state_.Settings.Enable = false;
            state_.ExitStatus = 1;
            RequestTermination();
        } else {
            listening = true;
        }
    }
    SetFingerListening(listening);
}

void TProgramCore::StartDaytimeService() {
    if (!state_.Settings.EnableDayTime) return;
    if (const int code = daytime_->QuietOpen(); code != 0) {
        ReportListenFailure(ports_.daytime, code);
        platform_.boxes->ShowMessage(
            QStringLiteral("DayTime port already in use. Dissabling DayTime."));
        state_.Settings.EnableDayTime = false;
    }
}

bool TProgramCore::StartMailSchedule() {
    TSettings& s = state_.Settings;
    if (s.POPDissabled) {
        SetMailNotifyEnabled(false);
        timer_.stop();
        s.POPIntChecking = false;
        s.POPStartCheck = false;
        return true;
    }
    SetMailNotifyEnabled(s.POPIntChecking);
    if (s.POPIntChecking) {
        timer_.start();
    } else {
        timer_.stop();
    }
    if (!s.POPStartCheck) return true;
    // Without all three values the start-up sequence ends here, before the programs icon.
    if (s.POPServer.isEmpty() || s.POPUser.isEmpty() || !PopPasswordGiven(s)) return false;
    StartMailCheck(true);
    return true;
}

void TProgramCore::StartMailCheck(bool lockMenuItems) {
    if (state_.Settings.MailProtocol == "1") {
        imapCheck_->StartMailCheck(lockMenuItems);
        return;
    }
    mailCheck_->StartMailCheck(lockMenuItems);
}

}  // namespace tesslane
