#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <functional>

#include "platform/Keyring.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace tesslane {

// Said at start-up when the keyring could not give a password back: POP's in a box and the log,
// SMTP's in the log.
inline constexpr char kKeyringUnreadablePopText[] =
    "The stored POP password could not be read from the desktop keyring and must be given again "
    "in the setup dialog.";
inline constexpr char kKeyringUnreadableSmtpText[] =
    "The stored SMTP password could not be read from the desktop keyring and must be given again "
    "in the setup dialog.";

// The two passwords in the desktop keyring while PasswordStore is "1": read at start-up, and
// moved there and back around the saves of the settings file, so that no step leaves a password
// in neither place. Into the keyring: the keyring is written, and only once it has confirmed is
// the file saved with the value emptied. Out of it: the file is saved with the password sealed,
// and only then is the keyring entry removed. A password the keyring refuses stays sealed in the
// file. Each entry's key is "<login name>/POPPasswd" or "<login name>/SMTPPasswd".
class TKeyringPasswords : public QObject {
    Q_OBJECT
  public:
    // What it needs of the program: the statistics log, and a save of the settings file with the
    // ways of writing the passwords that PopWrite and SmtpWrite give then.
    struct THost {
        std::function<void(const QByteArray&)> log;
        std::function<void()> save;
    };
    // A keyring that may wait for the user (an unlock prompt) is waited for this long.
    static constexpr int kLimitMs = 60000;

    // `keyring` may be null: no keyring, every call fails. The settings and the login name are
    // the program's, read as they are at each step.
    TKeyringPasswords(IKeyring* keyring, TSettings& settings, const QByteArray& loginName,
                      THost host);

    void SetLimit(int milliseconds) { limitMs_ = milliseconds; }
    // Between the two steps of a move, says so and waits this long (the tests' hook).
    void SetStepPause(int milliseconds, std::function<void(const QByteArray&)> announce);

    // After LoadSettings: a password is to be read from the keyring (the file leaves it there).
    bool ReadNeeded() const;
    // Reads those; `done` once each has its answer or has waited the limit, with whether POP's
    // could not be read (each that could not is in the log by then).
    void Read(std::function<void(bool popUnreadable)> done);

    // How a save now writes each password; `leaving`: no keyring step follows it, so a password
    // on its way into the keyring is sealed into the file too.
    TPasswordWrite PopWrite(bool leaving = false) const;
    TPasswordWrite SmtpWrite(bool leaving = false) const;
    // The file has been saved: starts the keyring steps that save calls for. `retry`: the user
    // saved, so a move the keyring refused earlier is tried again.
    void Saved(bool retry);
    // No keyring step is under way.
    bool Idle() const;

  private:
    struct TEntry {
        TEntry(const char* v, const char* s, QByteArray TSettings::*p, QByteArray TSettings::*u,
               const char* text)
            : value(v), server(s), password(p), unreadable(u), unreadableText(text) {}
        const char* value;   // the value's name, the end of its key
        const char* server;  // "POP" or "SMTP", as the log names it
        QByteArray TSettings::*password;
        QByteArray TSettings::*unreadable;
        const char* unreadableText;
        bool known = false;  // the keyring holds `held`
        QByteArray held;
        bool busy = false;  // a step is under way
        int serial = 0;     // of the keyring call under way
        // The keyring refused to take this one: it stays sealed in the file until the user saves.
        bool writeRefused = false;
        QByteArray refused;
        bool removeRefused = false;
    };

    QString Key(const TEntry& e) const;
    TPasswordWrite WriteOf(const TEntry& e, bool leaving) const;
    void Reconcile(TEntry& e);
    void Write(TEntry& e, const QByteArray& password);
    void Remove(TEntry& e);
    // Calls the keyring and gives its answer, or a failure once the limit has passed.
    void Ask(TEntry& e, const std::function<void(IKeyring::Callback)>& call,
             IKeyring::Callback done);
    void Step(const TEntry& e, const char* what, std::function<void()> then);
    void Log(const TEntry& e, const char* what, const char* after, const QString& reason);

    IKeyring* keyring_;
    TSettings& settings_;
    const QByteArray& loginName_;
    THost host_;
    int limitMs_ = kLimitMs;
    int pauseMs_ = 0;
    std::function<void(const QByteArray&)> announce_;
    std::array<TEntry, 2> entries_;
};

}  // namespace tesslane
