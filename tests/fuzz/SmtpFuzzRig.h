#pragma once
// What the SMTP send targets share: the input's reply separator, the dialogue the send must say,
// the server's play of the replies, the host and windows that record what the send did, the send
// wired to them, one input's play of the plain dialogue, and the checks of how a send ended.
// fuzz_smtp_dialogue and fuzz_smtp_secure play the replies through the scripted sockets,
// fuzz_smtp_loopback over a real connection.

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <memory>

#include "FuzzSupport.h"
#include "ServerEnd.h"
#include "client/ReplyLimits.h"
#include "mail/MailSend.h"
#include "mail/SendMailWindows.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "settings/ServiceHost.h"
#include "support/FakeMailWindows.h"

namespace tesslane::fuzz::smtp {

inline constexpr char kSeparator = '\x1e';
inline const QByteArray kRecipient = "rcpt@example.org";
inline const QByteArray kSubject = "Fuzz";
inline const QList<QByteArray> kFieldLines{
    "Hi,",           ".", "..two", "a line long enough to go out in more than one piece",
    "with\r\nbreak", ""};
inline const QString kSuccess = QStringLiteral("E-Mail message sent succesfully !");
inline const QString kFailure =
    QStringLiteral("Unable to send mail. Please check your setup and net connection.");

// What the client must say, one entry per reply it waits for.
inline std::array<QByteArray, 6> Dialogue(const QByteArray& sender) {
    return {"HELO tesslane.invalid\r\n",
            "MAIL FROM:<" + sender + ">\r\n",
            "RCPT TO:<" + kRecipient + ">\r\n",
            "DATA\r\n",
            "To: " + kRecipient + "\r\nFrom: " + sender + "\r\nSubject: " + kSubject +
                "\r\n\r\nHi,\r\n..\r\n...two\r\n"
                "a line long enough to go out in more than one piece\r\nwith\r\nbreak\r\n"
                "\r\n.\r\n",
            "QUIT\r\n"};
}

enum class TEnd { HalfClose, Reset, Silent };

// Plays the replies on one connection, the next one each time the client has said as much as the
// next step of a whole dialogue holds.
class TSmtpServerScript {
  public:
    struct TPlay {
        bool allAtOnce = false;
        bool inTwoPieces = false;
        TEnd end = TEnd::HalfClose;
        bool endWithLastReply = false;
        bool resetOvertakes = false;
    };

    TSmtpServerScript(QList<QByteArray> replies, const std::array<QByteArray, 6>& dialogue, TPlay play)
        : replies_(std::move(replies)), play_(play) {
        qsizetype total = 0;
        for (std::size_t i = 0; i < dialogue.size(); ++i) ends_[i] = total += dialogue[i].size();
    }

    void Start(IServerEnd& server) {
        server_ = &server;
        if (play_.allAtOnce) {
            Send(replies_.join());
            next_ = replies_.size();
            if (play_.endWithLastReply) SendNext();
        } else {
            SendNext();
        }
    }
    void Arrived(const QByteArray& bytes) {
        received_ += bytes;
        while (step_ < ends_.size() && received_.size() >= ends_[step_]) {
            ++step_;
            SendNext();
        }
    }

  private:
    void Send(const QByteArray& reply) {
        if (!play_.inTwoPieces || reply.size() < 2) {
            server_->Send(reply);
            return;
        }
        server_->Send(reply.left(reply.size() / 2));
        server_->Send(reply.mid(reply.size() / 2));
    }
    void SendNext() {
        if (!server_ || ended_) return;
        if (next_ < replies_.size()) {
            Send(replies_[next_++]);
            if (!play_.endWithLastReply || next_ < replies_.size()) return;
        }
        ended_ = true;
        // A half-closed server still reads, so every command the client sends afterwards is seen.
        if (play_.end == TEnd::HalfClose) server_->HalfClose();
        if (play_.end == TEnd::Reset) server_->ResetConnection(play_.resetOvertakes);
    }

    QList<QByteArray> replies_;
    TPlay play_;
    std::array<qsizetype, 6> ends_{};
    std::size_t step_ = 0;
    IServerEnd* server_ = nullptr;
    qsizetype next_ = 0;
    bool ended_ = false;
    QByteArray received_;
};

inline bool IsRefusal(const QByteArray& reply) {
    return reply.startsWith('4') || reply.startsWith('5');
}

// A send to 127.0.0.1 on the given port, its host told which log line is a reply read.
struct TSendRig {
    TProgramState state;
    TRecordingHost host;
    test::TFakeSendMailWindows windows;
    TSockets socket;
    std::unique_ptr<TMailSend> send;

    TSendRig(const QString& port, int replyLimitMs) {
        socket.SetPort(port);
        // Around the send's own handler, so the host knows which log line is the reply read.
        QObject::connect(&socket, &TSockets::OnDataAvailable, &socket,
                         [this] { host.DataAnnounced(); });
        send = std::make_unique<TMailSend>(state, host, windows, socket,
                                           TReplyLimits::AtMost(replyLimitMs));
        QObject::connect(&socket, &TSockets::OnDataAvailable, &socket,
                         [this] { host.DataHandled(); });
        state.Settings.SMTPServer = "127.0.0.1";
    }
};

// Once a send has ended, however: one outcome told, the right one, and the windows and the send
// back as before it. `detail` goes with a wrong outcome (the boxes when not given).
inline void CheckSendEnded(const TSendRig& rig, bool succeeded, const QByteArray& detail = {}) {
    const QStringList boxes = rig.host.Boxes();
    Expect(boxes.count(kSuccess) + boxes.count(kFailure) == 1 && !boxes.isEmpty() &&
               boxes.back() == (succeeded ? kSuccess : kFailure),
           "not one outcome, or the wrong one",
           detail.isEmpty() ? boxes.join(u'\n').toLocal8Bit() : detail);
    const test::TFakeMailEditor& editor = rig.windows.editor;
    const test::TFakeMailProgress& progress = rig.windows.progress;
    Expect(progress.shows == 1 && progress.closes == 1, "the send did not end once");
    Expect(editor.controls == QList<bool>{false, true}, "send controls not disabled, then enabled");
    Expect(editor.closes == (succeeded ? 1 : 0), "send-mail window closed wrongly");
    Expect(!progress.texts.isEmpty() && progress.texts.back() == QStringLiteral("Done") &&
               !progress.positions.isEmpty() && progress.positions.back() == 0,
           "progress not reset");
    Expect(!rig.state.MailSendInProgress && rig.send->SMTPStage() == 0, "send state not reset");
}

inline constexpr int kTimeoutMs = 5000;

// The play of the plain dialogue's input: its replies all at once (bit 0), how the server ends
// (bits 1-2) and when (at once with the last reply, bit 5); in the scripted stand-in also a reset
// that loses what the send has not read (bit 6) and each reply in two pieces (bit 7).
inline TSmtpServerScript::TPlay PlainPlay(const TInput& in, bool scripted) {
    const int endBits = (in.flags >> 1) & 3;
    TSmtpServerScript::TPlay play;
    play.allAtOnce = in.Bit(0);
    play.end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::HalfClose;
    play.endWithLastReply = in.Bit(5);
    play.resetOvertakes = scripted && in.Bit(6);
    play.inTwoPieces = scripted && in.Bit(7);
    return play;
}

// Plays one input of the plain dialogue with `peer` as the server (the scripted stand-in's or a
// loopback one): every message box runs the event loop (bit 3), the sender address is empty (bit
// 4). Once the send has ended, `expectClosed` checks the connection's close; then what must hold
// whatever the replies: a command for each reply taken as acceptance, in order, nothing after a
// refusal or the last one, and success only when the whole dialogue did.
template <typename Peer, typename ExpectClosed>
void PlayPlainSend(TSendRig& rig, Peer& peer, const TInput& in, TSmtpServerScript::TPlay play,
                   ExpectClosed expectClosed) {
    const QByteArray sender = in.Bit(4) ? QByteArray() : QByteArray("me@example.org");
    const std::array<QByteArray, 6> dialogue = Dialogue(sender);
    rig.state.Settings.EMailAddress = sender;
    rig.host.Reset(in.Bit(3));
    rig.windows.Reset();

    // A connection left over from an earlier input belongs to no script.
    peer.Reset();
    TSmtpServerScript script(in.data.split(kSeparator), dialogue, play);
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray& bytes) { script.Arrived(bytes); };
    rig.send->StartMailSend(kRecipient, kSubject, kFieldLines);
    Expect(RunUntil([&] { return !rig.state.MailSendInProgress; }, kTimeoutMs),
           "the send did not end");
    expectClosed();
    const QByteArray said = peer.Received();
    peer.Reset();

    const QList<QByteArray>& replies = rig.host.replies;
    Expect(replies.size() <= 6, "replies read after the send ended");
    QByteArray expected;
    bool refused = false;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        Expect(!refused, "a reply read after a refusal", replies[i]);
        refused = IsRefusal(replies[i]);
        if (!refused) expected += dialogue[static_cast<std::size_t>(i)];
    }
    if (play.end == TEnd::Reset)
        Expect(expected.startsWith(said), "commands out of order", said);
    else
        Expect(said == expected, "commands not the ones the replies call for", said);

    const bool succeeded = !refused && replies.size() == 6;
    CheckSendEnded(rig, succeeded);
}

}  // namespace tesslane::fuzz::smtp
