/*
 * Drives a TSocketPoller with pairs of connected Unix sockets and compares what its callback
 * reports with what was asked for. A test registers one end through Set, makes the other end send
 * or close, and then lets the Qt event loop run, since the reports are collected while that loop
 * turns. The mask variable handed to Set is updated by it and carries the watched state into the
 * next call, so a descriptor needs its own, starting at 0.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/SocketFd.h"
#include "platform/SocketPoller.h"

using tesslane::TSocketFd;
using tesslane::TSocketPoller;

namespace {

struct TReport {
    std::uint64_t key;
    bool readable;
    bool writable;
};

// Both ends are non-blocking, so a send or recv in a test fails at once instead of hanging. If
// socketpair fails, two default-made TSocketFd come back.
std::pair<TSocketFd, TSocketFd> Pair() {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return {};
    return {TSocketFd(fds[0]), TSocketFd(fds[1])};
}

// Runs the event loop for a while and returns what the poller reported meanwhile.
std::vector<TReport> Pass(std::vector<TReport>& reports, int ms = 50) {
    // Reports left from an earlier pass would count as new ones, so the list is emptied before the
    // loop runs. The caller gets a copy.
    reports.clear();
    QTest::qWait(ms);
    return reports;
}

}  // namespace

class TestSocketPoller : public QObject {
    Q_OBJECT
  private slots:
    void reportsWhatIsWatched_data();
    void reportsWhatIsWatched();
    void levelTriggeredUntilTaken();
};

void TestSocketPoller::reportsWhatIsWatched_data() {
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("peerSends");
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");
    const int r = TSocketPoller::kRead;
    const int w = TSocketPoller::kWrite;
    QTest::newRow("read, nothing came") << r << false << false << false << false << false;
    QTest::newRow("read, data") << r << true << false << true << true << false;
    // A hang-up counts as both; the owner acts only on what it watches.
    QTest::newRow("read, peer closed") << r << false << true << true << true << true;
    QTest::newRow("write, room") << w << false << false << true << false << true;
    QTest::newRow("both, data") << (r | w) << true << false << true << true << true;
    // Watched for nothing: silent even when the peer hangs up, which epoll would otherwise report
    // on every pass.
    QTest::newRow("nothing, data") << 0 << true << false << false << false << false;
    QTest::newRow("nothing, peer closed") << 0 << false << true << false << false << false;
}

void TestSocketPoller::reportsWhatIsWatched() {
    QFETCH(int, wanted);
    QFETCH(bool, peerSends);
    QFETCH(bool, peerCloses);
    QFETCH(bool, reported);
    QFETCH(bool, readable);
    QFETCH(bool, writable);
    QObject owner;
    std::vector<TReport> reports;
    TSocketPoller poller(&owner, [&](std::uint64_t key, bool canRead, bool canWrite) {
        reports.push_back({key, canRead, canWrite});
    });
    QVERIFY(poller.Valid());
    auto [mine, peer] = Pair();
    std::uint32_t watched = 0;
    // The key uses both 32-bit halves: 7 * 4294967296 + 42 = 30064771114. If just the low half
    // survived the round trip, 42 would come back and the comparison below would fail.
    const std::uint64_t key = (std::uint64_t{7} << 32) | 42;
    // Watched for both first, then narrowed: what is watched is what was asked last.
    QCOMPARE(poller.Set(mine.Get(), key, watched, TSocketPoller::kRead | TSocketPoller::kWrite), 0);
    QCOMPARE(poller.Set(mine.Get(), key, watched, static_cast<std::uint32_t>(wanted)), 0);
    QCOMPARE(watched, static_cast<std::uint32_t>(wanted));
    if (peerSends) QCOMPARE(::send(peer.Get(), "x", 1, MSG_NOSIGNAL), ssize_t{1});
    if (peerCloses) peer.Reset();
    const std::vector<TReport> got = Pass(reports);
    QCOMPARE(!got.empty(), reported);
    // Calling front() on an empty vector is undefined, so a row that expects silence ends here.
    if (!reported) return;
    QCOMPARE(got.front().key, key);
    QCOMPARE(got.front().readable, readable);
    QCOMPARE(got.front().writable, writable);
}

// Level-triggered: a ready descriptor is reported on every pass until its input is taken, and
// never once it has left the set.
void TestSocketPoller::levelTriggeredUntilTaken() {
    QObject owner;
    std::vector<TReport> reports;
    TSocketPoller poller(&owner, [&](std::uint64_t key, bool canRead, bool) {
        if (canRead) reports.push_back({key, true, false});
    });
    auto [a, aPeer] = Pair();
    auto [b, bPeer] = Pair();
    std::uint32_t watchedA = 0;
    std::uint32_t watchedB = 0;
    QCOMPARE(poller.Set(a.Get(), 1, watchedA, TSocketPoller::kRead), 0);
    QCOMPARE(poller.Set(b.Get(), 2, watchedB, TSocketPoller::kRead), 0);
    QCOMPARE(::send(aPeer.Get(), "ab", 2, MSG_NOSIGNAL), ssize_t{2});
    QCOMPARE(::send(bPeer.Get(), "c", 1, MSG_NOSIGNAL), ssize_t{1});
    std::vector<TReport> got = Pass(reports);
    // Nothing is read during the pass, so a poller that told just the change would give one report
    // per key; two or more show that readiness itself is reported.
    QVERIFY(std::count_if(got.begin(), got.end(), [](const TReport& r) { return r.key == 1; }) >=
            2);
    QVERIFY(std::count_if(got.begin(), got.end(), [](const TReport& r) { return r.key == 2; }) >=
            2);
    char sink[8];
    // The two sockets fall silent in different ways: a because both its bytes are taken, b because
    // its mask becomes 0 while its byte is still unread.
    QCOMPARE(::recv(a.Get(), sink, sizeof sink, 0), ssize_t{2});
    QCOMPARE(poller.Set(b.Get(), 2, watchedB, 0), 0);
    got = Pass(reports);
    QVERIFY(got.empty());
}

QTEST_GUILESS_MAIN(TestSocketPoller)
#include "tst_SocketPoller.moc"
