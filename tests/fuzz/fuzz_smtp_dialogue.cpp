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

#include <cstdint>

#include "FuzzSupport.h"
#include "ScriptedSockets.h"
#include "SmtpFuzzRig.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::smtp;

namespace {

// No network between the send and its server here, so a silent one is found after 1 ms.
constexpr int kReplyLimitMs = 1;

TSendRig& Rig() {
    static TSendRig rig(QStringLiteral("25"), kReplyLimitMs);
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
    PlayPlainSend(Rig(), peer, in, PlainPlay(in, true), [&] {
        Expect(RunUntil([&] { return !peer.Connected() || peer.ClientClosed(); }, kTimeoutMs),
               "the connection was not closed");
    });
    return 0;
}
