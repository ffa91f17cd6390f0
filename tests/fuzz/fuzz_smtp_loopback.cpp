// The SMTP send of fuzz_smtp_dialogue over the real sockets component and a real loopback
// connection per input: slower, but it covers what the scripted component stands in for there.
// The input is the same: the first byte sets the switches,
// the rest are the server's replies, separated by the byte 0x1E. Each reply goes out when the
// send has finished its next command, the message counting as one (or all at once, bit 0); when
// they run out the server half-closes, resets or falls silent (bits 1-2), after the client's next
// command or at once with the last reply (bit 5). Bit 3 lets every message box run the event
// loop, as a modal box does; bit 4 leaves the sender address empty. Whatever the
// replies, the send must end once, say only its commands in their order and none after a
// refusal, put nothing of a reply on the wire, and succeed only when the whole dialogue did.

#include <array>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "SmtpFuzzRig.h"
#include "mail/MailSend.h"
#include "mail/SendMailWindows.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "settings/ServiceHost.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::smtp;

namespace {

constexpr int kTimeoutMs = 5000;
// The server answers from this thread as soon as a command is in, within a few passes of the
// event loop, so a silent one is found after 2 ms; a reply that came later anyway only ends that
// send sooner.
constexpr int kReplyLimitMs = 2;
// Listening before the send is made, which takes its plain port from the socket.
struct TListening {
    TLoopbackPeer peer;
};
struct TSmtpRig : TListening, TSendRig {
    TSmtpRig() : TSendRig(QString::number(peer.Port()), kReplyLimitMs) {}
};

TSmtpRig& Rig() {
    static TSmtpRig rig;
    return rig;
}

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
    const TEnd end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::HalfClose;
    const QByteArray sender = in.Bit(4) ? QByteArray() : QByteArray("me@example.org");
    const std::array<QByteArray, 6> dialogue = Dialogue(sender);
    rig.state.Settings.EMailAddress = sender;
    rig.host.Reset(in.Bit(3));
    rig.windows.Reset();

    TServerScript::TPlay play;
    play.allAtOnce = in.Bit(0);
    play.end = end;
    play.endWithLastReply = in.Bit(5);
    TServerScript script(in.data.split(kSeparator), dialogue, play);
    // A connection left over from an earlier input belongs to no script.
    TLoopbackPeer& peer = rig.peer;
    peer.Reset();
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray& bytes) { script.Arrived(bytes); };
    rig.send->StartMailSend(kRecipient, kSubject, kFieldLines);
    Expect(RunUntil([&] { return !rig.state.MailSendInProgress; }, kTimeoutMs),
           "the send did not end");
    // A send that gave up before its connection was made leaves the server nothing to see.
    const bool gaveUpConnecting = rig.host.replies.isEmpty() && !rig.host.ownLines.isEmpty() &&
                                  rig.host.ownLines.back().startsWith("SMTP server gave no answer");
    Expect(RunUntil([&] { return peer.Ended(); }, gaveUpConnecting ? 200 : kTimeoutMs) ||
               (gaveUpConnecting && !peer.Connected()),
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
    if (end == TEnd::Reset)
        Expect(expected.startsWith(said), "commands out of order", said);
    else
        Expect(said == expected, "commands not the ones the replies call for", said);

    const bool succeeded = !refused && replies.size() == 6;
    CheckSendEnded(rig, succeeded);
    return 0;
}
