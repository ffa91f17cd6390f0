#include "shell/SetupApply.h"

#include "mail/SmtpSecure.h"
#include "platform/CertificateFile.h"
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

// The password box is needed only while no command gives the password.
bool TakePopPassword(TSettings& s, const TSettings& boxes, ISetupHost& host) {
    s.POPPasswdCommand = boxes.POPPasswdCommand;
    if (!s.POPPasswdCommand.isEmpty()) {
        s.POPPasswd = boxes.POPPasswd;
        return true;
    }
    return TakePopValue(s.POPPasswd, boxes.POPPasswd, "You must give a POP password", host);
}

// Each mail page's values that decide how secure its connections are, checked into `secure`
// (the settings as they will be) with a message for the first that cannot be taken. They come
// into effect together, once every check of the dialog has passed, so a refused OK leaves the
// security as it was.

// The trusted certificates are one value, shown on both mail pages.
bool CheckCertificates(const TSettings& boxes, TSettings& secure, ISetupHost& host) {
    if (!boxes.TLSCAFile.isEmpty()) {
        const QByteArray problem = CertificateFileProblem(boxes.TLSCAFile);
        if (!problem.isEmpty()) {
            host.ShowMessage(QString::fromLatin1(kUnusableCertificates) +
                             QString::fromLocal8Bit(problem));
            return false;
        }
    }
    secure.TLSCAFile = boxes.TLSCAFile;
    return true;
}

bool CheckPopConnection(const TSettings& boxes, TSettings& secure, ISetupHost& host) {
    const std::optional<QByteArray> port = PortValue(boxes.POPPort);
    if (!port) {
        host.ShowMessage(
            QStringLiteral("The POP port must be a number from 1 to 65535, or "
                           "empty for the standard port."));
        return false;
    }
    if (!CheckCertificates(boxes, secure, host)) return false;
    // A token never goes in the clear.
    if (boxes.POPAuth == "2" && boxes.POPSecurity != "1" && boxes.POPSecurity != "2") {
        host.ShowMessage(QString::fromLatin1(kOAuth2NeedsTls));
        return false;
    }
    secure.POPSecurity = boxes.POPSecurity;
    secure.POPAuth = boxes.POPAuth;
    secure.POPPort = *port;
    return true;
}

// Without a login the user name and password stay as they were, as the POP values do with mail
// notify off; with a login, the user name and password are taken together with it or not at all.
bool CheckSmtpValues(const TSettings& boxes, TSettings& secure, ISetupHost& host) {
    const std::optional<QByteArray> port = PortValue(boxes.SMTPPort);
    if (!port) {
        host.ShowMessage(QString::fromLatin1(kSmtpPortRefusal));
        return false;
    }
    if (!CheckCertificates(boxes, secure, host)) return false;
    const bool tls = boxes.SMTPSecurity == "1" || boxes.SMTPSecurity == "2";
    const TSmtpAuth auth = SmtpAuthOf(boxes.SMTPAuth);
    if (auth != TSmtpAuth::None && !tls) {
        host.ShowMessage(
            QString::fromLatin1(auth == TSmtpAuth::Bearer ? kOAuth2NeedsTls : kSmtpLoginNeedsTls));
        return false;
    }
    secure.SMTPSecurity = boxes.SMTPSecurity;
    secure.SMTPPort = *port;
    if (auth == TSmtpAuth::None) {
        secure.SMTPAuth = "0";
        return true;
    }
    // The login is taken whole or not at all, so no send tries half of one.
    const char* missing = boxes.SMTPUser.isEmpty()    ? kNoSmtpUser
                          : !SmtpPasswordGiven(boxes) ? kNoSmtpPassword
                                                      : nullptr;
    if (missing != nullptr) {
        host.ShowMessage(QString::fromLatin1(missing));
        return false;
    }
    secure.SMTPAuth = boxes.SMTPAuth;
    secure.SMTPUser = boxes.SMTPUser;
    secure.SMTPPasswd = boxes.SMTPPasswd;
    secure.SMTPPasswdCommand = boxes.SMTPPasswdCommand;
    // A password typed in replaces the one that could not be read.
    secure.UnreadableSMTPPasswd.clear();
    return true;
}

void PutSecureValuesInEffect(const TSettings& secure, TSettings& s) {
    s.POPSecurity = secure.POPSecurity;
    s.POPPort = secure.POPPort;
    s.POPAuth = secure.POPAuth;
    s.SMTPSecurity = secure.SMTPSecurity;
    s.SMTPPort = secure.SMTPPort;
    s.SMTPAuth = secure.SMTPAuth;
    s.SMTPUser = secure.SMTPUser;
    s.SMTPPasswd = secure.SMTPPasswd;
    s.SMTPPasswdCommand = secure.SMTPPasswdCommand;
    s.UnreadableSMTPPasswd = secure.UnreadableSMTPPasswd;
    s.TLSCAFile = secure.TLSCAFile;
}

}  // namespace

bool ApplySetup(const TSettings& boxes, TProgramState& state, ISetupHost& host) {
    TSettings& s = state.Settings;
    // The secure-mail values as OK would leave them, in effect only once both pages passed.
    TSettings secure = s;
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
    state.MailNotifyEnabled = boxes.POPIntChecking;
    host.SetMailNotifyChecked(state.MailNotifyEnabled);
    s.POPStartCheck = boxes.POPStartCheck;
    s.RealName = boxes.RealName;
    s.HPhone = boxes.HPhone;
    s.OPhone = boxes.OPhone;
    s.Plan = boxes.Plan;
    s.Project = boxes.Project;

    s.POPDissabled = boxes.POPDissabled;
    if (s.POPDissabled) {
        // The POP values stay as they were; the boxes are not taken.
        state.MailNotifyEnabled = false;
        host.SetMailNotifyChecked(false);
    } else if (!TakePopValue(s.POPServer, boxes.POPServer, "You must give a POP server", host) ||
               !TakePopValue(s.POPUser, boxes.POPUser, "You must give a POP user name", host) ||
               !TakePopPassword(s, boxes, host) || !CheckPopConnection(boxes, secure, host)) {
        return false;
    } else {
        // A password typed in replaces the one that could not be read.
        s.UnreadablePOPPasswd.clear();
    }
    host.SetTimerEnabled(state.MailNotifyEnabled);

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
    if (!CheckSmtpValues(boxes, secure, host)) return false;
    // Nothing is refused from here on.
    PutSecureValuesInEffect(secure, s);
    // The save moves the passwords when this changes.
    s.PasswordStore = boxes.PasswordStore;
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
