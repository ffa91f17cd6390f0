#pragma once

#include <QByteArray>
#include <cstdint>

namespace tesslane {

// Every persisted value of the program, named by its registry value name. Texts are bytes in the
// system's 8-bit code page, exactly as stored.
struct TSettings {
    // Global values, shared by every login name.
    bool Enable = true;
    bool EnableList = true;
    bool EnableInfo = true;
    bool EnableUserInfo = true;
    bool EnableDayTime = true;
    bool Beep = true;
    // Per-user values.
    QByteArray RealName = "Unknown";
    QByteArray HPhone = "-";
    QByteArray OPhone = "-";
    QByteArray Plan;
    QByteArray Project;
    QByteArray MLChecked;
    QByteArray POPServer;
    QByteArray POPUser;
    QByteArray POPPasswd;
    bool POPIntChecking = false;
    bool POPStartCheck = false;
    std::uint16_t POPInterval = 10;
    bool POPNDialog = false;
    bool POPSound = false;
    bool POPTrayIcon = true;
    QByteArray POPSoundPath;
    bool POPDissabled = true;
    bool ShowMailChecked = false;
    QByteArray SMTPServer;
    // A placeholder under a reserved domain, so nothing is ever sent as a real person by default.
    QByteArray EMailAddress = "user@example.invalid";
    QByteArray ProgramsWWW;
    QByteArray ProgramsMail;
    QByteArray ProgramsNews;
    QByteArray ProgramsIRC;
    QByteArray ProgramsFTP;
    QByteArray ProgramsTalk;
    bool ProgramsTIcon = false;
    // Secure POP3.
    QByteArray POPSecurity = "0";  // "0" plain, "1" TLS from the first byte, "2" STLS
    QByteArray POPPort;            // empty: the security's standard port; else 1 to 65535
    // Secure SMTP.
    QByteArray SMTPSecurity = "0";  // "0" plain, "1" TLS from the first byte, "2" STARTTLS
    QByteArray SMTPPort;            // empty: the standard port of SMTPSecurity
    QByteArray SMTPAuth = "0";      // "0" no login, "1" PLAIN or LOGIN, "2" an OAuth2 bearer token
    QByteArray SMTPUser;
    QByteArray SMTPPasswd;
    // Trusted certificates.
    QByteArray TLSCAFile;  // a PEM file trusted besides the system's store
    // New mail told by a desktop notification too.
    bool NotifyDesktop = false;
    // Where the passwords are kept: "0" sealed in the settings file, "1" the desktop keyring.
    QByteArray PasswordStore = "0";
    // The mail check's protocol: "0" POP3, "1" IMAP, on the POP values' server and account.
    QByteArray MailProtocol = "0";
    QByteArray IMAPFolder = "INBOX";  // the folder an IMAP check watches, in UTF-8
    QByteArray IMAPIdle = "1";  // "1": a connection kept waiting for news where IDLE is offered
    // Commands whose first line of output is the secret, taken afresh for each check or send;
    // empty: the stored password.
    QByteArray POPPasswdCommand;
    QByteArray SMTPPasswdCommand;
    // How the POP check logs in: "0" USER and PASS, "1" AUTH PLAIN, "2" an OAuth2 bearer token.
    QByteArray POPAuth = "0";

    // Not a value of its own: the stored protected POPPasswd as it was when it could not be
    // opened (another key, a restored backup). Written back unchanged until a new password is
    // given, so the password is not lost for good; empty when there is none.
    QByteArray UnreadablePOPPasswd;
    // The same for SMTPPasswd.
    QByteArray UnreadableSMTPPasswd;

    bool operator==(const TSettings&) const = default;
};

// A password command stands for a given password: the stored one is not used then.
inline bool PopPasswordGiven(const TSettings& s) {
    return !s.POPPasswd.isEmpty() || !s.POPPasswdCommand.isEmpty();
}
inline bool SmtpPasswordGiven(const TSettings& s) {
    return !s.SMTPPasswd.isEmpty() || !s.SMTPPasswdCommand.isEmpty();
}

}  // namespace tesslane
