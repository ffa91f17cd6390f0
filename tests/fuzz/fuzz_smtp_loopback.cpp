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

#include <sys/socket.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <array>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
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
constexpr int kReplyLimitMs = 10;
// Listening before the send is made, which takes its plain port from the socket.
struct TListening {
    QTcpServer server;
    TListening() {
        if (!server.listen(QHostAddress::LocalHost)) Finding("cannot listen on loopback");
    }
};
struct TSmtpRig : TListening, TSendRig {
    TSmtpRig() : TSendRig(QString::number(server.serverPort()), kReplyLimitMs) {}
};

TSmtpRig& Rig() {
    static TSmtpRig rig;
    return rig;
}

// Plays the replies on one accepted connection, the next one each time the client has said as
// much as the next step of a whole dialogue holds.
class TServerScript {
  public:
    TServerScript(QList<QByteArray> replies, const std::array<QByteArray, 6>& dialogue,
                  bool allAtOnce, TEnd end, bool endWithLastReply)
        : replies_(std::move(replies)),
          allAtOnce_(allAtOnce),
          end_(end),
          endWithLastReply_(endWithLastReply) {
        qsizetype total = 0;
        for (std::size_t i = 0; i < dialogue.size(); ++i) ends_[i] = total += dialogue[i].size();
    }

    void Start(QTcpSocket* peer) {
        peer_ = peer;
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { Arrived(); });
        QObject::connect(peer, &QTcpSocket::disconnected, peer, [this] { closed_ = true; });
        if (allAtOnce_) {
            peer->write(replies_.join());
            next_ = replies_.size();
            if (endWithLastReply_) SendNext();
        } else {
            SendNext();
        }
    }
    bool Closed() const {
        return closed_ || !peer_ || peer_->state() == QAbstractSocket::UnconnectedState;
    }
    const QByteArray& Received() const { return received_; }

  private:
    void Arrived() {
        received_ += peer_->readAll();
        while (step_ < ends_.size() && received_.size() >= ends_[step_]) {
            ++step_;
            SendNext();
        }
    }
    void SendNext() {
        if (!peer_ || ended_) return;
        if (next_ < replies_.size()) {
            peer_->write(replies_[next_++]);
            if (!endWithLastReply_ || next_ < replies_.size()) return;
        }
        ended_ = true;
        if (end_ == TEnd::HalfClose) {
            // Still reading, so every command the client sends afterwards is seen.
            peer_->flush();
            ::shutdown(static_cast<int>(peer_->socketDescriptor()), SHUT_WR);
        }
        if (end_ == TEnd::Reset) ResetPeer(*peer_);
    }

    QList<QByteArray> replies_;
    bool allAtOnce_;
    TEnd end_;
    bool endWithLastReply_;
    std::array<qsizetype, 6> ends_{};
    std::size_t step_ = 0;
    QPointer<QTcpSocket> peer_;
    qsizetype next_ = 0;
    bool ended_ = false;
    bool closed_ = false;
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
    const TEnd end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::HalfClose;
    const QByteArray sender = in.Bit(4) ? QByteArray() : QByteArray("me@example.org");
    const std::array<QByteArray, 6> dialogue = Dialogue(sender);
    rig.state.Settings.EMailAddress = sender;
    rig.host.Reset(in.Bit(3));
    rig.windows.Reset();
    // A connection left over from an earlier input belongs to no script.
    QCoreApplication::processEvents();
    while (rig.server.hasPendingConnections()) delete rig.server.nextPendingConnection();

    TServerScript script(in.data.split(kSeparator), dialogue, in.Bit(0), end, in.Bit(5));
    QPointer<QTcpSocket> peer;
    const auto accepted =
        QObject::connect(&rig.server, &QTcpServer::newConnection, &rig.server, [&] {
            if (peer) return;
            peer = rig.server.nextPendingConnection();
            script.Start(peer);
        });
    rig.send->StartMailSend(kRecipient, kSubject, kFieldLines);
    Expect(RunUntil([&] { return !rig.state.MailSendInProgress; }, kTimeoutMs),
           "the send did not end");
    // A send that gave up before its connection was made leaves the server nothing to see.
    const bool gaveUpConnecting = rig.host.replies.isEmpty() && !rig.host.ownLines.isEmpty() &&
                                  rig.host.ownLines.back().startsWith("SMTP server gave no answer");
    Expect(RunUntil([&] { return peer && script.Closed(); }, gaveUpConnecting ? 200 : kTimeoutMs) ||
               (gaveUpConnecting && !peer),
           "the connection was not closed");
    QObject::disconnect(accepted);
    delete peer.data();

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
    const QByteArray& said = script.Received();
    if (end == TEnd::Reset)
        Expect(expected.startsWith(said), "commands out of order", said);
    else
        Expect(said == expected, "commands not the ones the replies call for", said);

    const bool succeeded = !refused && replies.size() == 6;
    CheckSendEnded(rig, succeeded);
    return 0;
}
