// The POP3 check of fuzz_pop3_check over the real sockets component and a real loopback
// connection per input: slower, but it covers what the scripted component stands in for there.
// A POP3 check against a loopback server that plays the input: the first byte sets the switches,
// the rest are the server's replies, separated by the byte 0x1E. Each reply goes out when the
// check has sent its next command (or all at once, bit 0); when they run out the server closes,
// resets or falls silent (bits 1-2). Bit 3 sets the counts of an earlier check, bit 4 locks the
// menu items. Whatever the replies, the check must end, say only the four commands in their
// order and each only after a line of the server's has ended, keep the password out of every
// text, and leave its results alone unless it succeeded.

#include <cstdint>

#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "PopFuzzRig.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::pop3;

namespace {

// The server answers from this thread as soon as a command is in, within a few passes of the
// event loop, so a silent one is found after 2 ms; a reply that came later anyway only ends that
// check sooner.
constexpr int kReplyLimitMs = 2;

// Listening before the check is made, which takes its port from the peer.
struct TListening {
    TLoopbackPeer peer;
};
struct TLoopbackRig : TListening, TPopRig {
    TLoopbackRig() : TPopRig(QString::number(peer.Port()), kReplyLimitMs) {}
};

TLoopbackRig& Rig() {
    static TLoopbackRig rig;
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TLoopbackRig& rig = Rig();
    TLoopbackPeer& peer = rig.peer;
    PlayCheck(rig, peer, TInput::From(data, size), false, [&] { return peer.Ended(); });
    return 0;
}
