#include "settings/SettingsStore.h"

#include <algorithm>
#include <variant>

#include "platform/DataProtection.h"
#include "platform/RegIniFile.h"
#include "platform/RegistryError.h"
#include "settings/SecureMailValues.h"

namespace tesslane {

namespace {

// Selects the section: the one shared by all login names, or the one PerUserSection() builds.
enum class Key { Global, PerUser };

struct TInterval {};  // POPInterval: its own decoding
struct TPassword {};  // POPPasswd: sealed in the store
// A choice "0" to highest; anything else gives the default.
struct TChoice {
    QByteArray TSettings::*member;
    int highest;
};
// A port, empty or 1 to 65535; anything else stored reads as empty.
struct TPort {
    QByteArray TSettings::*member;
};
struct TSmtpPassword {};  // SMTPPasswd: sealed like POPPasswd
struct TSmtpAuthKind {};  // SMTPAuth: a kind read as the boolean it grew from

using MemberRef = std::variant<bool TSettings::*, QByteArray TSettings::*, TInterval, TPassword,
                               TChoice, TPort, TSmtpPassword, TSmtpAuthKind>;

// The row's name is the value name passed to the store, and it may hold a backslash, as the
// Programs rows do.
struct TMember {
    const char* name;
    Key key;
    MemberRef member;
    // One of the values added after the first 33: written only once it leaves its default or is
    // in the store already, so a user who never sets it keeps the settings file as it was.
    bool added = false;
};

// The order in which members are read and written.
const TMember kMembers[] = {
    {"Enable", Key::Global, &TSettings::Enable},
    {"EnableList", Key::Global, &TSettings::EnableList},
    {"EnableInfo", Key::Global, &TSettings::EnableInfo},
    {"EnableUserInfo", Key::Global, &TSettings::EnableUserInfo},
    {"EnableDayTime", Key::Global, &TSettings::EnableDayTime},
    {"Beep", Key::Global, &TSettings::Beep},
    {"RealName", Key::PerUser, &TSettings::RealName},
    {"HPhone", Key::PerUser, &TSettings::HPhone},
    {"OPhone", Key::PerUser, &TSettings::OPhone},
    {"Plan", Key::PerUser, &TSettings::Plan},
    {"Project", Key::PerUser, &TSettings::Project},
    {"MLChecked", Key::PerUser, &TSettings::MLChecked},
    {"POPServer", Key::PerUser, &TSettings::POPServer},
    {"POPUser", Key::PerUser, &TSettings::POPUser},
    {"POPPasswd", Key::PerUser, TPassword{}},
    {"POPIntChecking", Key::PerUser, &TSettings::POPIntChecking},
    {"POPStartCheck", Key::PerUser, &TSettings::POPStartCheck},
    {"POPInterval", Key::PerUser, TInterval{}},
    {"POPNDialog", Key::PerUser, &TSettings::POPNDialog},
    {"POPSound", Key::PerUser, &TSettings::POPSound},
    {"POPTrayIcon", Key::PerUser, &TSettings::POPTrayIcon},
    {"POPSoundPath", Key::PerUser, &TSettings::POPSoundPath},
    {"POPDissabled", Key::PerUser, &TSettings::POPDissabled},
    {"ShowMailChecked", Key::PerUser, &TSettings::ShowMailChecked},
    {"SMTPServer", Key::PerUser, &TSettings::SMTPServer},
    {"EMailAddress", Key::PerUser, &TSettings::EMailAddress},
    {"Programs\\WWW", Key::PerUser, &TSettings::ProgramsWWW},
    {"Programs\\Mail", Key::PerUser, &TSettings::ProgramsMail},
    {"Programs\\News", Key::PerUser, &TSettings::ProgramsNews},
    {"Programs\\IRC", Key::PerUser, &TSettings::ProgramsIRC},
    {"Programs\\FTP", Key::PerUser, &TSettings::ProgramsFTP},
    {"Programs\\Talk", Key::PerUser, &TSettings::ProgramsTalk},
    {"ProgramsTIcon", Key::PerUser, &TSettings::ProgramsTIcon},
    // Secure POP3.
    {"POPSecurity", Key::PerUser, TChoice{&TSettings::POPSecurity, kLastSecurityChoice}, true},
    {"POPPort", Key::PerUser, TPort{&TSettings::POPPort}, true},
    // Secure SMTP.
    {"SMTPSecurity", Key::PerUser, TChoice{&TSettings::SMTPSecurity, kLastSecurityChoice}, true},
    {"SMTPPort", Key::PerUser, TPort{&TSettings::SMTPPort}, true},
    {"SMTPAuth", Key::PerUser, TSmtpAuthKind{}, true},
    {"SMTPUser", Key::PerUser, &TSettings::SMTPUser, true},
    {"SMTPPasswd", Key::PerUser, TSmtpPassword{}, true},
    // Trusted certificates.
    {"TLSCAFile", Key::PerUser, &TSettings::TLSCAFile, true},
    // Desktop notifications.
    {"NotifyDesktop", Key::PerUser, &TSettings::NotifyDesktop, true},
    // The desktop keyring.
    {"PasswordStore", Key::PerUser, TChoice{&TSettings::PasswordStore, 1}, true},
    // IMAP.
    {"MailProtocol", Key::PerUser, TChoice{&TSettings::MailProtocol, 1}, true},
    {"IMAPFolder", Key::PerUser, &TSettings::IMAPFolder, true},
    {"IMAPIdle", Key::PerUser, TChoice{&TSettings::IMAPIdle, 1}, true},
    // Password commands.
    {"POPPasswdCommand", Key::PerUser, &TSettings::POPPasswdCommand, true},
    {"SMTPPasswdCommand", Key::PerUser, &TSettings::SMTPPasswdCommand, true},
    // SASL logins.
    {"POPAuth", Key::PerUser, TChoice{&TSettings::POPAuth, 2}, true},
};

// The unsigned cast makes negative numbers well defined too: -1 becomes 65535 and then 999, while
// 0 becomes 5.
std::uint16_t DecodeInterval(std::int32_t stored) {
    // Low 16 bits first, then the clamp: 70000 -> 4464 -> 999, 65541 -> 5.
    const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(stored) & 0xFFFFu);
    return std::clamp<std::uint16_t>(low, 5, 999);
}

// Returns the clear password, or an empty one when a sealed value cannot be opened. It writes to
// unreadable in that one case and otherwise leaves it alone, so the caller has to clear it
// beforehand.
QByteArray LoadPassword(const TRegIniFile& reg, const QByteArray& section, const QByteArray& ident,
                        const char* unreadableText, const TSettingsStore& store,
                        QByteArray& unreadable) {
    const auto raw = reg.ReadValue(section, ident);
    if (raw && !raw->data.isEmpty() && raw->type == static_cast<std::uint32_t>(RegType::Binary) &&
        TDataProtection::IsProtected(raw->data)) {
        // Having no protection object counts the same as a failed Unprotect: the sealed bytes are
        // kept and the log is told.
        const auto clear = store.protection ? store.protection->Unprotect(raw->data) : std::nullopt;
        if (clear) return *clear;
        // Kept as it is: the key may come back, and only the user's new password may replace it.
        unreadable = raw->data;
        if (store.log) store.log(unreadableText);
        return {};
    }
    // A clear text from an earlier installation is used as it is; any other type is refused.
    return reg.ReadString(section, ident, {});
}

void SavePassword(TRegIniFile& reg, const QByteArray& section, const QByteArray& ident,
                  const QByteArray& password, const QByteArray& unreadable, TPasswordWrite how,
                  const TSettingsStore& store) {
    if (how == TPasswordWrite::AsStored) return;
    if (how == TPasswordWrite::Empty) {
        reg.WriteString(section, ident, {});
        return;
    }
    if (password.isEmpty() && !unreadable.isEmpty()) {
        reg.WriteValue(section, ident, {static_cast<std::uint32_t>(RegType::Binary), unreadable});
        return;
    }
    if (password.isEmpty()) {
        reg.WriteString(section, ident, {});
        return;
    }
    QByteArray sealed;
    try {
        if (!store.protection) throw std::runtime_error("no protection");
        sealed = store.protection->Protect(password);
    } catch (const ERegistryException&) {
        throw;
    } catch (const std::exception&) {
        // Never fall back to writing the secret in the clear.
        throw ERegistryException("Failed to set data for '" + ident + "'");
    }
    reg.WriteValue(section, ident, {static_cast<std::uint32_t>(RegType::Binary), sealed});
}

// The member holds its default (a password: none, not even an unreadable one kept).
bool HoldsDefault(const TSettings& settings, const MemberRef& member) {
    static const TSettings defaults;
    return std::visit(
        [&](auto&& ref) {
            using R = std::decay_t<decltype(ref)>;
            if constexpr (std::is_same_v<R, bool TSettings::*> ||
                          std::is_same_v<R, QByteArray TSettings::*>) {
                return settings.*ref == defaults.*ref;
            } else if constexpr (std::is_same_v<R, TChoice> || std::is_same_v<R, TPort>) {
                return settings.*ref.member == defaults.*ref.member;
            } else if constexpr (std::is_same_v<R, TSmtpPassword>) {
                return settings.SMTPPasswd.isEmpty() && settings.UnreadableSMTPPasswd.isEmpty();
            } else if constexpr (std::is_same_v<R, TSmtpAuthKind>) {
                return settings.SMTPAuth == defaults.SMTPAuth;
            } else {
                return false;
            }
        },
        member);
}

}  // namespace

// The login name becomes a key below the global section, and a backslash inside it starts a
// further level. The name is not checked here; IsUsableLoginName is the test for that.
QByteArray PerUserSection(const QByteArray& loginName) {
    return QByteArray(kGlobalSection) + '\\' + loginName;
}

void LoadSettings(TSettings& settings, const QByteArray& loginName, const TSettingsStore& store) {
    TRegIniFile reg(store.hiveFile, kStoreRoot);
    const QByteArray global(kGlobalSection);
    const QByteArray perUser = PerUserSection(loginName);
    const TSettings defaults;
    for (const TMember& m : kMembers) {
        const QByteArray section = m.key == Key::Global ? global : perUser;
        const QByteArray ident(m.name);
        std::visit(
            [&](auto&& ref) {
                using R = std::decay_t<decltype(ref)>;
                if constexpr (std::is_same_v<R, bool TSettings::*>) {
                    settings.*ref = reg.ReadBool(section, ident, defaults.*ref);
                } else if constexpr (std::is_same_v<R, QByteArray TSettings::*>) {
                    settings.*ref = reg.ReadString(section, ident, defaults.*ref);
                } else if constexpr (std::is_same_v<R, TInterval>) {
                    settings.POPInterval =
                        DecodeInterval(reg.ReadInteger(section, ident, defaults.POPInterval));
                } else if constexpr (std::is_same_v<R, TPassword>) {
                    settings.UnreadablePOPPasswd.clear();
                    settings.POPPasswd = LoadPassword(reg, section, ident, kUnreadablePasswordText,
                                                      store, settings.UnreadablePOPPasswd);
                } else if constexpr (std::is_same_v<R, TChoice>) {
                    settings.*ref.member = DecodeChoice(reg.ReadString(section, ident, {}),
                                                        ref.highest, defaults.*ref.member);
                } else if constexpr (std::is_same_v<R, TPort>) {
                    settings.*ref.member =
                        PortValue(reg.ReadString(section, ident, {})).value_or(QByteArray());
                } else if constexpr (std::is_same_v<R, TSmtpAuthKind>) {
                    settings.SMTPAuth = DecodeSmtpAuth(reg.ReadString(section, ident, {}));
                } else {
                    settings.UnreadableSMTPPasswd.clear();
                    settings.SMTPPasswd =
                        LoadPassword(reg, section, ident, kUnreadableSmtpPasswordText, store,
                                     settings.UnreadableSMTPPasswd);
                }
            },
            m.member);
    }
    reg.Close();
}

void SaveSettings(const TSettings& settings, const QByteArray& loginName,
                  const TSettingsStore& store) {
    TRegIniFile reg(store.hiveFile, kStoreRoot);
    const QByteArray global(kGlobalSection);
    const QByteArray perUser = PerUserSection(loginName);
    for (const TMember& m : kMembers) {
        const QByteArray section = m.key == Key::Global ? global : perUser;
        const QByteArray ident(m.name);
        if (m.added && HoldsDefault(settings, m.member) && !reg.ReadValue(section, ident)) continue;
        std::visit(
            [&](auto&& ref) {
                using R = std::decay_t<decltype(ref)>;
                if constexpr (std::is_same_v<R, bool TSettings::*>) {
                    reg.WriteBool(section, ident, settings.*ref);
                } else if constexpr (std::is_same_v<R, QByteArray TSettings::*>) {
                    reg.WriteString(section, ident, settings.*ref);
                } else if constexpr (std::is_same_v<R, TInterval>) {
                    reg.WriteInteger(section, ident, settings.POPInterval);
                } else if constexpr (std::is_same_v<R, TPassword>) {
                    SavePassword(reg, section, ident, settings.POPPasswd,
                                 settings.UnreadablePOPPasswd, store.popWrite, store);
                } else if constexpr (std::is_same_v<R, TChoice> || std::is_same_v<R, TPort>) {
                    reg.WriteString(section, ident, settings.*ref.member);
                } else if constexpr (std::is_same_v<R, TSmtpAuthKind>) {
                    reg.WriteString(section, ident, settings.SMTPAuth);
                } else {
                    SavePassword(reg, section, ident, settings.SMTPPasswd,
                                 settings.UnreadableSMTPPasswd, store.smtpWrite, store);
                }
            },
            m.member);
    }
    reg.Close();
}

}  // namespace tesslane
