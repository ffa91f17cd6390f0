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

#include <cstdint>

#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "SmtpFuzzRig.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::smtp;

namespace {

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
    TLoopbackPeer& peer = rig.peer;
    PlayPlainSend(rig, peer, in, PlainPlay(in, false), [&] {
        // A send that gave up before its connection was made leaves the server nothing to see.
        const bool gaveUpConnecting =
            rig.host.replies.isEmpty() && !rig.host.ownLines.isEmpty() &&
            rig.host.ownLines.back().startsWith("SMTP server gave no answer");
        Expect(RunUntil([&] { return peer.Ended(); }, gaveUpConnecting ? 200 : kTimeoutMs) ||
                   (gaveUpConnecting && !peer.Connected()),
               "the connection was not closed");
    });
    return 0;
}
