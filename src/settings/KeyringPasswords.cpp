#include "settings/KeyringPasswords.h"

#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

namespace tesslane {

TKeyringPasswords::TKeyringPasswords(IKeyring* keyring, TSettings& settings,
                                     const QByteArray& loginName, THost host)
    : keyring_(keyring),
      settings_(settings),
      loginName_(loginName),
      host_(std::move(host)),
      entries_{TEntry{"POPPasswd", "POP", &TSettings::POPPasswd, &TSettings::UnreadablePOPPasswd,
                      kKeyringUnreadablePopText},
               TEntry{"SMTPPasswd", "SMTP", &TSettings::SMTPPasswd,
                      &TSettings::UnreadableSMTPPasswd, kKeyringUnreadableSmtpText}} {}

void TKeyringPasswords::SetStepPause(int milliseconds,
                                     std::function<void(const QByteArray&)> announce) {
    pauseMs_ = milliseconds;
    announce_ = std::move(announce);
}

QString TKeyringPasswords::Key(const TEntry& e) const {
    return QString::fromLocal8Bit(loginName_) + QLatin1Char('/') + QLatin1String(e.value);
}

bool TKeyringPasswords::ReadNeeded() const {
    if (settings_.PasswordStore != "1") return false;
    for (const TEntry& e : entries_) {
        if ((settings_.*e.password).isEmpty() && (settings_.*e.unreadable).isEmpty()) return true;
    }
    return false;
}

void TKeyringPasswords::Read(std::function<void(bool popUnreadable)> done) {
    struct TRound {
        int waiting = 0;
        bool popUnreadable = false;
        std::function<void(bool)> done;
    };
    auto round = std::make_shared<TRound>();
    round->done = std::move(done);
    std::vector<TEntry*> wanted;
    for (TEntry& e : entries_) {
        // A password in the file, clear or sealed, is the one in use: the next save moves it.
        if (settings_.PasswordStore == "1" && (settings_.*e.password).isEmpty() &&
            (settings_.*e.unreadable).isEmpty() && !e.busy)
            wanted.push_back(&e);
    }
    round->waiting = static_cast<int>(wanted.size());
    if (wanted.empty()) {
        QTimer::singleShot(0, this, [round] { round->done(false); });
        return;
    }
    for (TEntry* entry : wanted) {
        TEntry& e = *entry;
        const QString key = Key(e);
        Ask(
            e, [this, key](IKeyring::Callback cb) { keyring_->Read(key, this, std::move(cb)); },
            [this, &e, round](const IKeyring::TReply& reply) {
                if (reply.status == IKeyring::Status::Done) {
                    e.known = true;
                    e.held = reply.secret;
                    // One typed in Setup meanwhile is the newer; it replaces this at its save.
                    if ((settings_.*e.password).isEmpty()) settings_.*e.password = reply.secret;
                } else if (reply.status == IKeyring::Status::Failed) {
                    // The entry is kept, and so is the file's empty value: the password may be
                    // read again at the next start, once the keyring is there and unlocked.
                    if (host_.log) host_.log(e.unreadableText);
                    if (&e == &entries_[0]) round->popUnreadable = true;
                }
                Reconcile(e);
                if (--round->waiting == 0) round->done(round->popUnreadable);
            });
    }
}

TPasswordWrite TKeyringPasswords::WriteOf(const TEntry& e, bool leaving) const {
    const QByteArray& password = settings_.*e.password;
    if (settings_.PasswordStore != "1" || password.isEmpty()) return TPasswordWrite::Sealed;
    if (e.known && e.held == password) return TPasswordWrite::Empty;
    if (leaving || (e.writeRefused && e.refused == password)) return TPasswordWrite::Sealed;
    return TPasswordWrite::AsStored;
}

TPasswordWrite TKeyringPasswords::PopWrite(bool leaving) const {
    return WriteOf(entries_[0], leaving);
}

TPasswordWrite TKeyringPasswords::SmtpWrite(bool leaving) const {
    return WriteOf(entries_[1], leaving);
}

void TKeyringPasswords::Saved(bool retry) {
    for (TEntry& e : entries_) {
        if (retry) {
            e.writeRefused = false;
            e.removeRefused = false;
        }
        Reconcile(e);
    }
}

bool TKeyringPasswords::Idle() const {
    for (const TEntry& e : entries_)
        if (e.busy) return false;
    return true;
}

// Called after each save and each keyring answer: the step the settings call for now, if any.
void TKeyringPasswords::Reconcile(TEntry& e) {
    if (e.busy) return;
    const QByteArray password = settings_.*e.password;
    const bool inKeyring = settings_.PasswordStore == "1";
    if (inKeyring && !password.isEmpty() && !(e.known && e.held == password) &&
        !(e.writeRefused && e.refused == password)) {
        Write(e, password);
    } else if (!inKeyring && e.known && !password.isEmpty() && !e.removeRefused) {
        // The save that led here sealed the password into the file.
        e.busy = true;
        Step(e, "sealed in the file", [this, &e] { Remove(e); });
    }
}

void TKeyringPasswords::Write(TEntry& e, const QByteArray& password) {
    const QString key = Key(e);
    Ask(
        e,
        [this, key, password](IKeyring::Callback cb) {
            keyring_->Write(key, password, this, std::move(cb));
        },
        [this, &e, password](const IKeyring::TReply& reply) {
            if (reply.status == IKeyring::Status::Done) {
                e.known = true;
                e.held = password;
                e.busy = true;
                Step(e, "stored in the keyring", [this, &e] {
                    e.busy = false;
                    // Now the file's value may go; the save starts whatever step comes next.
                    if (host_.save) host_.save();
                });
                return;
            }
            e.writeRefused = true;
            e.refused = password;
            Log(e, "stored in", "; it stays sealed in the settings file", reply.reason);
            if (host_.save) host_.save();
        });
}

void TKeyringPasswords::Remove(TEntry& e) {
    const QString key = Key(e);
    Ask(
        e, [this, key](IKeyring::Callback cb) { keyring_->Remove(key, this, std::move(cb)); },
        [this, &e](const IKeyring::TReply& reply) {
            if (reply.status == IKeyring::Status::Done) {
                e.known = false;
                e.held.clear();
            } else {
                e.removeRefused = true;
                Log(e, "removed from", "", reply.reason);
            }
            Reconcile(e);
        });
}

void TKeyringPasswords::Ask(TEntry& e, const std::function<void(IKeyring::Callback)>& call,
                            IKeyring::Callback done) {
    e.busy = true;
    const int serial = ++e.serial;
    auto finish = [&e, serial, done = std::move(done)](const IKeyring::TReply& reply) {
        // The first of the answer and the limit counts; the other is dropped.
        if (!e.busy || e.serial != serial) return;
        e.busy = false;
        ++e.serial;
        done(reply);
    };
    QTimer::singleShot(limitMs_, this, [finish] {
        finish({IKeyring::Status::Failed, {}, QStringLiteral("no answer")});
    });
    if (keyring_ == nullptr) {
        QTimer::singleShot(0, this, [finish] {
            finish({IKeyring::Status::Failed, {}, QStringLiteral("no keyring")});
        });
        return;
    }
    call(finish);
}

void TKeyringPasswords::Step(const TEntry& e, const char* what, std::function<void()> then) {
    if (pauseMs_ <= 0) {
        then();
        return;
    }
    if (announce_) announce_(QByteArray(e.value) + ' ' + what);
    QTimer::singleShot(pauseMs_, this, std::move(then));
}

void TKeyringPasswords::Log(const TEntry& e, const char* what, const char* after,
                            const QString& reason) {
    if (!host_.log) return;
    host_.log(QByteArray("The ") + e.server + " password could not be " + what +
              " the desktop keyring (" + reason.toLocal8Bit() + ")" + after + '.');
}

}  // namespace tesslane
