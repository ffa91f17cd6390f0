#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/SocketFd.h"
#include "platform/SocketOutput.h"

using tesslane::TSocketFd;
using tesslane::TSocketOutput;

namespace {

using Texts = std::vector<std::pair<QByteArray, int>>;  // text and its piece size

QByteArray Repeated(const char* unit, int times) {
    QByteArray text;
    for (int i = 0; i < times; ++i) text += unit + QByteArray::number(i % 10);
    return text;
}

QByteArray Joined(const Texts& texts) {
    QByteArray all;
    for (const auto& [text, pieceSize] : texts) all += text;
    return all;
}

// A connected pair of stream sockets; the sending side's buffer is small, so large texts go out
// in several calls.
std::pair<TSocketFd, TSocketFd> SmallPair() {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return {};
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return {TSocketFd(fds[0]), TSocketFd(fds[1])};
}

QByteArray ReadAvailable(int fd) {
    QByteArray got;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        got.append(buffer, n);
    return got;
}

}  // namespace

Q_DECLARE_METATYPE(Texts)

class TestSocketOutput : public QObject {
    Q_OBJECT
  private slots:
    void bytesInOrder_data();
    void bytesInOrder();
    void piecesKeepTheirBounds_data();
    void piecesKeepTheirBounds();
};

void TestSocketOutput::bytesInOrder_data() {
    QTest::addColumn<Texts>("texts");
    QTest::newRow("one text, one piece") << Texts{{"Tue Dec 03 4:05 PM 1996", 0}};
    QTest::newRow("one text in pieces of 10") << Texts{{Repeated("plan line ", 200), 10}};
    QTest::newRow("texts of their own piece sizes")
        << Texts{{"Finger Reply:\r\n", 10}, {"x", 1}, {Repeated("abc", 50), 7}, {"end", 0}};
    // More than the kernel takes at once, and more texts than one gathered write offers.
    QTest::newRow("far more than the buffer") << Texts{{Repeated("0123456789", 40000), 10}};
    Texts many;
    for (int i = 0; i < 200; ++i) many.push_back({Repeated("t", i % 17 + 1), i % 4});
    QTest::newRow("many texts") << many;
}

void TestSocketOutput::bytesInOrder() {
    QFETCH(Texts, texts);
    auto [sender, receiver] = SmallPair();
    QVERIFY(sender.Valid());
    TSocketOutput output;
    for (const auto& [text, pieceSize] : texts) output.Append(text, pieceSize);
    QByteArray got;
    qsizetype written = 0;
    for (int round = 0; round < 100000 && !output.Empty(); ++round) {
        const TSocketOutput::Result result = output.WriteTo(sender.Get());
        QVERIFY(result.error == 0 || result.error == EAGAIN);
        QCOMPARE(result.error == 0, output.Empty());
        written += result.written;
        got += ReadAvailable(receiver.Get());
    }
    QVERIFY(output.Empty());
    got += ReadAvailable(receiver.Get());
    QCOMPARE(written, Joined(texts).size());
    QCOMPARE(got, Joined(texts));
}

void TestSocketOutput::piecesKeepTheirBounds_data() {
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<int>("takesAtMost");  // bytes the writer takes per call
    QTest::newRow("whole pieces") << Texts{{Repeated("ab", 30), 10}, {"tail", 3}} << 100;
    QTest::newRow("short writes") << Texts{{Repeated("ab", 30), 10}, {"tail", 3}} << 4;
    QTest::newRow("one byte at a time") << Texts{{"0123456789abcdef", 5}} << 1;
}

// The TLS path writes piece by piece: a piece is never joined to the next, and after a short
// write only the rest of that piece is offered.
void TestSocketOutput::piecesKeepTheirBounds() {
    QFETCH(Texts, texts);
    QFETCH(int, takesAtMost);
    TSocketOutput output;
    for (const auto& [text, pieceSize] : texts) output.Append(text, pieceSize);
    QByteArray got;
    std::vector<QByteArray> offered;
    bool refuse = false;
    for (int round = 0; round < 10000 && !output.Empty(); ++round) {
        output.WriteEach([&](const char* data, qsizetype size, int& error) -> qsizetype {
            // Every other call the writer is full, as a TLS layer waiting for the kernel is.
            refuse = !refuse;
            if (refuse) {
                error = EAGAIN;
                return 0;
            }
            offered.emplace_back(data, size);
            const qsizetype taken = std::min<qsizetype>(size, takesAtMost);
            got.append(data, taken);
            return taken;
        });
    }
    QVERIFY(output.Empty());
    QCOMPARE(got, Joined(texts));
    // Rebuild the pieces from what was offered and taken: each fits its text's piece size.
    qsizetype at = 0;
    std::size_t call = 0;
    for (const auto& [text, pieceSize] : texts) {
        const qsizetype piece = pieceSize > 0 ? pieceSize : text.size();
        for (qsizetype start = 0; start < text.size(); start += piece) {
            const QByteArray expected = text.mid(start, piece);
            qsizetype done = 0;
            while (done < expected.size()) {
                QVERIFY(call < offered.size());
                QCOMPARE(offered[call], expected.mid(done));
                done += std::min<qsizetype>(offered[call].size(), takesAtMost);
                ++call;
            }
            at += expected.size();
        }
    }
    QCOMPARE(at, got.size());
}

QTEST_APPLESS_MAIN(TestSocketOutput)
#include "tst_SocketOutput.moc"
