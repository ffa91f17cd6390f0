#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "client/ReplyLimits.h"
#include "mail/ImapCheck.h"
#include "mail/ImapIdleStages.h"
#include "mail/MailCheckHost.h"
#include "settings/ProgramState.h"

namespace tesslane {

class TSockets;
struct TSettings;

// The one connection kept waiting for news (RFC 2177) after a check found IDLE offered: the
// check's own login on a socket of its own, EXAMINE of IMAPFolder, STATUS, IDLE. An EXISTS that
// grows the folder ends the IDLE (DONE) for a STATUS, whose MESSAGES and UIDNEXT go through the
// checks' new-mail logic, so the pair kept is the one a later check reads; an EXPUNGE takes one
// from the count kept, and tells nothing. The IDLE is renewed every 25 minutes.
//
// It never shows a box: a failure, its own or the login's, is one log line, and the next try
// follows after 30 seconds, each failure in a row doubling that to at most 15 minutes. Close ends
// it cleanly (DONE, LOGOUT) and cancels a next try.
class TImapIdle : public QObject {
    Q_OBJECT
  public:
    struct TTimes {
        int renewMs = 25 * 60 * 1000;
        int firstRetryMs = 30 * 1000;
        int lastRetryMs = 15 * 60 * 1000;
    };

    TImapIdle(TProgramState& state, IMailCheckHost& host, TSockets& idleSocket,
              TReplyLimits limits = {}, QObject* parent = nullptr);
    ~TImapIdle() override;

    // Connects with the settings in effect; nothing while connected or while a next try waits.
    void Start();
    // Ends the connection and any next try; `why` goes into the log line when one was running.
    void Close(const QByteArray& why);

    // Connected (logging in, idling, or between two IDLEs): the schedule starts no checks.
    bool Up() const { return stage_ != TIdleStage::Down; }
    // Up, or a next try waits.
    bool Active() const { return Up() || retry_.isActive(); }
    TIdleStage Stage() const { return stage_; }
    // The wait before the try after the next failure.
    int RetryMs() const { return retryMs_; }
    // A setting the connection was made with differs now: it no longer watches what is wanted.
    bool MadeWithOtherSettings(const TSettings& now) const;

    void SetTimes(TTimes times);

    // What the program wants of IDLE as the state stands: IMAP, IMAPIdle "1", mail notify on.
    static bool Wanted(const TProgramState& state);

  private:
    // The login's host: what it would show or log is kept as the reason of a failure, and its
    // tooltips and menu items are not the user's to see.
    class TLoginHost final : public IMailCheckHost {
      public:
        explicit TLoginHost(IMailCheckHost& host) : host_(host) {}
        void AppendLogLine(const QByteArray& text) override {
            // The first of each: what follows tells only what came of it.
            if (line_.isEmpty()) line_ = text;
        }
        void AddQueryRow(const QByteArray&, const QByteArray&, const QByteArray&) override {}
        void SetTrayToolTip(const QString&) override {}
        void ShowMessage(const QString& text) override {
            if (box_.isEmpty()) box_ = text.toLocal8Bit();
        }
        void Beep() override {}
        void ProcessPendingEvents() override { host_.ProcessPendingEvents(); }
        QDateTime Now() const override { return host_.Now(); }
        TMachineFacts Machine() const override { return host_.Machine(); }
        void SetCheckStatus(const QString&, int) override {}
        void SetCheckItemsEnabled(bool) override {}
        void NotifyNewMail(std::uint16_t) override {}
        void StopIntervalChecking() override {}
        void HideNewMailIcon() override {}

        // The log line where there was one, else the box; empty for an end told by neither.
        QByteArray Reason() const { return line_.isEmpty() ? box_ : line_; }
        void Clear() {
            line_.clear();
            box_.clear();
        }

      private:
        IMailCheckHost& host_;
        QByteArray line_;
        QByteArray box_;
    };

    void LoggedIn();
    void Handle(const TImapResponse& response);
    void Completed(const TImapResponse& completion);
    void Send(TIdleStage stage, const TImapCommand& command);
    void AskStatus();
    void SendIdle();
    void SendDone();
    void StatusAccepted();
    void Exists(std::uint32_t count);
    void Expunged();
    // The connection is unusable for `reason`: it ends, and the next try is set.
    void Fail(const QByteArray& reason);
    void Ended();
    void Retry();

    TProgramState& state_;
    IMailCheckHost& host_;
    TProgramState loginState_;  // the settings the connection was made with
    TLoginHost loginHost_;
    TImapCheck login_;
    TIdleStage stage_ = TIdleStage::Down;
    QByteArray awaitedTag_;
    std::optional<TImapMailboxStatus> status_;
    std::uint32_t exists_ = 0;
    bool refresh_ = false;  // the folder grew since the last STATUS was asked
    bool idling_ = false;   // IDLE has begun since the connection was made
    bool closing_ = false;
    QByteArray failure_;  // why the connection ends, when it fails
    TTimes times_;
    int retryMs_ = times_.firstRetryMs;
    QTimer renew_;
    QTimer retry_;
};

}  // namespace tesslane
