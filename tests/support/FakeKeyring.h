#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "platform/Keyring.h"

namespace tesslane::test {

// A keyring in memory. Answers come from the event loop, as a real one's do; a held keyring keeps
// them until the test lets them go, and a silent one never answers (a prompt nobody answers).
class TFakeKeyring final : public IKeyring {
  public:
    enum class Mode { Open, Locked, Absent, Held, Silent };

    void Read(const QString& key, QObject* context, Callback done) override {
        calls << QStringLiteral("read ") + key;
        Answer(context, std::move(done), [this, key] {
            if (!entries.contains(key)) return TReply{Status::NotFound, {}, QStringLiteral("none")};
            return TReply{Status::Done, entries.value(key), {}};
        });
    }
    void Write(const QString& key, const QByteArray& secret, QObject* context,
               Callback done) override {
        calls << QStringLiteral("write ") + key;
        Answer(context, std::move(done), [this, key, secret] {
            entries.insert(key, secret);
            return TReply{};
        });
    }
    void Remove(const QString& key, QObject* context, Callback done) override {
        calls << QStringLiteral("remove ") + key;
        Answer(context, std::move(done), [this, key] {
            entries.remove(key);
            return TReply{};
        });
    }
    void Probe(QObject* context, std::function<void(bool)> done) override {
        const bool answers = mode != Mode::Absent && mode != Mode::Silent;
        QTimer::singleShot(0, context, [done = std::move(done), answers] { done(answers); });
    }

    // Lets the held answers go, in the order they were asked for.
    void Release() {
        auto held = std::move(held_);
        held_.clear();
        for (auto& answer : held) answer();
    }
    int HeldCount() const { return static_cast<int>(held_.size()); }

    Mode mode = Mode::Absent;
    QMap<QString, QByteArray> entries;
    QStringList calls;

  private:
    void Answer(QObject* context, Callback done, std::function<TReply()> act) {
        const Mode asked = mode;
        if (asked == Mode::Silent) return;
        QPointer<QObject> receiver(context);
        auto answer = [receiver, asked, done = std::move(done), act = std::move(act)] {
            if (receiver.isNull()) return;
            if (asked == Mode::Locked) {
                done({Status::Failed, {}, QStringLiteral("locked")});
            } else if (asked == Mode::Absent) {
                done({Status::Failed, {}, QStringLiteral("no Secret Service")});
            } else {
                done(act());
            }
        };
        if (asked == Mode::Held) {
            held_.push_back(std::move(answer));
        } else {
            QTimer::singleShot(0, context, std::move(answer));
        }
    }

    std::vector<std::function<void()>> held_;
};

}  // namespace tesslane::test
