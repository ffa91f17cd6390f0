#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/Notifications.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "platform/SystemFacts.h"

namespace tesslane::test {

// Records every box. A box can be kept "open" for a while (a nested event loop runs meanwhile,
// as with a real modal box), and the answers to Yes/No questions are queued by the test.
class TFakeMessageBoxes final : public IMessageBoxes {
  public:
    struct Box {
        QString kind;  // "message", "question", "error"
        QString caption;
        QString text;
    };

    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    void ShowError(const QString& caption, const QString& text) override;

    // The next question is answered so; without a queued answer a question is answered No.
    void QueueAnswer(bool yes) { answers_.push_back(yes); }
    // While a box is open, run the event loop for this long (0: return at once).
    void KeepOpenFor(int milliseconds) { keepOpenMs_ = milliseconds; }
    // While a box is open, let the pending events run this many times (0: none), as a modal
    // box's loop does, without waiting for time to pass.
    void RunPendingEventsWhileOpen(int passes) { pendingPasses_ = passes; }
    // Called while each box is open, inside its nested loop.
    void WhileOpen(std::function<void(const Box&)> f) { whileOpen_ = std::move(f); }

    QStringList Texts() const;
    const std::vector<Box>& Boxes() const { return boxes_; }
    void Clear() { boxes_.clear(); }

  private:
    void Open(const Box& box);

    std::vector<Box> boxes_;
    std::vector<bool> answers_;
    int keepOpenMs_ = 0;
    int pendingPasses_ = 0;
    std::function<void(const Box&)> whileOpen_;
};

class TFakeShell final : public IShell {
  public:
    int Open(const QByteArray& file, Show show) override {
        calls.push_back({file, show});
        return result;
    }
    struct Call {
        QByteArray file;
        Show show;
    };
    std::vector<Call> calls;
    int result = kSuccess;
};

class TFakeClock final : public IClock {
  public:
    QDateTime Now() const override { return now; }
    QDateTime now{QDate(1996, 12, 3), QTime(16, 5, 0)};
};

class TFakeSound final : public ISound {
  public:
    void Beep() override { ++beeps; }
    void PlayFileAsync(const QByteArray& path) override { played.push_back(path); }
    int beeps = 0;
    std::vector<QByteArray> played;
};

// Records what was shown and closed; the test runs a notification's action itself.
class TFakeNotifications final : public INotifications {
  public:
    void Show(Notification notification) override { shown.push_back(std::move(notification)); }
    void Close() override { ++closes; }
    std::vector<Notification> shown;
    int closes = 0;
};

class TFakeSystemFacts final : public ISystemFacts {
  public:
    std::optional<QByteArray> UserName() const override { return userName; }
    std::optional<QByteArray> ComputerName() const override { return computerName; }
    std::int32_t OemId() const override { return oemId; }
    std::optional<TOsVersion> Version() const override { return version; }

    std::optional<QByteArray> userName = QByteArray("jdoe");
    std::optional<QByteArray> computerName = QByteArray("DESK1");
    std::int32_t oemId = 9;
    std::optional<TOsVersion> version = TOsVersion{6, 1, 76, ISystemFacts::kPosixPlatform, "Linux"};
};

}  // namespace tesslane::test
