// An SMTP send whose server plays the input, through the sockets component's scripted stand-in
// (ScriptedSockets.h): the send's own code, no connection per input. The first byte sets the
// switches, the rest are the server's replies, separated by the byte 0x1E. Each reply goes out
// when the send has finished its next command, the message counting as one (or all at once,
// bit 0), as one arrival or two (bit 7: split in its middle, so the send may read half a
// reply); when they run out the server half-closes, resets or falls silent (bits 1-2), after the
// client's next command or at once with the last reply (bit 5), and a reset loses what the send
// has not read yet (bit 6). Bit 3 lets every message box run the event loop, as a modal box
// does; bit 4 leaves the sender address empty. Whatever the replies, the send must end once,
// say only its commands in their order and none after a refusal, put nothing of a reply on the
// wire, and succeed only when the whole dialogue did. fuzz_smtp_loopback plays the same inputs
// over a real connection.

#include <QCoreApplication>
#include <array>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "ScriptedSockets.h"
#include "SmtpFuzzRig.h"
#include "mail/MailSend.h"
#include "mail/SendMailWindows.h"
#include "platform/Sockets.h"
#include "services/ServiceHost.h"
#include "settings/ProgramState.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::smtp;

namespace {

constexpr int kTimeoutMs = 5000;
// No network between the send and its server here, so a silent one is found after 1 ms.
constexpr int kReplyLimitMs = 1;
struct TSmtpRig : TSendRig {
    TSmtpRig() : TSendRig(QStringLiteral("25"), kReplyLimitMs) {}
};

TSmtpRig& Rig() {
    static TSmtpRig rig;
    return rig;
}

// Plays the replies on the scripted connection, the next one each time the client has said as
// much as the next step of a whole dialogue holds.
class TServerScript {
  public:
    struct TPlay {
        bool allAtOnce = false;
        bool inTwoPieces = false;
        TEnd end = TEnd::HalfClose;
        bool endWithLastReply = false;
        bool resetOvertakes = false;
    };

    TServerScript(QList<QByteArray> replies, const std::array<QByteArray, 6>& dialogue, TPlay play)
        : replies_(std::move(replies)), play_(play) {
        qsizetype total = 0;
        for (std::size_t i = 0; i < dialogue.size(); ++i) ends_[i] = total += dialogue[i].size();
    }

    void Start(TScriptedPeer& peer) {
        peer_ = &peer;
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
            peer_->Send(reply);
            return;
        }
        peer_->Send(reply.left(reply.size() / 2));
        peer_->Send(reply.mid(reply.size() / 2));
    }
    void SendNext() {
        if (!peer_ || ended_) return;
        if (next_ < replies_.size()) {
            Send(replies_[next_++]);
            if (!play_.endWithLastReply || next_ < replies_.size()) return;
        }
        ended_ = true;
        if (play_.end == TEnd::HalfClose) peer_->HalfClose();
        if (play_.end == TEnd::Reset) peer_->ResetConnection(play_.resetOvertakes);
    }

    QList<QByteArray> replies_;
    TPlay play_;
    std::array<qsizetype, 6> ends_{};
    std::size_t step_ = 0;
    TScriptedPeer* peer_ = nullptr;
    qsizetype next_ = 0;
    bool ended_ = false;
    QByteArray received_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSmtpRig& rig = Rig();
    const TInput in = TInput::From(data, size);
    const int endBits = (in.flags >> 1) & 3;
    TServerScript::TPlay play;
    play.allAtOnce = in.Bit(0);
    play.end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::HalfClose;
    play.endWithLastReply = in.Bit(5);
    play.resetOvertakes = in.Bit(6);
    play.inTwoPieces = in.Bit(7);
    const QByteArray sender = in.Bit(4) ? QByteArray() : QByteArray("me@example.org");
    const std::array<QByteArray, 6> dialogue = Dialogue(sender);
    rig.state.Settings.EMailAddress = sender;
    rig.host.Reset(in.Bit(3));
    rig.windows.Reset();

    TScriptedPeer& peer = ScriptedPeer();
    peer.Reset();
    TServerScript script(in.data.split(kSeparator), dialogue, play);
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray& bytes) { script.Arrived(bytes); };
    rig.send->StartMailSend(kRecipient, kSubject, kFieldLines);
    Expect(RunUntil([&] { return !rig.state.MailSendInProgress; }, kTimeoutMs),
           "the send did not end");
    Expect(RunUntil([&] { return !peer.Connected() || peer.ClientClosed(); }, kTimeoutMs),
           "the connection was not closed");
    const QByteArray said = peer.Received();
    peer.Reset();

    // What the client must have said, from the replies it read: a command for each reply taken
    // as acceptance, nothing after a refusal or the last one.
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
    return 0;
}
