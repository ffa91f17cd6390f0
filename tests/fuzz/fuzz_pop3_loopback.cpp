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
#include <memory>

#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "PopFuzzChecks.h"
#include "mail/MailCheck.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::pop3;

namespace {

constexpr int kTimeoutMs = 5000;

struct TPopRig {
    TProgramState state;
    TRecordingHost host;
    TSockets socket;
    std::unique_ptr<TMailCheck> check;
    TLoopbackPeer peer;

    TPopRig() {
        socket.SetPort(QString::number(peer.Port()));
        check = std::make_unique<TMailCheck>(state, host, socket);
        // The server answers from this thread as soon as a command is in, within a few passes
        // of the event loop, so a silent one is found after 2 ms; a reply that came later
        // anyway only ends that check sooner.
        check->SetReplyTimeout(2);
        state.Settings.POPDissabled = false;
        state.Settings.POPServer = "127.0.0.1";
        state.Settings.POPUser = "jd";
        state.Settings.POPPasswd = kPassword;
    }
};

TPopRig& Rig() {
    static TPopRig rig;
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TPopRig& rig = Rig();
    const TInput in = TInput::From(data, size);
    const int endBits = (in.flags >> 1) & 3;
    const TEnd end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::Close;
    const std::uint16_t lastCount = in.Bit(3) ? 2 : 0;
    const std::int32_t lastSize = in.Bit(3) ? 3120 : 0;
    rig.state.LastMessageCount = lastCount;
    rig.state.LastMailboxSize = lastSize;
    rig.state.Settings.MLChecked = "before";
    rig.host.Reset();

    const QList<QByteArray> replies = in.data.split(kSeparator);
    TServerScript script(replies, in.Bit(0), end);
    TLoopbackPeer& peer = rig.peer;
    peer.Reset();
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray& bytes) { script.Arrived(bytes); };
    rig.check->StartMailCheck(in.Bit(4));
    Expect(RunUntil([&] { return !rig.state.MailCheckInProgress; }, kTimeoutMs),
           "the check did not end");
    Expect(RunUntil([&] { return peer.Ended(); }, kTimeoutMs), "the connection was not closed");
    const QByteArray said = peer.Received();
    peer.Reset();

    CheckOutcome(*rig.check, rig.state, rig.host, in, said, lastCount, lastSize);
    return 0;
}
