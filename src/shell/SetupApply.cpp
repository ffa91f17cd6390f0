#include "shell/SetupApply.h"

#include "settings/ProgramState.h"
#include "settings/SecureMailValues.h"
#include "shell/SetupHost.h"

namespace tesslane {

namespace {

// Takes one POP value; false (after the message) when the box was left empty.
bool TakePopValue(QByteArray& setting, const QByteArray& box, const char* message,
                  ISetupHost& host) {
    setting = box;
    if (!setting.isEmpty()) return true;
    host.ShowMessage(QString::fromLatin1(message));
    return false;
}

// Takes how the POP server is reached; false (after the message) for a port that is none.
bool TakePopConnection(TSettings& s, const TSettings& boxes, ISetupHost& host) {
    s.POPSecurity = boxes.POPSecurity;
    const std::optional<QByteArray> port = PortValue(boxes.POPPort);
    if (!port) {
        host.ShowMessage(
            QStringLiteral("The POP port must be a number from 1 to 65535, or "
                           "empty for the standard port."));
        return false;
    }
    s.POPPort = *port;
    return true;
}

// The secure-mail values of the send page, each in effect at once; false (after the message) at
// the first that cannot be taken. Without a login the user name and password stay as they were,
// as the POP values do with mail notify off;
// with a login, the user name and password are taken together with it or not at all.
bool TakeSmtpValues(const TSettings& boxes, TSettings& s, ISetupHost& host) {
    s.SMTPSecurity = boxes.SMTPSecurity;
    const std::optional<QByteArray> port = PortValue(boxes.SMTPPort);
    if (!port) {
        host.ShowMessage(QString::fromLatin1(kSmtpPortRefusal));
        return false;
    }
    s.SMTPPort = *port;
    s.TLSCAFile = boxes.TLSCAFile;
    const bool secure = boxes.SMTPSecurity == "1" || boxes.SMTPSecurity == "2";
    if (boxes.SMTPAuth && !secure) {
        host.ShowMessage(QString::fromLatin1(kSmtpLoginNeedsTls));
        return false;
    }
    if (!boxes.SMTPAuth) {
        s.SMTPAuth = false;
        return true;
    }
    // The login is taken whole or not at all, so no send tries half of one.
    const char* missing = boxes.SMTPUser.isEmpty()     ? kNoSmtpUser
                          : boxes.SMTPPasswd.isEmpty() ? kNoSmtpPassword
                                                       : nullptr;
    if (missing != nullptr) {
        host.ShowMessage(QString::fromLatin1(missing));
        return false;
    }
    s.SMTPAuth = true;
    s.SMTPUser = boxes.SMTPUser;
    s.SMTPPasswd = boxes.SMTPPasswd;
    // A password typed in replaces the one that could not be read.
    s.UnreadableSMTPPasswd.clear();
    return true;
}

}  // namespace

bool ApplySetup(const TSettings& boxes, TProgramState& state, ISetupHost& host) {
    TSettings& s = state.Settings;
    s.Enable = boxes.Enable;
    s.EnableList = boxes.EnableList;
    s.EnableInfo = boxes.EnableInfo;
    s.EnableUserInfo = boxes.EnableUserInfo;

    // The daytime listener is open exactly when EnableDayTime is on, so that is what decides.
    if (boxes.EnableDayTime && !s.EnableDayTime) host.OpenDaytimeListener();
    if (!boxes.EnableDayTime && s.EnableDayTime) host.CloseDaytimeListener();
    s.EnableDayTime = boxes.EnableDayTime;

    s.Beep = boxes.Beep;
    s.POPIntChecking = boxes.POPIntChecking;
    host.SetMailNotifyChecked(boxes.POPIntChecking);
    s.POPStartCheck = boxes.POPStartCheck;
    s.RealName = boxes.RealName;
    s.HPhone = boxes.HPhone;
    s.OPhone = boxes.OPhone;
    s.Plan = boxes.Plan;
    s.Project = boxes.Project;

    s.POPDissabled = boxes.POPDissabled;
    if (s.POPDissabled) {
        // The POP values stay as they were; the boxes are not taken.
        host.SetMailNotifyChecked(false);
    } else if (!TakePopValue(s.POPServer, boxes.POPServer, "You must give a POP server", host) ||
               !TakePopValue(s.POPUser, boxes.POPUser, "You must give a POP user name", host) ||
               !TakePopValue(s.POPPasswd, boxes.POPPasswd, "You must give a POP password", host) ||
               !TakePopConnection(s, boxes, host)) {
        return false;
    } else {
        // A password typed in replaces the one that could not be read.
        s.UnreadablePOPPasswd.clear();
    }
    host.SetTimerEnabled(host.MailNotifyChecked());

    s.POPInterval = boxes.POPInterval;
    s.ShowMailChecked = boxes.ShowMailChecked;
    // The interval is counted afresh from now.
    state.MinutesSinceCheck = 0;

    s.POPNDialog = boxes.POPNDialog;
    s.POPSound = boxes.POPSound;
    s.POPSoundPath = boxes.POPSoundPath;
    s.POPTrayIcon = boxes.POPTrayIcon;
    s.NotifyDesktop = boxes.NotifyDesktop;
    s.SMTPServer = boxes.SMTPServer;
    s.EMailAddress = boxes.EMailAddress;
    if (!TakeSmtpValues(boxes, s, host)) return false;
    s.ProgramsWWW = boxes.ProgramsWWW;
    s.ProgramsMail = boxes.ProgramsMail;
    s.ProgramsNews = boxes.ProgramsNews;
    s.ProgramsFTP = boxes.ProgramsFTP;
    s.ProgramsIRC = boxes.ProgramsIRC;
    s.ProgramsTalk = boxes.ProgramsTalk;
    s.ProgramsTIcon = boxes.ProgramsTIcon;
    host.SetProgramsIconShown(s.ProgramsTIcon);

    host.SaveToStore();

    if (!boxes.Enable) {
        host.CloseFingerListener();
        state.FingerListening = false;
        host.SetFingerChecked(false);
    } else if (!state.FingerListening) {
        // Set even when opening fails: the service has shown and logged the failure by then.
        host.OpenFingerListener();
        state.FingerListening = true;
        host.SetFingerChecked(true);
    }
    return true;
}

}  // namespace tesslane
