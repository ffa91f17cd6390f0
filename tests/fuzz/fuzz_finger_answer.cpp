// The finger client window asking a loopback server that plays the input: the first byte sets
// the switches, the rest is the answer in pieces, separated by the byte 0x1E. Each piece goes out
// once the window has shown the one before (a piece above 8192 bytes, the most one read takes, in
// several). Bit 0 leaves the user field empty; after the last piece the server half-closes,
// resets, falls silent until the user presses Stop, or closes together with the last piece
// (bits 1-2); bit 3 starts the byte count just below its largest value. The window must show each
// piece as a block of its own and nothing else, count the bytes, send only the query, and give
// its connection up whichever way the answer ended.

#include <sys/stat.h>

#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <limits>
#include <memory>

#include "FuzzSupport.h"
#include "FuzzWidgets.h"
#include "LoopbackPeer.h"
#include "fingerclient/ui/FingerForm.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"
#include "support/Fakes.h"

using namespace tesslane;
using namespace tesslane::fuzz;

namespace {

constexpr int kTimeoutMs = 5000;
constexpr char kSeparator = '\x1e';
constexpr qsizetype kLargestRead = 8192;
constexpr std::int32_t kLargestCount = std::numeric_limits<std::int32_t>::max();

enum class TEnd { HalfClose, Reset, Stop, CloseWithLastPiece };

struct TFingerRig {
    TProgramState state;
    test::TFakeMessageBoxes boxes;
    QList<QByteArray> log;
    TFingerForm form;
    TLoopbackPeer peer;

    TFingerRig() {
        form.Attach(state, boxes, [this](const QByteArray& line) { log << line; });
        form.Sockets().SetPort(QString::number(peer.Port()));
        form.HostEdit()->setText(QStringLiteral("127.0.0.1"));
    }
};

TFingerRig& Rig() {
    static TFingerRig rig;
    return rig;
}

// A piece as the result area must show it, worked out apart from the window's own code: every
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

std::int32_t SaturatingSum(std::int32_t total, qsizetype more) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{total} + std::int64_t{more}, kLargestCount));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgetApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFingerRig& rig = Rig();
    TFingerForm& form = rig.form;
    const TInput in = TInput::From(data, size);
    const QByteArray user = in.Bit(0) ? QByteArray() : QByteArray("jdoe@example.org");
    const auto end = static_cast<TEnd>((in.flags >> 1) & 3);
    const QList<QByteArray> pieces = Pieces(in.data);
    rig.log.clear();
    rig.boxes.Clear();

    TLoopbackPeer& peer = rig.peer;
    peer.Reset();
    TClientEnd client;
    const auto connected = QObject::connect(&form.Sockets(), &TSockets::OnSessionConnected, &form,
                                            [&](int socket) { client.Take(socket); });

    form.FingerEdit()->setText(QString::fromLatin1(user));
    form.FingerBtnClick();
    const QByteArray query = user + "\r\n";
    Expect(RunUntil([&] { return peer.Received().size() >= query.size(); }, kTimeoutMs),
           "the query never arrived");
    Expect(client.fd >= 0, "the query came before the connection was reported");
    Expect(form.Result().Text().isEmpty(), "a new query kept the old result");
    // The count was set to 0 as the query went out; a long answer is made up by starting high.
    const std::int32_t start = in.Bit(3) ? kLargestCount - 50 : 0;
    form.SetBytesReceived(start);

    QByteArray shown;
    std::int32_t total = start;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces[i];
        const qsizetype before = form.Result().Text().size();
        peer.Send(piece);
        if (end == TEnd::CloseWithLastPiece && i + 1 == pieces.size()) peer.Close();
        Expect(RunUntil([&] { return form.Result().Text().size() > before; }, kTimeoutMs),
               "a piece of the answer was never shown", piece);
        shown += Block(piece);
        total = SaturatingSum(total, piece.size());
        Expect(form.Result().Text() == shown, "the result is not the pieces received",
               form.Result().Text());
        Expect(form.BytesReceived() == total, "the byte count is wrong",
               QByteArray::number(form.BytesReceived()));
        Expect(form.StatusText() == QStringLiteral("Received: %1 bytes.").arg(total),
               "the status is not the byte count", form.StatusText().toLocal8Bit());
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
            form.Button1Click();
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
    const QByteArray& result = form.Result().Text();
    const QByteArray errorLine = "Finger Client Error:";
    if (end == TEnd::Reset) {
        Expect(rig.log.size() == 1 && rig.log[0].startsWith(errorLine),
               "a reset not logged once as an error");
        Expect(result == shown + rig.log[0] + "\r\n", "the error not shown after the answer",
               result);
        Expect(form.StatusText() == QStringLiteral("Error occured."), "status after an error");
    } else {
        Expect(rig.log.isEmpty(), "a log line without an error", rig.log.join('\n'));
        Expect(result == shown, "the result changed at the end", result);
        const QString status =
            end == TEnd::Stop ? QStringLiteral("Canceled.") : QStringLiteral("Connection closed.");
        Expect(form.StatusText() == status, "the status at the end",
               form.StatusText().toLocal8Bit());
    }
    Expect(form.BytesReceived() == total, "the byte count changed at the end");
    Expect(form.FingerBtn()->isEnabled() && form.FingerEdit()->isEnabled() &&
               form.HostEdit()->isEnabled(),
           "the window is not ready for the next query");
    Expect(rig.boxes.Boxes().empty(), "a box during a query",
           rig.boxes.Texts().join(u'\n').toLocal8Bit());
    return 0;
}
