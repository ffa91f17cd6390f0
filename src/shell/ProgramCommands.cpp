// The tray commands the program core decides, and the minute timer's schedule.
#include <exception>

#include "mail/ImapIdle.h"
#include "platform/MessageBoxes.h"
#include "platform/Notifications.h"
#include "services/FingerService.h"
#include "settings/SettingsStore.h"
#include "shell/Launcher.h"
#include "shell/ProgramCore.h"

namespace tesslane {

void TProgramCore::Exit1Click() {
    const bool yes = platform_.boxes->AskYesNo(
        QStringLiteral("Information"),
        QStringLiteral("Finger and E-Mail services will not be available if you exit.\r\n"
                       "Are you sure you wan't to exit ?"));
    if (!yes) return;
    imapIdle_->Close("the program ends");
    if (state_.FingerListening) CloseFingerListener();
    if (state_.Settings.EnableDayTime) CloseDaytimeListener();
    if (exitSaveFailed_) {
        // The box of the failed save has told the user the settings were not saved; a store
        // that keeps failing must not keep the program from ending.
        try {
            SaveSettings(state_.Settings, state_.LoginName, Store(true));
        } catch (const std::exception&) {
        }
        RequestTermination();
        return;
    }
    try {
        SaveSettings(state_.Settings, state_.LoginName, Store(true));
    } catch (...) {
        exitSaveFailed_ = true;
        throw;
    }
    RequestTermination();
}

void TProgramCore::EndSession() { imapIdle_->Close("the session ends"); }

bool TProgramCore::QueryEndSession() {
    platform_.boxes->ShowMessage(QStringLiteral("QEndSession"));
    return true;
}

void TProgramCore::CheckMail1Click() {
    const TSettings& s = state_.Settings;
    if (s.POPDissabled) {
        platform_.boxes->ShowMessage(
            QStringLiteral("POP Mail Notify is dissabled. Enable it first."));
    } else if (s.POPServer.isEmpty()) {
        platform_.boxes->ShowMessage(QStringLiteral("You must specify a POP server to use"));
    } else if (s.POPUser.isEmpty()) {
        platform_.boxes->ShowMessage(QStringLiteral("You must specify a POP user name"));
    } else if (!PopPasswordGiven(s)) {
        platform_.boxes->ShowMessage(QStringLiteral("You must specify a POP password"));
    } else if (state_.MailCheckInProgress) {
        // A check started by the timer leaves this item enabled; one check at a time.
        platform_.boxes->ShowMessage(QStringLiteral("A mail check is already running."));
    } else {
        StartMailCheck(true);
    }
}

void TProgramCore::MailNotifyEnabled1Click() {
    TSettings& s = state_.Settings;
    if (s.POPDissabled) {
        platform_.boxes->ShowMessage(QStringLiteral("You must first enable POP Mail notify."));
    } else if (!s.POPServer.isEmpty() && !s.POPUser.isEmpty() && PopPasswordGiven(s)) {
        const bool on = !state_.MailNotifyEnabled;
        SetMailNotifyEnabled(on);
        if (on) {
            timer_.start();
        } else {
            timer_.stop();
        }
        s.POPIntChecking = on;
        return;
    } else {
        platform_.boxes->ShowMessage(
            QStringLiteral("You must first give Server/User/Password information"));
    }
    SetMailNotifyEnabled(false);
    timer_.stop();
}

void TProgramCore::Enabled1Click() {
    if (state_.FingerListening) {
        CloseFingerListener();
        SetFingerListening(false);
        state_.Settings.Enable = false;
    } else {
        // Set even when opening fails: the failure has been shown and logged by then.
        finger_->OpenFingerListener();
        SetFingerListening(true);
        state_.Settings.Enable = true;
    }
}

void TProgramCore::ProgramsClick(int tag) {
    tesslane::ProgramsClick(state_.Settings, tag, *platform_.shell, *platform_.boxes);
}

void TProgramCore::StartMailReader1Click() {
    OpenConfiguredProgram(state_.Settings.ProgramsMail, *platform_.shell, *platform_.boxes);
}

void TProgramCore::RemoveIcon1Click() {
    HideNewMailIcon();
    if (platform_.notifications != nullptr) platform_.notifications->Close();
}

void TProgramCore::TimerTimer() {
    if (state_.Settings.POPDissabled) {
        SetMailNotifyEnabled(false);
        timer_.stop();
        return;
    }
    // Ticks during a check, its new-mail dialog included, are not counted.
    if (state_.MailCheckInProgress) return;
    // News comes by itself while the IDLE connection is up.
    if (imapIdle_->Up()) return;
    ++state_.MinutesSinceCheck;
    if (state_.MinutesSinceCheck != state_.Settings.POPInterval) return;
    state_.MinutesSinceCheck = 0;
    Desktop().SetTrayPicture(1);
    StartMailCheck(false);
}

}  // namespace tesslane
