// The finger client's query asking a loopback server that plays the input, shown on a window
// without widgets: the first byte sets the switches, the rest is the answer in pieces, separated
// by the byte 0x1E. Each piece goes out once the window has shown the one before (a piece above
// 8192 bytes, the most one read takes, in several). Bit 0 leaves the user field empty; after the
// last piece the server half-closes, resets, falls silent until the user presses Stop, or closes
// together with the last piece (bits 1-2); bit 3 asks with a query whose byte count stops at 50
// bytes, standing for an answer too long to count. Each piece must show as a block of its own and
// nothing else does, the bytes be counted, only the query be sent, the window be ready again and
// the connection be given up whichever way the answer ended.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "fingerclient/FingerQuery.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "support/FakeFingerView.h"
#include "support/Fakes.h"

using namespace tesslane;
using namespace tesslane::fuzz;

namespace {

constexpr int kTimeoutMs = 5000;
constexpr char kSeparator = '\x1e';
constexpr qsizetype kLargestRead = 8192;
constexpr std::int32_t kLargestCount = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLowLargestCount = 50;

enum class TEnd { HalfClose, Reset, Stop, CloseWithLastPiece };

// A query on a socket component of its own, as the program core holds one.
struct TQueryRig {
    TQueryRig(TProgramState& state, test::TFakeMessageBoxes& boxes, QList<QByteArray>& log,
              quint16 port, std::int32_t largestCount)
        : query(
              state, sockets, boxes, [&log](const QByteArray& line) { log << line; }, largestCount),
          largest(largestCount) {
        sockets.SetPort(QString::number(port));
    }
    TSockets sockets;
    TFingerQuery query;
    const std::int32_t largest;
};

struct TFingerRig {
    TProgramState state;
    test::TFakeMessageBoxes boxes;
    QList<QByteArray> log;
    test::TFakeFingerView view;
    TLoopbackPeer peer;
    // The program's own query, and one whose count stops early.
    std::array<std::unique_ptr<TQueryRig>, 2> queries{
        std::make_unique<TQueryRig>(state, boxes, log, peer.Port(), kLargestCount),
        std::make_unique<TQueryRig>(state, boxes, log, peer.Port(), kLowLargestCount)};
};

TFingerRig& Rig() {
    static TFingerRig rig;
    return rig;
}

// A piece as the result area must show it, worked out apart from the query's own code: every
// line end one CR LF, and one more after the piece.
QByteArray Block(QByteArray piece) {
    piece.replace("\r\n", "\n");
    piece.replace('\r', '\n');
    piece.replace("\n", "\r\n");
    return piece + "\r\n";
}

QList<QByteArray> Pieces(const QByteArray& data) {
    QList<QByteArray> pieces;
    for (const QByteArray& piece : data.split(kSeparator)) {
        for (qsizetype at = 0; at < piece.size(); at += kLargestRead)
            pieces << piece.mid(at, kLargestRead);
    }
    return pieces;
}

// The client's end of the connection, known by its descriptor and the socket behind it.
struct TClientEnd {
    int fd = -1;
    ino_t inode = 0;
    void Take(int socket) {
        struct stat st {};
        if (::fstat(socket, &st) != 0) Finding("the connected socket is no descriptor");
        fd = socket;
        inode = st.st_ino;
    }
    bool Released() const {
        struct stat st {};
        return ::fstat(fd, &st) != 0 || st.st_ino != inode;
    }
};

std::int32_t SaturatingSum(std::int32_t total, qsizetype more, std::int32_t largest) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{total} + std::int64_t{more}, largest));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFingerRig& rig = Rig();
    const TInput in = TInput::From(data, size);
    TQueryRig& asking = *rig.queries[in.Bit(3) ? 1 : 0];
    for (const auto& each : rig.queries)
        each->query.AttachView(each.get() == &asking ? &rig.view : nullptr);
    TFingerQuery& finger = asking.query;
    test::TFakeFingerView& view = rig.view;
    const QByteArray user = in.Bit(0) ? QByteArray() : QByteArray("jdoe@example.org");
    const auto end = static_cast<TEnd>((in.flags >> 1) & 3);
    const QList<QByteArray> pieces = Pieces(in.data);
    rig.log.clear();
    rig.boxes.Clear();
    view.statuses.clear();

    TLoopbackPeer& peer = rig.peer;
    peer.Reset();
    TClientEnd client;
    const auto connected =
        QObject::connect(&asking.sockets, &TSockets::OnSessionConnected, &asking.sockets,
                         [&](int socket) { client.Take(socket); });

    Expect(finger.Start(user, QStringLiteral("127.0.0.1")), "a real host name was refused");
    const QByteArray query = user + "\r\n";
    Expect(RunUntil([&] { return peer.Received().size() >= query.size(); }, kTimeoutMs),
           "the query never arrived");
    Expect(client.fd >= 0, "the query came before the connection was reported");
    Expect(finger.Result().Text().isEmpty() && view.blocks.isEmpty(),
           "a new query kept the old result");
    Expect(finger.BytesReceived() == 0, "the count did not start at 0");

    QByteArray shown;
    std::int32_t total = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces[i];
        const qsizetype before = view.blocks.size();
        peer.Send(piece);
        if (end == TEnd::CloseWithLastPiece && i + 1 == pieces.size()) peer.Close();
        Expect(RunUntil([&] { return view.blocks.size() > before; }, kTimeoutMs),
               "a piece of the answer was never shown", piece);
        Expect(view.blocks.size() == before + 1 && view.blocks.back() == Block(piece),
               "a piece is not shown as a block of its own", view.blocks.back());
        shown += Block(piece);
        total = SaturatingSum(total, piece.size(), asking.largest);
        Expect(finger.Result().Text() == shown && view.Shown() == shown,
               "the result is not the pieces received", finger.Result().Text());
        Expect(finger.BytesReceived() == total, "the byte count is wrong",
               QByteArray::number(finger.BytesReceived()));
        Expect(view.Status() == QStringLiteral("Received: %1 bytes.").arg(total),
               "the status is not the byte count", view.Status().toLocal8Bit());
    }
    switch (end) {
        case TEnd::HalfClose:
            peer.HalfClose();
            break;
        case TEnd::Reset:
            peer.ResetConnection(false);
            break;
        case TEnd::Stop:
            Expect(rig.state.FingerQueryActive, "the query ended by itself");
            finger.Stop();
            break;
        case TEnd::CloseWithLastPiece:
            if (pieces.isEmpty()) peer.Close();
            break;
    }
    Expect(RunUntil([&] { return !rig.state.FingerQueryActive; }, kTimeoutMs),
           "the query did not end");
    // The client's close is seen where the server still has its end.
    if (end == TEnd::HalfClose || end == TEnd::Stop)
        Expect(RunUntil([&] { return peer.ClientClosed(); }, kTimeoutMs),
               "the client kept its end open");
    QObject::disconnect(connected);
    const QByteArray asked = peer.Received();
    peer.Reset();
    Expect(RunUntil([&] { return client.Released(); }, kTimeoutMs),
           "the client's connection was not given up");

    Expect(asked == query, "more than the query was sent", asked);
    const QByteArray& result = finger.Result().Text();
    const QByteArray errorLine = "Finger Client Error:";
    if (end == TEnd::Reset) {
        Expect(rig.log.size() == 1 && rig.log[0].startsWith(errorLine),
               "a reset not logged once as an error");
        Expect(result == shown + rig.log[0] + "\r\n" && view.Shown() == result,
               "the error not shown after the answer", result);
        Expect(view.Status() == QStringLiteral("Error occured."), "status after an error");
    } else {
        Expect(rig.log.isEmpty(), "a log line without an error", rig.log.join('\n'));
        Expect(result == shown && view.Shown() == shown, "the result changed at the end", result);
        const QString status =
            end == TEnd::Stop ? QStringLiteral("Canceled.") : QStringLiteral("Connection closed.");
        Expect(view.Status() == status, "the status at the end", view.Status().toLocal8Bit());
    }
    Expect(finger.BytesReceived() == total, "the byte count changed at the end");
    Expect(view.Ready(), "the window is not ready for the next query");
    Expect(rig.boxes.Boxes().empty(), "a box during a query",
           rig.boxes.Texts().join(u'\n').toLocal8Bit());
    return 0;
}
