#pragma once
// What the two POP3 check targets share: the input's reply separator, the dialogue the check
// must say, the server's play of the replies, the check wired to a recording host, one input's
// play, and the checks of how a check ended. fuzz_pop3_check plays the replies through the
// scripted sockets, fuzz_pop3_loopback over a real connection.

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "ServerEnd.h"
#include "client/ReplyLimits.h"
#include "mail/MailCheck.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

namespace tesslane::fuzz::pop3 {

inline constexpr char kSeparator = '\x1e';
inline const QByteArray kPassword = "pw-Zq8secret";
inline const QByteArray kDialogue = "USER jd\r\nPASS " + kPassword + "\r\nSTAT\r\nQUIT\r\n";
// With POPSecurity "2": STLS first, the rest once the connection is secured.
inline const QByteArray kUpgradedDialogue = "STLS\r\n" + kDialogue;

enum class TEnd { Close, Reset, Silent };

// Plays the replies on one connection: the next one each time the check has ended a command line
// (or all at once); when they run out the server closes, resets or falls silent.
class TPopServerScript {
  public:
    TPopServerScript(QList<QByteArray> replies, bool allAtOnce, TEnd end)
        : replies_(std::move(replies)), allAtOnce_(allAtOnce), end_(end) {}

    void Start(IServerEnd& server) {
        server_ = &server;
        if (allAtOnce_) {
            SendReply(replies_.join());
            next_ = replies_.size();
        } else {
            SendNext();
        }
    }
    void Arrived(const QByteArray& bytes) {
        for (const char c : bytes) {
            if (c != '\n') continue;
            // Each command follows a reply line of its own: part of a line is no reply.
            Expect(++linesHeard_ <= lineEndsSent_, "a command before the server ended its line");
            SendNext();
        }
    }

  private:
    void SendNext() {
        if (!server_ || ended_) return;
        if (next_ < replies_.size()) {
            SendReply(replies_[next_++]);
            return;
        }
        ended_ = true;
        if (end_ == TEnd::Close) server_->Close();
        if (end_ == TEnd::Reset) server_->ResetConnection(false);
    }

    void SendReply(const QByteArray& bytes) {
        lineEndsSent_ += bytes.count('\n');
        server_->Send(bytes);
    }

    QList<QByteArray> replies_;
    bool allAtOnce_;
    TEnd end_;
    IServerEnd* server_ = nullptr;
    qsizetype next_ = 0;
    bool ended_ = false;
    qsizetype lineEndsSent_ = 0;
    qsizetype linesHeard_ = 0;
};

inline bool Contains(const QList<QByteArray>& texts, const QByteArray& what) {
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&](const QByteArray& t) { return t.contains(what); });
}

// Once the check has ended and the server has seen the connection close, with `said` what the
// client sent and `dialogue` what it may say: what must hold whatever the server replied.
inline void CheckOutcome(const TMailCheck& check, const TProgramState& state,
                         const TRecordingHost& host, const TInput& in, const QByteArray& said,
                         std::uint16_t lastCount, std::int32_t lastSize,
                         const QByteArray& dialogue = kDialogue) {
    Expect(dialogue.startsWith(said), "commands out of order", said);
    Expect(check.Stage() == TPopStage::Greeting, "stage not reset");
    Expect(host.itemsEnabled, "menu items left disabled");
    Expect(host.picture == IMailCheckHost::kIdlePicture, "tray picture not idle");

    const QStringList boxes = host.Boxes();
    QList<QByteArray> shown = host.logLines;
    for (const QString& box : boxes) shown << box.toLocal8Bit();
    shown << host.toolTip.toLocal8Bit();
    if (!in.data.contains(kPassword))
        Expect(!Contains(shown, kPassword), "the password in a text", shown.join('\n'));

    const bool succeeded = said.endsWith("QUIT\r\n");
    const QString& tip = host.toolTip;
    Expect(succeeded == (tip.startsWith(QStringLiteral("You have new mail ! (")) ||
                         tip.startsWith(QStringLiteral("No new mail ("))),
           "status and dialogue disagree", tip.toLocal8Bit());
    Expect(host.newMailCounts.size() == (tip.startsWith(QStringLiteral("You have")) ? 1 : 0),
           "new mail announced wrongly");
    if (!succeeded) {
        Expect(state.LastMessageCount == lastCount && state.LastMailboxSize == lastSize &&
                   state.Settings.MLChecked == "before",
               "a failed check changed the results");
        Expect(tip == QStringLiteral("Idle"), "a failed check not idle", tip.toLocal8Bit());
    }
    Expect(!host.intervalStopped ||
               std::any_of(boxes.cbegin(), boxes.cend(),
                           [](const QString& b) {
                               return b.contains(QStringLiteral("Dissabling interval notify"));
                           }),
           "interval checking stopped without telling");
}

// A check of 127.0.0.1 on the given port, its host recording what it did.
struct TPopRig {
    TProgramState state;
    TRecordingHost host;
    TSockets socket;
    std::unique_ptr<TMailCheck> check;

    TPopRig(const QString& port, int replyLimitMs) {
        socket.SetPort(port);
        check =
            std::make_unique<TMailCheck>(state, host, socket, TReplyLimits::AtMost(replyLimitMs));
        state.Settings.POPDissabled = false;
        state.Settings.POPServer = "127.0.0.1";
        state.Settings.POPUser = "jd";
        state.Settings.POPPasswd = kPassword;
    }
};

inline constexpr int kTimeoutMs = 5000;

// Plays one input with `peer` as the server (the scripted stand-in's or a loopback one): the
// switches of its first byte, the check, its end and the close of its connection (told by
// `connectionEnded`), then what must hold. With `upgrade` the check secures the connection with
// STLS first.
template <typename Peer, typename ConnectionEnded>
void PlayCheck(TPopRig& rig, Peer& peer, const TInput& in, bool upgrade,
               ConnectionEnded connectionEnded) {
    const int endBits = (in.flags >> 1) & 3;
    const TEnd end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::Close;
    const std::uint16_t lastCount = in.Bit(3) ? 2 : 0;
    const std::int32_t lastSize = in.Bit(3) ? 3120 : 0;
    rig.state.LastMessageCount = lastCount;
    rig.state.LastMailboxSize = lastSize;
    rig.state.Settings.MLChecked = "before";
    rig.state.Settings.POPSecurity = upgrade ? "2" : "0";
    rig.host.Reset();

    const QList<QByteArray> replies = in.data.split(kSeparator);
    TPopServerScript script(replies, in.Bit(0), end);
    peer.Reset();
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray& bytes) { script.Arrived(bytes); };
    rig.check->StartMailCheck(in.Bit(4));
    Expect(RunUntil([&] { return !rig.state.MailCheckInProgress; }, kTimeoutMs),
           "the check did not end");
    Expect(RunUntil(connectionEnded, kTimeoutMs), "the connection was not closed");
    const QByteArray said = peer.Received();
    peer.Reset();

    CheckOutcome(*rig.check, rig.state, rig.host, in, said, lastCount, lastSize,
                 upgrade ? kUpgradedDialogue : kDialogue);
}

}  // namespace tesslane::fuzz::pop3
