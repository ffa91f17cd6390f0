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
#include "settings/ProgramState.h"
#include "settings/ServiceHost.h"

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
