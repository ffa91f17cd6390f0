// A POP3 check whose server plays the input, through the sockets component's scripted stand-in
// (ScriptedSockets.h): the check's own code, no connection per input (fuzz_pop3_loopback plays
// the same inputs over a real connection). The first byte sets the switches,
// the rest are the server's replies, separated by the byte 0x1E. Each reply goes out when the
// check has sent its next command (or all at once, bit 0); when they run out the server closes,
// resets or falls silent (bits 1-2). Bit 3 sets the counts of an earlier check, bit 4 locks the
// menu items, bit 5 secures the connection with STLS first (the scripted upgrade succeeds at once).
// Whatever the replies, the check must end, say only its commands in their order and each only
// after a line of the server's has ended, keep the password out of every text, and leave its
// results alone unless it succeeded.

#include <cstdint>

#include "FuzzSupport.h"
#include "PopFuzzRig.h"
#include "ScriptedSockets.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::pop3;

namespace {

// No network between the check and its server here, so a silent one is found after 1 ms.
constexpr int kReplyLimitMs = 1;

TPopRig& Rig() {
    static TPopRig rig(QStringLiteral("110"), kReplyLimitMs);
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TInput in = TInput::From(data, size);
    TScriptedPeer& peer = ScriptedPeer();
    PlayCheck(Rig(), peer, in, in.Bit(5), [&] { return !peer.Connected() || peer.ClientClosed(); });
    return 0;
}
