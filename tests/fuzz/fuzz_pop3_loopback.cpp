// The POP3 check of fuzz_pop3_check over the real sockets component and a real loopback
// connection per input: slower, but it covers what the scripted component stands in for there.
// A POP3 check against a loopback server that plays the input: the first byte sets the switches,
// the rest are the server's replies, separated by the byte 0x1E. Each reply goes out when the
// check has sent its next command (or all at once, bit 0); when they run out the server closes,
// resets or falls silent (bits 1-2). Bit 3 sets the counts of an earlier check, bit 4 locks the
// menu items. Whatever the replies, the check must end, say only the four commands in their
// order, keep the password out of every text, and leave its results alone unless it succeeded.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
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
    QTcpServer server;

    TPopRig() {
        if (!server.listen(QHostAddress::LocalHost)) Finding("cannot listen on loopback");
        socket.SetPort(QString::number(server.serverPort()));
        check = std::make_unique<TMailCheck>(state, host, socket);
        check->SetReplyTimeout(5);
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

// Plays the replies on one accepted connection.
class TServerScript {
  public:
    TServerScript(QList<QByteArray> replies, bool allAtOnce, TEnd end)
        : replies_(std::move(replies)), allAtOnce_(allAtOnce), end_(end) {}

    void Start(QTcpSocket* peer) {
        peer_ = peer;
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { Arrived(); });
        QObject::connect(peer, &QTcpSocket::disconnected, peer, [this] { closed_ = true; });
        if (allAtOnce_) {
            peer->write(replies_.join());
            next_ = replies_.size();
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
        const QByteArray bytes = peer_->readAll();
        received_ += bytes;
        for (const char c : bytes) {
            if (c == '\n') SendNext();
        }
    }
    void SendNext() {
        if (!peer_ || ended_) return;
        if (next_ < replies_.size()) {
            peer_->write(replies_[next_++]);
            return;
        }
        ended_ = true;
        if (end_ == TEnd::Close) peer_->disconnectFromHost();
        if (end_ == TEnd::Reset) ResetPeer(*peer_);
    }

    QList<QByteArray> replies_;
    bool allAtOnce_;
    TEnd end_;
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
    QPointer<QTcpSocket> peer;
    const auto accepted =
        QObject::connect(&rig.server, &QTcpServer::newConnection, &rig.server, [&] {
            peer = rig.server.nextPendingConnection();
            script.Start(peer);
        });
    rig.check->StartMailCheck(in.Bit(4));
    Expect(RunUntil([&] { return !rig.state.MailCheckInProgress; }, kTimeoutMs),
           "the check did not end");
    Expect(RunUntil([&] { return peer && script.Closed(); }, kTimeoutMs),
           "the connection was not closed");
    QObject::disconnect(accepted);
    delete peer.data();

    const QByteArray& said = script.Received();
    CheckOutcome(*rig.check, rig.state, rig.host, in, said, lastCount, lastSize);
    return 0;
}
