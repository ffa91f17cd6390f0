/*
 * Runs TSockets against real loopback connections and checks the events it raises, their order and
 * their error codes, along with the address, error text and descriptor limit helpers beside it. A
 * typical test builds a Server, sets reactions on its Recorder, connects a TLoopbackClient and
 * turns the event loop with RunUntil until a condition holds. A signal is first logged and then
 * handed to its reaction, which calls back into the component. SetText, GetText and Disconnect act
 * on the current socket, so reactions often call SetCurrent first. The descriptor tests also
 * depend on which numbers the whole process has in use, and undo their changes through
 * destructors.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <QDir>

#include <QHostAddress>

#include "platform/DescriptorLimit.h"
#include "platform/SocketAddress.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "support/LoopbackClient.h"
#include "support/RunUntil.h"

using tesslane::TSockets;
using tesslane::test::RunUntil;
using tesslane::test::TLoopbackClient;
using tesslane::test::TLoopbackPort;

namespace {

constexpr int kWaitMs = 10000;

// One raised signal. For signals that carry just a socket, error stays 0 and text stays empty; the
// two are filled for "error" events.
struct Event {
    QByteArray kind;
    int socket = -1;
    int error = 0;
    QByteArray text;
};

// Everything one component raises, in order, and what the test wants done in reply.
class Recorder : public QObject {
  public:
    // The hooks are passed by address, so a reaction assigned after construction is still found
    // when the signal comes. Errors have no hook: they are logged and nothing runs in reply. With
    // this as the receiver, the connections end when the recorder is destroyed.
    explicit Recorder(TSockets& sockets) {
        Watch(sockets, &TSockets::OnSessionAvailable, "available", &onAvailable);
        Watch(sockets, &TSockets::OnDataNeeded, "needed", &onNeeded);
        Watch(sockets, &TSockets::OnSessionConnected, "connected", &onConnected);
        Watch(sockets, &TSockets::OnDataAvailable, "data", &onData);
        Watch(sockets, &TSockets::OnSessionClosed, "closed", &onClosed);
        connect(&sockets, &TSockets::OnErrorOccurred, this,
                [this](int socket, int error, const QByteArray& text) {
                    events.push_back({"error", socket, error, text});
                });
    }

    // Counts over the whole life of the recorder. The log is never cleared, so tests compare with
    // running totals and not with the events since their last check.
    int Count(const QByteArray& kind) const {
        int n = 0;
        for (const auto& event : events) n += event.kind == kind ? 1 : 0;
        return n;
    }

    // Joins the kinds from that index on, so "available needed" stands for two events in that
    // order. An index equal to events.size() gives an empty text, which is how tests check that
    // nothing came after a given moment.
    QByteArray Kinds(std::size_t from = 0) const {
        QByteArrayList kinds;
        for (std::size_t i = from; i < events.size(); ++i) kinds << events[i].kind;
        return kinds.join(' ');
    }

    std::vector<Event> events;
    // The reactions run from inside the signal, and an empty one is skipped, so a test sets just
    // those it needs. Server fills onAvailable itself; a test that replaces that hook also
    // replaces the Accept it does and must call it if clients are to be served.
    std::function<void(int)> onAvailable;
    std::function<void(int)> onNeeded;
    std::function<void(int)> onConnected;
    std::function<void(int)> onData;
    std::function<void(int)> onClosed;

  private:
    void Watch(TSockets& sockets, void (TSockets::*signal)(int), const char* kind,
               std::function<void(int)>* reaction) {
        connect(&sockets, signal, this, [this, kind, reaction](int socket) {
            // Logged before the reaction runs, so inside a reaction events.size() already counts
            // the event being handled. The tests that store this size at Disconnect rely on it.
            // Events from a nested event loop in the reaction are appended after this one.
            events.push_back({QByteArray(kind), socket, 0, {}});
            if (*reaction) (*reaction)(socket);
        });
    }
};

// Gives anything that should not happen the chance to happen.
void RunFor(int ms) { QTest::qWait(ms); }

// Tries to bind a port on ::1 and gives it up at once, so the IPv6 rows can be skipped on a
// machine without that address.
bool HaveIPv6Loopback() { return TLoopbackPort(AF_INET6, false).Ok(); }

QByteArray Pattern(qsizetype size) {
    QByteArray text(size, Qt::Uninitialized);
    // The letters step by 7 and move one further every 251 bytes: index 0 gives a, index 1 gives
    // h, and index 251 gives q, as (1757 + 1) % 26 = 16, where the plain step would give p.
    // Without that shift the text would repeat every 26 bytes, and a block out of place by a
    // multiple of 26 would go unnoticed.
    for (qsizetype i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// A listening component that accepts every connection.
struct Server {
    // Port 0 lets the kernel choose a free port, which Port() then tells, so tests do not collide
    // over a fixed number. The hook can be set after Listen because clients are offered from the
    // event loop, which has not run yet.
    Server() : recorder(sockets) {
        sockets.SetPort(QStringLiteral("0"));
        sockets.Listen();
        recorder.onAvailable = [this](int) { accepted.push_back(sockets.Accept()); };
    }
    int Port() const { return sockets.ListeningPort(); }

    // Declared before recorder, which connects to it while being built. Members are destroyed in
    // reverse order, so the recorder goes first and logs nothing of what sockets may raise in its
    // destructor.
    TSockets sockets;
    Recorder recorder;
    // The results of Accept in order, with -1 for an accept that failed. Tests that run out of
    // descriptors have to skip those entries.
    std::vector<int> accepted;
};

// The process's open sockets.
int SocketDescriptors() {
    int n = 0;
    // The System filter is needed to list these entries: a link such as socket:[12345] leads to no
    // path, and QDir leaves out broken links without it.
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        // readlink writes no terminator; the zeroed buffer and the one byte held back supply it. A
        // longer target is cut, which does not matter because the first 7 characters decide.
        char target[64] = {};
        const QByteArray path = "/proc/self/fd/" + name.toLatin1();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            ++n;
    }
    return n;
}

// The highest descriptor number in use.
int HighestDescriptor() {
    // Stays -1 when nothing is listed, which is below any descriptor number.
    int highest = -1;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System))
        highest = std::max(highest, name.toInt());
    return highest;
}

// Fills every free descriptor number below the highest in use, so the next one opened is the
// highest plus one.
class FilledHoles {
  public:
    // open returns the lowest free number, so the loop fills the holes from below and stops at the
    // first number past the highest. With 0, 1, 2 and 5 in use, 3 and 4 are kept, and 6 ends the
    // loop and is given back. If open fails, the loop ends too and there is nothing to give back.
    FilledHoles() {
        const int highest = HighestDescriptor();
        for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < highest;
             fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            fds_.push_back(fd);
        // The last one opened is above the highest (or failed): give it back.
        if (HighestDescriptor() > highest) ::close(HighestDescriptor());
    }
    ~FilledHoles() {
        for (const int fd : fds_) ::close(fd);
    }
    // A copy would close the same numbers a second time, when they may already belong to something
    // else.
    FilledHoles(const FilledHoles&) = delete;
    FilledHoles& operator=(const FilledHoles&) = delete;

  private:
    std::vector<int> fds_;
};

// Lowers the soft limit on open descriptors for one test, and restores it.
class LoweredDescriptorLimit {
  public:
    // Just the soft limit changes: a process without privileges may raise it again up to the hard
    // one, but could not restore a lowered hard limit. Descriptors already open at or above the
    // new limit stay usable; new ones are refused there. Ok() is false if setrlimit refuses, as it
    // does for a soft limit above the hard one.
    explicit LoweredDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would put the saved limit back while the first guard is still meant to hold.
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
    bool Ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

// The peer saw its connection end, by a close or a reset.
bool Ended(TLoopbackClient& peer) { return peer.Read(); }

}  // namespace

// Qt Test runs each slot as a test of its own. One with a partner ending in _data runs once per
// row, and QFETCH reads that row's columns by name and type. A failed check returns from the
// function, so the components are locals, whose destructors then close the sockets.
class TestSockets : public QObject {
    Q_OBJECT

  private slots:
    void peerAddressText_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("loopback") << "127.0.0.1" << QByteArray("127.0.0.1");
        QTest::newRow("any") << "0.0.0.0" << QByteArray("0.0.0.0");
        QTest::newRow("broadcast") << "255.255.255.255" << QByteArray("255.255.255.255");
        QTest::newRow("each length") << "10.0.200.9" << QByteArray("10.0.200.9");
        // An IPv4-mapped IPv6 address: the last 32 bits are the IPv4 address, and the text has to
        // be the plain dotted form without the ::ffff: prefix.
        QTest::newRow("IPv4 in IPv6") << "::ffff:192.168.1.20" << QByteArray("192.168.1.20");
        QTest::newRow("IPv6 loopback") << "::1" << QByteArray("::1");
        QTest::newRow("IPv6") << "2001:db8::ff00:42:8329" << QByteArray("2001:db8::ff00:42:8329");
    }

    void peerAddressText() {
        QFETCH(QString, address);
        QFETCH(QByteArray, text);
        // Port 79 goes into the socket address and must not turn up in the text.
        QCOMPARE(tesslane::AddressText(tesslane::FromHostAddress(QHostAddress(address), 79)), text);
    }

    void errnoMapsToWinsock_data() {
        QTest::addColumn<int>("posixErrno");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("ECONNRESET")
            << ECONNRESET << 10054 << QByteArray("Connection reset by peer");
        QTest::newRow("ECONNREFUSED") << ECONNREFUSED << 10061 << QByteArray("Connection refused");
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << 10060 << QByteArray("Connection timed out");
        QTest::newRow("EADDRINUSE") << EADDRINUSE << 10048 << QByteArray("Address already in use");
        QTest::newRow("EACCES") << EACCES << 10013 << QByteArray("Permission denied");
        // Two errno values share 10013. The text is looked up from the code and not from errno, so
        // EPERM also reads "Permission denied" and not its own system wording.
        QTest::newRow("EPERM") << EPERM << 10013 << QByteArray("Permission denied");
        QTest::newRow("ENETUNREACH")
            << ENETUNREACH << 10051 << QByteArray("Network is unreachable");
        QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << 10065 << QByteArray("No route to host");
        QTest::newRow("ECONNABORTED")
            << ECONNABORTED << 10053 << QByteArray("Software caused connection abort");
        QTest::newRow("EPIPE") << EPIPE << 10058 << QByteArray("Cannot send after socket shutdown");
        QTest::newRow("EWOULDBLOCK")
            << EWOULDBLOCK << 10035 << QByteArray("Resource temporarily unavailable");
        QTest::newRow("EINPROGRESS")
            << EINPROGRESS << 10036 << QByteArray("Operation now in progress");
        QTest::newRow("EADDRNOTAVAIL")
            << EADDRNOTAVAIL << 10049 << QByteArray("Cannot assign requested address");
        QTest::newRow("ENETDOWN") << ENETDOWN << 10050 << QByteArray("Network is down");
        QTest::newRow("EMFILE") << EMFILE << 10024 << QByteArray("Too many open files");
        QTest::newRow("ENOTCONN") << ENOTCONN << 10057 << QByteArray("Socket is not connected");
        QTest::newRow("EINVAL") << EINVAL << 10022 << QByteArray("Invalid argument");
        QTest::newRow("no error") << 0 << 0 << QByteArray("No error");
        // EDEADLK is 35 on Linux: 10000 + errno would read as "would block".
        QTest::newRow("EDEADLK falls back")
            << EDEADLK << 20000 + EDEADLK << QByteArray("Resource deadlock avoided");
        // An errno without a Winsock match becomes 20000 + errno. ENOSPC is 28 on Linux, so the
        // code is 20028, and the text is the system's own for 28.
        QTest::newRow("ENOSPC falls back")
            << ENOSPC << 20000 + ENOSPC << QByteArray("No space left on device");
    }

    void errnoMapsToWinsock() {
        QFETCH(int, posixErrno);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QCOMPARE(tesslane::WinsockCode(posixErrno), code);
        QCOMPARE(tesslane::WinsockText(code), text);
    }

    void resolverAndUnknownTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("11001") << 11001 << QByteArray("Host not found");
        QTest::newRow("11002") << 11002 << QByteArray("Non-authoritative host not found");
        QTest::newRow("unknown code") << 12345 << QByteArray("Unknown error 12345");
        // 29999 lies in the fallback range, but 9999 is no errno on Linux, so the text names the
        // whole code.
        QTest::newRow("fallback beyond errno") << 20000 + 9999 << QByteArray("Unknown error 29999");
    }

    void resolverAndUnknownTexts() {
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QCOMPARE(tesslane::WinsockText(code), text);
    }

    void acceptAndServe_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("peerAddress");
        QTest::newRow("IPv4 client") << int{AF_INET} << QByteArray("127.0.0.1");
        QTest::newRow("IPv6 client") << int{AF_INET6} << QByteArray("::1");
    }

    void acceptAndServe() {
        QFETCH(int, family);
        QFETCH(QByteArray, peerAddress);
        if (family == AF_INET6 && !HaveIPv6Loopback()) QSKIP("no ::1 here");
        Server server;
        QVERIFY(server.Port() > 0);
        QByteArray seenAddress;
        QByteArray seenPort;
        server.recorder.onNeeded = [&](int socket) {
            // Address and port are read before Disconnect, because afterwards the socket's peer is
            // forgotten and PeerAddr returns an empty text.
            seenAddress = server.sockets.PeerAddr(socket);
            seenPort = server.sockets.PeerPort(socket);
            server.sockets.SetCurrent(socket);
            server.sockets.SetText("hello\r\n");
            server.sockets.Disconnect();
        };

        TLoopbackClient client(server.Port(), {.family = family});
        QCOMPARE(client.ConnectError(), 0);
        // Read() is true once the stream has ended, so this waits for the server's close and not
        // merely for its greeting.
        QVERIFY(RunUntil([&] { return client.Read(); }));

        QCOMPARE(client.Received(), QByteArray("hello\r\n"));
        QCOMPARE(client.ReadError(), 0);
        // No "closed" follows: that event tells of a close by the peer, and here the handler
        // itself closed the connection.
        QCOMPARE(server.recorder.Kinds(), QByteArray("available needed"));
        QCOMPARE(server.accepted.size(), std::size_t{1});
        QCOMPARE(server.recorder.events[1].socket, server.accepted[0]);
        QCOMPARE(seenAddress, peerAddress);
        QCOMPARE(seenPort, QByteArray::number(client.LocalPort()));
    }

    // A handler that greets and keeps the connection (as a mail server would): the greeting
    // is not held back for a close, and what follows comes in order after it.
    void greetingWithoutCloseThenDialogue() {
        Server server;
        server.recorder.onNeeded = [&](int socket) {
            server.sockets.SetCurrent(socket);
            server.sockets.SetText("+OK ready\r\n");
        };
        server.recorder.onData = [&](int socket) {
            server.sockets.SetCurrent(socket);
            const QByteArray asked = server.sockets.GetText();
            server.sockets.SetText("+OK " + asked);
            // The answer is queued before Disconnect, which must deliver it: the client still
            // expects "+OK QUIT" ahead of the end of the stream.
            if (asked.startsWith("QUIT")) server.sockets.Disconnect();
        };
        TLoopbackClient client(server.Port());
        // The result of Read() is ignored here because the connection stays open; waiting for its
        // end would use up the whole time limit.
        QVERIFY(RunUntil([&] {
            client.Read();
            return client.Received() == "+OK ready\r\n";
        }));
        QVERIFY(client.Send("NOOP\r\n"));
        QVERIFY(RunUntil([&] {
            client.Read();
            return client.Received().endsWith("+OK NOOP\r\n");
        }));
        QVERIFY(client.Send("QUIT\r\n"));
        QVERIFY(RunUntil([&] { return client.Read(); }));
        QCOMPARE(client.Received(), QByteArray("+OK ready\r\n+OK NOOP\r\n+OK QUIT\r\n"));
        QCOMPARE(client.ReadError(), 0);
    }

    void refusedClientSeesClose_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("silent client") << QByteArray();
        QTest::newRow("client sent a request first") << QByteArray("request\r\n");
    }

    void refusedClientSeesClose() {
        QFETCH(QByteArray, request);
        Server server;
        int offers = 0;
        // Returning without a call to Accept refuses the client. The first offer makes offers 1
        // and is refused; the second makes it 2 and is accepted.
        server.recorder.onAvailable = [&](int) {
            if (++offers > 1) server.accepted.push_back(server.sockets.Accept());
        };
        server.recorder.onNeeded = [&](int socket) {
            server.sockets.SetCurrent(socket);
            server.sockets.SetText("second\r\n");
            server.sockets.Disconnect();
        };

        TLoopbackClient refused(server.Port());
        if (!request.isEmpty()) QVERIFY(refused.Send(request));
        QVERIFY(RunUntil([&] { return refused.Read(); }));
        QCOMPARE(refused.Received(), QByteArray());
        // The refusal has to look like an orderly end. Linux answers a close with unread input by
        // a reset, so a bare close would give a read error in the row where the client sent a
        // request first.
        QCOMPARE(refused.ReadError(), 0);

        TLoopbackClient next(server.Port());
        QVERIFY(RunUntil([&] { return next.Read(); }));
        QCOMPARE(next.Received(), QByteArray("second\r\n"));
        QCOMPARE(offers, 2);
        // The refused client got its offer but no "needed", which belongs to accepted connections.
        QCOMPARE(server.recorder.Kinds(), QByteArray("available available needed"));
    }

    void burstOfClientsEachServedOnce() {
        // More clients waiting at once than one wake-up of the listener offers.
        constexpr int kClients = 80;
        Server server;
        server.recorder.onNeeded = [&](int socket) {
            server.sockets.SetCurrent(socket);
            server.sockets.SetText("hello\r\n");
            server.sockets.Disconnect();
        };
        std::vector<std::unique_ptr<TLoopbackClient>> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_unique<TLoopbackClient>(server.Port()));
        QVERIFY(RunUntil([&] {
            // all_of stops at the first client that has not ended yet, so the ones behind it are
            // read in later rounds.
            return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->Read(); });
        }));

        for (const auto& client : clients) QCOMPARE(client->Received(), QByteArray("hello\r\n"));
        QCOMPARE(server.accepted.size(), std::size_t{kClients});
        QCOMPARE(server.recorder.Count("available"), kClients);
        std::vector<int> needed;
        for (const auto& event : server.recorder.events) {
            if (event.kind != "needed") continue;
            // Raised for a connection only once it has been accepted.
            QVERIFY(std::find(server.accepted.begin(), server.accepted.end(), event.socket) !=
                    server.accepted.end());
            needed.push_back(event.socket);
        }
        // Sorting puts equal numbers side by side, so adjacent_find would find a socket that got
        // "needed" twice. With 80 entries and no duplicate, each connection was told once. The
        // check counts on no socket number being given out again during the test.
        std::sort(needed.begin(), needed.end());
        QCOMPARE(std::adjacent_find(needed.begin(), needed.end()), needed.end());
        QCOMPARE(needed.size(), std::size_t{kClients});
    }

    void peerCloseComesAfterAllData_data() {
        QTest::addColumn<int>("maximumReceiveLength");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("read in one go") << 8192 << QByteArray("line one\r\nline two\r\n");
        // The 20 bytes take at least seven reads: six of 3 bytes and one of 2.
        QTest::newRow("read three bytes at a time") << 3 << QByteArray("line one\r\nline two\r\n");
        QTest::newRow("60 KB read 1000 bytes at a time") << 1000 << Pattern(60000);
    }

    void peerCloseComesAfterAllData() {
        QFETCH(int, maximumReceiveLength);
        QFETCH(QByteArray, payload);
        Server server;
        server.sockets.SetMaximumReceiveLength(maximumReceiveLength);
        QByteArray collected;
        QByteArray collectedAtClose;
        server.recorder.onData = [&](int socket) {
            server.sockets.SetCurrent(socket);
            const QByteArray text = server.sockets.GetText();
            // Inside a lambda a failing QVERIFY returns from the lambda alone; the test is marked
            // failed but goes on.
            QVERIFY(text.size() <= maximumReceiveLength);
            collected += text;
        };
        // Copied at the moment of the close event. Data that came after it would end up in
        // collected but not in this copy, and the comparison would fail.
        server.recorder.onClosed = [&](int) { collectedAtClose = collected; };

        TLoopbackClient client(server.Port());
        QVERIFY(client.Send(payload));
        // Closing right after the send lets the end of the stream reach the server while data is
        // still unread. The close must then be held back until the last read.
        client.Close();
        QVERIFY(RunUntil([&] { return server.recorder.Count("closed") == 1; }));
        // Time for a second "closed" or a late "error" to show up before the counts are checked.
        RunFor(50);

        QCOMPARE(collectedAtClose.size(), payload.size());
        QCOMPARE(collectedAtClose, payload);
        QCOMPARE(server.recorder.Count("closed"), 1);
        QCOMPARE(server.recorder.Count("error"), 0);
        QCOMPARE(server.recorder.events.back().kind, QByteArray("closed"));
        QCOMPARE(server.recorder.events.back().socket, server.accepted.at(0));
    }

    void dataAnnouncedAgainOnlyAfterRead() {
        Server server;
        // Eight bytes at four per read need two announcements, so the test can tell an
        // announcement caused by a read from one caused by new input.
        server.sockets.SetMaximumReceiveLength(4);
        TLoopbackClient client(server.Port());
        QVERIFY(client.Send("abcdefgh"));
        QVERIFY(RunUntil([&] { return server.recorder.Count("data") == 1; }));
        RunFor(50);
        // The eight bytes are still waiting, yet they are not announced again while nobody reads
        // them. A handler that puts off its read would otherwise be called over and over.
        QCOMPARE(server.recorder.Count("data"), 1);

        server.sockets.SetCurrent(server.accepted.at(0));
        QCOMPARE(server.sockets.GetText(), QByteArray("abcd"));
        // Nothing new was sent: reading abcd left efgh behind, and that remainder alone brings the
        // second announcement.
        QVERIFY(RunUntil([&] { return server.recorder.Count("data") == 2; }));
        QCOMPARE(server.sockets.GetText(), QByteArray("efgh"));
        RunFor(50);
        QCOMPARE(server.recorder.Count("data"), 2);
        // Reading with nothing there gives an empty text and, as the count at the end shows, no
        // error event.
        QCOMPARE(server.sockets.GetText(), QByteArray());

        QVERIFY(client.Send("ij"));
        QVERIFY(RunUntil([&] { return server.recorder.Count("data") == 3; }));
        QCOMPARE(server.sockets.GetText(), QByteArray("ij"));
        QCOMPARE(server.recorder.Count("error"), 0);
    }

    // A handler that opens a modal dialog runs a nested event loop; nothing may be offered or
    // announced again for the same thing while it runs.
    void nestedEventLoopInHandler_data() {
        QTest::addColumn<bool>("inAcceptHandler");
        QTest::newRow("in the accept handler") << true;
        QTest::newRow("in the data handler") << false;
    }

    void nestedEventLoopInHandler() {
        QFETCH(bool, inAcceptHandler);
        Server server;
        int depth = 0;
        int deepest = 0;
        // depth goes up before the nested loop and down after it, so entering a handler again
        // while it still runs would make deepest 2.
        const auto nested = [&](const std::function<void()>& before) {
            deepest = std::max(deepest, ++depth);
            if (before) before();
            RunFor(30);
            --depth;
        };
        std::unique_ptr<TLoopbackClient> first;
        std::unique_ptr<TLoopbackClient> second;
        QByteArray collected;
        if (inAcceptHandler) {
            server.recorder.onAvailable = [&](int) {
                // The offer is still unanswered while the nested loop runs, and a second client
                // may be waiting too. Offering either of them now would enter this handler again.
                nested({});
                server.accepted.push_back(server.sockets.Accept());
            };
            server.recorder.onNeeded = [&](int socket) {
                server.sockets.SetCurrent(socket);
                server.sockets.SetText("served\r\n");
                server.sockets.Disconnect();
            };
        } else {
            server.recorder.onData = [&](int socket) {
                // def arrives while abc is announced but unread. The one GetText after the loop
                // has to return all six bytes, which is why the number of "data" events stays 1.
                nested([&] { QVERIFY(first->Send("def")); });
                server.sockets.SetCurrent(socket);
                collected += server.sockets.GetText();
            };
        }

        first = std::make_unique<TLoopbackClient>(server.Port());
        if (inAcceptHandler) {
            second = std::make_unique<TLoopbackClient>(server.Port());
            QVERIFY(RunUntil([&] { return first->Read() && second->Read(); }));
            QCOMPARE(first->Received(), QByteArray("served\r\n"));
            QCOMPARE(second->Received(), QByteArray("served\r\n"));
            QCOMPARE(server.recorder.Count("available"), 2);
        } else {
            QVERIFY(first->Send("abc"));
            QVERIFY(RunUntil([&] { return collected.size() == 6; }));
            RunFor(50);
            QCOMPARE(collected, QByteArray("abcdef"));
            QCOMPARE(server.recorder.Count("data"), 1);
        }
        QCOMPARE(deepest, 1);
        QCOMPARE(server.recorder.Count("error"), 0);
    }

    // A connection read in the data handler raised as it was accepted is watched only once the
    // handler returns: what arrives meanwhile, even in a nested event loop, is announced then,
    // not by entering the handler again while it runs.
    void readInHandlerIsWatchedAgainAfterIt() {
        Server server;
        std::unique_ptr<TLoopbackClient> client;
        QByteArray collected;
        int depth = 0;
        int deepest = 0;
        server.recorder.onData = [&](int socket) {
            deepest = std::max(deepest, ++depth);
            server.sockets.SetCurrent(socket);
            collected += server.sockets.GetText();
            // True in the first call: it has read abc, sends def and turns the loop while the
            // handler is still active. In the second call collected is abcdef and the branch is
            // skipped, so the exchange ends.
            if (collected == "abc") {
                QVERIFY(client->Send("def"));
                RunFor(30);
            }
            --depth;
        };
        client = std::make_unique<TLoopbackClient>(server.Port());
        QVERIFY(client->Send("abc"));
        QVERIFY(RunUntil([&] { return collected.size() == 6; }));
        RunFor(50);
        QCOMPARE(collected, QByteArray("abcdef"));
        // Two here, against one in nestedEventLoopInHandler, because the data is read before the
        // nested loop and not after it: what arrives later counts as new.
        QCOMPARE(server.recorder.Count("data"), 2);
        QCOMPARE(deepest, 1);
        QCOMPARE(server.recorder.Count("error"), 0);
    }

    void peerResetIsAnError_data() {
        QTest::addColumn<QByteArray>("sentFirst");
        QTest::newRow("idle connection") << QByteArray();
        QTest::newRow("after the data was read") << QByteArray("x\r\n");
    }

    void peerResetIsAnError() {
        QFETCH(QByteArray, sentFirst);
        Server server;
        QByteArray collected;
        server.recorder.onData = [&](int socket) {
            server.sockets.SetCurrent(socket);
            collected += server.sockets.GetText();
        };
        TLoopbackClient client(server.Port());
        // Waits until the connection is accepted, so that the reset strikes an established one and
        // not one still in the listener's queue.
        QVERIFY(RunUntil([&] { return server.recorder.Count("needed") == 1; }));
        if (!sentFirst.isEmpty()) {
            QVERIFY(client.Send(sentFirst));
            // All input has been read by now, so the reset is the one thing left to be told.
            QVERIFY(RunUntil([&] { return collected == sentFirst; }));
        }
        client.Reset();
        QVERIFY(RunUntil([&] { return server.recorder.Count("error") == 1; }));
        RunFor(50);

        // The reference stays valid because the event loop does not run again in this test and so
        // nothing more is logged. As the last entry, it also shows that nothing followed the
        // reset.
        const Event& error = server.recorder.events.back();
        QCOMPARE(error.kind, QByteArray("error"));
        QCOMPARE(error.socket, server.accepted.at(0));
        QCOMPARE(error.error, 10054);
        QCOMPARE(error.text, QByteArray("Connection reset by peer"));
        QCOMPARE(server.recorder.Count("closed"), 0);
    }

    void connectFailureArrivesLater_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("family");  // of the unanswered port, 0 for none
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("refused on 127.0.0.1") << QStringLiteral("127.0.0.1") << int{AF_INET}
                                              << 10061 << QByteArray("Connection refused");
        QTest::newRow("refused on ::1")
            << QStringLiteral("::1") << int{AF_INET6} << 10061 << QByteArray("Connection refused");
        // The top-level name .invalid is reserved and never registered, so the lookup fails before
        // any port matters; hence family 0.
        QTest::newRow("name that cannot exist")
            << QStringLiteral("no-such-host.invalid") << 0 << 11001 << QByteArray("Host not found");
    }

    void connectFailureArrivesLater() {
        QFETCH(QString, host);
        QFETCH(int, family);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        if (family == AF_INET6 && !HaveIPv6Loopback()) QSKIP("no ::1 here");
        // Bound but not listening: nothing else can take the port while the test runs.
        const TLoopbackPort unanswered(family == 0 ? AF_INET : family, false);
        QVERIFY(unanswered.Ok());

        TSockets client;
        Recorder recorder(client);
        client.SetIPAddr(host);
        // For family 0 this is the number of an IPv4 port that just fills the setting, as the name
        // lookup fails first.
        client.SetPort(QString::number(unanswered.Port()));
        client.SConnect();
        // Even a failure known at once must come from the event loop and not from inside SConnect,
        // so the caller's handlers are never entered during its own call.
        QCOMPARE(recorder.events.size(), std::size_t{0});
        QVERIFY(RunUntil([&] { return !recorder.events.empty(); }));
        RunFor(50);

        QCOMPARE(recorder.Kinds(), QByteArray("error"));
        // The socket that was tried, even when the name was never found.
        QVERIFY(recorder.events[0].socket >= 0);
        QCOMPARE(recorder.events[0].error, code);
        QCOMPARE(recorder.events[0].text, text);
        // A failed attempt leaves no current socket, although its event still names the number
        // that was tried.
        QCOMPARE(client.Current(), -1);
    }

    void connectAndExchange_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArrayList>("peerAddresses");
        QTest::newRow("dotted IPv4") << QStringLiteral("127.0.0.1") << QByteArrayList{"127.0.0.1"};
        QTest::newRow("IPv6") << QStringLiteral("::1") << QByteArrayList{"::1"};
        // The name may resolve to either address, so both count as the right peer.
        QTest::newRow("host name")
            << QStringLiteral("localhost") << QByteArrayList{"127.0.0.1", "::1"};
    }

    void connectAndExchange() {
        QFETCH(QString, host);
        QFETCH(QByteArrayList, peerAddresses);
        if (host == QLatin1String("::1") && !HaveIPv6Loopback()) QSKIP("no ::1 here");
        Server server;
        QByteArray request;
        server.recorder.onData = [&](int socket) {
            server.sockets.SetCurrent(socket);
            // TCP keeps no message borders: the request may come in pieces, so it is gathered
            // until the line end and answered once it is whole.
            request += server.sockets.GetText();
            if (!request.endsWith("\r\n")) return;
            server.sockets.SetText("response to " + request);
            server.sockets.Disconnect();
        };

        TSockets client;
        Recorder recorder(client);
        QByteArray response;
        QByteArray peer;
        recorder.onConnected = [&](int socket) {
            peer = client.PeerAddr(socket);
            // No SetCurrent is needed: the new connection is the current one when this signal
            // comes, so the text goes out on it.
            client.SetText("request\r\n");
        };
        recorder.onData = [&](int socket) {
            client.SetCurrent(socket);
            response += client.GetText();
        };
        client.SetIPAddr(host);
        client.SetPort(QString::number(server.Port()));
        client.SConnect();
        QCOMPARE(recorder.events.size(), std::size_t{0});
        // Waits for an error as well, so a failed connect ends the test at once and not at the
        // time limit.
        QVERIFY(RunUntil([&] { return recorder.Count("closed") + recorder.Count("error") > 0; }));

        QCOMPARE(recorder.Count("error"), 0);
        QCOMPARE(recorder.events.front().kind, QByteArray("connected"));
        // The socket stays current even after the peer's close has been announced; it is not let
        // go until the program acts.
        QCOMPARE(recorder.events.front().socket, client.Current());
        QVERIFY2(peerAddresses.contains(peer), peer.constData());
        QCOMPARE(request, QByteArray("request\r\n"));
        QCOMPARE(response, QByteArray("response to request\r\n"));
        QCOMPARE(recorder.events.back().kind, QByteArray("closed"));
        QCOMPARE(server.recorder.Count("error"), 0);
    }

    void largeTextArrivesWhole_data() {
        QTest::addColumn<int>("pieceSize");  // 0: SetText
        QTest::addColumn<int>("size");
        QTest::newRow("SetText, 6 MB") << 0 << 6 * 1024 * 1024;
        QTest::newRow("SSend, 6 MB in pieces of 1000") << 1000 << 6 * 1024 * 1024;
        QTest::newRow("SSend, 1 MB in pieces of 10") << 10 << 1024 * 1024;
        // 25 / 3 is 8, so the three calls send 8, 8 and 9 bytes, each less than one piece of 10.
        QTest::newRow("SSend, 25 bytes in pieces of 10") << 10 << 25;
    }

    // Three calls in a row, so the later ones queue behind what the kernel has not taken yet.
    void largeTextArrivesWhole() {
        QFETCH(int, pieceSize);
        QFETCH(int, size);
        const QByteArray text = Pattern(size);
        const qsizetype third = text.size() / 3;
        // The last part runs to the end and takes what the division leaves: 1048576 bytes are
        // split into 349525, 349525 and 349526.
        const QByteArrayList parts{text.left(third), text.mid(third, third), text.mid(2 * third)};
        Server server;
        std::vector<int> counts;
        server.recorder.onNeeded = [&](int socket) {
            for (const QByteArray& part : parts) {
                if (pieceSize == 0) {
                    server.sockets.SetCurrent(socket);
                    server.sockets.SetText(part);
                    continue;
                }
                // Starts at -1, so a call that left the count unwritten could not pass for one
                // that sent nothing.
                int count = -1;
                server.sockets.SSend(socket, part, pieceSize, &count);
                counts.push_back(count);
            }
        };

        // The small receive buffer holds back the large rows: the kernel soon takes no more from
        // the server, and the rest has to wait inside the component until the client has read on.
        TLoopbackClient client(server.Port(), {.receiveBuffer = 8192});
        QVERIFY(RunUntil([&] {
            client.Read(32768);
            // Stops at the end of the stream too, so a connection lost halfway shows as a wrong
            // size and not as a timeout.
            return client.Received().size() >= text.size() || client.Eof();
        }));

        QCOMPARE(client.Received().size(), text.size());
        QVERIFY(client.Received() == text);
        if (pieceSize != 0) {
            // SSend reports the full length of each part, including what is still queued, and not
            // just what the kernel took at once.
            QCOMPARE(counts, (std::vector<int>{static_cast<int>(parts[0].size()),
                                               static_cast<int>(parts[1].size()),
                                               static_cast<int>(parts[2].size())}));
        }
        QCOMPARE(server.recorder.Count("error"), 0);
    }

    void disconnectDeliversEverything_data() {
        QTest::addColumn<int>("pieceSize");  // 0: SetText
        QTest::addColumn<int>("replySize");
        QTest::addColumn<int>("unreadSize");
        QTest::newRow("SetText, short reply") << 0 << 20 << 0;
        QTest::newRow("SetText, peer sent more than was read") << 0 << 20 << 30000;
        QTest::newRow("SSend in pieces of 10, peer sent more") << 10 << 5000 << 30000;
        QTest::newRow("SetText, 2 MB still queued, peer sent more")
            << 0 << 2 * 1024 * 1024 << 30000;
    }

    void disconnectDeliversEverything() {
        QFETCH(int, pieceSize);
        QFETCH(int, replySize);
        QFETCH(int, unreadSize);
        const QByteArray reply = Pattern(replySize);
        Server server;
        // "request\r\n" is 9 bytes and one read takes at most 8, so at least one byte is still
        // unread at Disconnect, even in the row with unreadSize 0.
        server.sockets.SetMaximumReceiveLength(8);
        std::size_t eventsAtDisconnect = 0;
        server.recorder.onData = [&](int socket) {
            // Replies once. Zero can stand for "not yet" because the event being handled is
            // already logged, so the stored size is at least 1.
            if (eventsAtDisconnect != 0) return;
            server.sockets.SetCurrent(socket);
            server.sockets.GetText();
            if (pieceSize == 0) {
                server.sockets.SetText(reply);
            } else {
                int count = 0;
                server.sockets.SSend(socket, reply, pieceSize, &count);
            }
            server.sockets.Disconnect();
            eventsAtDisconnect = server.recorder.events.size();
        };

        TLoopbackClient client(server.Port(), {.receiveBuffer = 8192});
        QVERIFY(client.Send("request\r\n" + QByteArray(unreadSize, 'u')));
        QVERIFY(RunUntil([&] { return client.Read(32768); }));
        // On Linux closing a socket with unread input sends a reset, which can destroy a reply
        // still on its way. Both the missing read error and the full reply show that Disconnect
        // avoids this.
        QCOMPARE(client.ReadError(), 0);
        QCOMPARE(client.Received().size(), reply.size());
        QVERIFY(client.Received() == reply);
        client.Close();
        RunFor(50);
        // The client's own close comes after the server's Disconnect and must not be raised: the
        // program is done with that socket.
        QCOMPARE(server.recorder.Kinds(eventsAtDisconnect), QByteArray());
    }

    void noEventAfterLocalClose_data() {
        QTest::addColumn<QByteArray>("when");
        QTest::newRow("inside the accept handler") << QByteArray("available");
        QTest::newRow("after OnDataNeeded") << QByteArray("needed");
        QTest::newRow("with data announced but unread") << QByteArray("data");
    }

    void noEventAfterLocalClose() {
        QFETCH(QByteArray, when);
        Server server;
        std::size_t eventsAtDisconnect = 0;
        // Closes at the moment the row names, and once. The stored size is 1 for "available" and 2
        // for "needed"; anything raised later would stand at that index or beyond.
        const auto disconnectOn = [&](const QByteArray& kind) {
            if (kind != when || eventsAtDisconnect != 0) return;
            server.sockets.Disconnect();
            eventsAtDisconnect = server.recorder.events.size();
        };
        server.recorder.onAvailable = [&](int) {
            server.accepted.push_back(server.sockets.Accept());
            // No SetCurrent stands before this, so Disconnect has to act on the connection that
            // Accept just returned. The "needed" that would normally follow an accept must then
            // stay away.
            disconnectOn("available");
        };
        server.recorder.onNeeded = [&](int) { disconnectOn("needed"); };
        server.recorder.onData = [&](int) { disconnectOn("data"); };

        TLoopbackClient client(server.Port());
        if (when == "data") QVERIFY(client.Send("first\r\n"));
        QVERIFY(RunUntil([&] { return eventsAtDisconnect != 0; }));
        // This reaches a connection the program has already closed. It must be taken in without a
        // reset, so that the client still reads an orderly end, and must not be announced.
        QVERIFY(client.Send("more after the close\r\n"));
        client.ShutdownWrite();
        QVERIFY(RunUntil([&] { return client.Read(); }));
        QCOMPARE(client.ReadError(), 0);
        client.Close();
        RunFor(100);

        QCOMPARE(server.recorder.Kinds(eventsAtDisconnect), QByteArray());
        // The accepted number no longer stands for a connection, so asking for its peer gives an
        // empty text.
        QCOMPARE(server.sockets.PeerAddr(server.accepted.at(0)), QByteArray());
    }

    void listenOnPortInUse_data() {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("heldByComponent");
        QTest::newRow("quiet, port held by another component") << true << true;
        QTest::newRow("quiet, port held on 127.0.0.1") << true << false;
        QTest::newRow("not quiet, port held by another component") << false << true;
    }

    void listenOnPortInUse() {
        QFETCH(bool, quiet);
        QFETCH(bool, heldByComponent);
        Server holder;
        const TLoopbackPort plain(AF_INET, true);
        const int port = heldByComponent ? holder.Port() : plain.Port();
        QVERIFY(port > 0);

        TSockets server;
        Recorder recorder(server);
        server.SetQuiet(quiet);
        server.SetPort(QString::number(port));
        server.Listen();
        QCOMPARE(recorder.events.size(), std::size_t{0});
        RunFor(50);

        // Quiet holds back the event but not the code, which TakeLastError below returns in both
        // cases.
        if (quiet) {
            QCOMPARE(recorder.events.size(), std::size_t{0});
        } else {
            QCOMPARE(recorder.Kinds(), QByteArray("error"));
            // The socket that was tried, not the one holding the port.
            QVERIFY(recorder.events[0].socket >= 0);
            QVERIFY(recorder.events[0].socket != holder.sockets.ListeningPort());
            QCOMPARE(recorder.events[0].error, 10048);
            QCOMPARE(recorder.events[0].text, QByteArray("Address already in use"));
        }
        QCOMPARE(server.TakeLastError(), 10048);
        // Taking the code clears it, so the second call gives 0.
        QCOMPARE(server.TakeLastError(), 0);
        QCOMPARE(server.ListeningPort(), 0);
    }

    void acceptWithNothingPending_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("listening")
            << true << 10035 << QByteArray("Resource temporarily unavailable");
        QTest::newRow("not listening") << false << 10022 << QByteArray("Invalid argument");
    }

    void acceptWithNothingPending() {
        QFETCH(bool, listening);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        TSockets server;
        Recorder recorder(server);
        server.SetPort(QStringLiteral("0"));
        if (listening) server.Listen();
        // Accept returns -1 at once in both rows, and the reason follows as an event from the
        // loop: 10035 when listening with nobody waiting, 10022 when Listen was never called.
        QCOMPARE(server.Accept(), -1);
        QCOMPARE(recorder.events.size(), std::size_t{0});
        QVERIFY(RunUntil([&] { return !recorder.events.empty(); }));
        QCOMPARE(recorder.Kinds(), QByteArray("error"));
        QCOMPARE(recorder.events[0].error, code);
        QCOMPARE(recorder.events[0].text, text);
    }

    void cancelListenKeepsConnections() {
        Server server;
        // Kept in a variable because Port() gives 0 after CancelListen, while the late client
        // still needs the number.
        const int port = server.Port();
        server.recorder.onData = [&](int socket) {
            server.sockets.SetCurrent(socket);
            if (server.sockets.GetText() != "ping\r\n") return;
            server.sockets.SetText("pong\r\n");
            server.sockets.Disconnect();
        };
        TLoopbackClient client(port);
        QVERIFY(RunUntil([&] { return server.recorder.Count("needed") == 1; }));

        // A second Listen while listening keeps the same port. The port setting is still 0, so
        // binding afresh could have given another number.
        server.sockets.Listen();
        QCOMPARE(server.Port(), port);
        server.sockets.CancelListen();
        QCOMPARE(server.Port(), 0);
        // Cancelling again with no listener is allowed and, as the last check shows, leaves no
        // error code behind.
        server.sockets.CancelListen();
        TLoopbackClient late(port);
        QCOMPARE(late.ConnectError(), ECONNREFUSED);

        // This client was accepted before the listener went away, and its dialogue has to go on as
        // if nothing had happened.
        QVERIFY(client.Send("ping\r\n"));
        QVERIFY(RunUntil([&] { return client.Read(); }));
        QCOMPARE(client.Received(), QByteArray("pong\r\n"));
        QCOMPARE(server.recorder.Count("error"), 0);
        QCOMPARE(server.sockets.TakeLastError(), 0);
    }

    void burstOf128Clients() {
        Server server;
        server.recorder.onNeeded = [&](int socket) {
            server.sockets.SetCurrent(socket);
            // The reply carries the client's own port, so one sent on the wrong connection would
            // not match LocalPort() below.
            server.sockets.SetText("served " + server.sockets.PeerPort(socket) + "\r\n");
            server.sockets.Disconnect();
        };
        std::vector<std::unique_ptr<TLoopbackClient>> clients;
        // The constructors do not wait for their connects, so many attempts are under way before
        // the event loop first runs.
        for (int i = 0; i < 128; ++i)
            clients.push_back(std::make_unique<TLoopbackClient>(
                server.Port(), TLoopbackClient::Options{.waitConnected = false}));
        QVERIFY(RunUntil([&] {
            bool all = true;
            // Read() stands before the && so that each client is read in each round, even behind
            // one that has not ended. With the operands swapped, the first false would stop the
            // reading of all that follow.
            for (auto& client : clients) all = client->Read() && all;
            return all;
        }));

        for (const auto& client : clients) {
            QCOMPARE(client->ReadError(), 0);
            QCOMPARE(client->Received(),
                     "served " + QByteArray::number(client->LocalPort()) + "\r\n");
        }
        QCOMPARE(server.accepted.size(), std::size_t{128});
        QCOMPARE(server.recorder.Count("needed"), 128);
        QCOMPARE(server.recorder.Count("error"), 0);
    }

    void closingConnectionsAreCappedOldestFirst() {
        // Peers that take their reply and never close: the connections only wait for them.
        constexpr int kClients = 200;
        Server server;
        server.recorder.onNeeded = [&](int socket) {
            server.sockets.SetCurrent(socket);
            server.sockets.SetText("bye\r\n");
            server.sockets.Disconnect();
        };
        // Counted after the server has started, so its listening socket is already in the base and
        // the difference is made up of the connections.
        const int before = SocketDescriptors();
        std::vector<std::unique_ptr<TLoopbackClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TLoopbackClient>(server.Port()));
            // One client at a time, so the order in which the connections began to close is the
            // order in clients, and front() is the oldest.
            QVERIFY(RunUntil([&] { return clients.back()->Read(); }));
            QCOMPARE(clients.back()->Received(), QByteArray("bye\r\n"));
        }
        // Each client's own socket, and on the server's side 128 closing ones at most.
        QVERIFY2(SocketDescriptors() <= before + kClients + 128,
                 qPrintable(QString::number(SocketDescriptors() - before - kClients)));
        // The oldest was closed for good: what its peer sends now is answered with a reset. The
        // newest still waits and takes it.
        QVERIFY(RunUntil([&] { return !clients.front()->Send("x"); }));
        // A send to a closed socket can still succeed, as the reset comes back afterwards. One
        // Send therefore proves little; the second, 50 ms later, would fail if the first had drawn
        // a reset.
        QVERIFY(clients.back()->Send("x"));
        RunFor(50);
        QVERIFY(clients.back()->Send("x"));
    }

    void lastDescriptorsAreNeverTaken() {
        // Room for a few connections below the descriptors kept for the rest of the program.
        const FilledHoles holes;
        // If the highest number is 20, the ceiling is 29 and numbers 21 to 28 lie free below it;
        // the limit is 29 plus the reserve. With the holes filled, new numbers start at 21, so
        // this room does not depend on what was open before. The server's own descriptors and the
        // clients' sockets draw on it as well.
        const int ceiling = HighestDescriptor() + 1 + 8;
        const LoweredDescriptorLimit limit(
            static_cast<rlim_t>(ceiling + tesslane::kReservedDescriptors));
        QVERIFY(limit.Ok());
        Server server;
        std::vector<std::unique_ptr<TLoopbackClient>> clients;
        const auto connectOne = [&] {
            clients.push_back(std::make_unique<TLoopbackClient>(server.Port()));
            // An accept that failed is told after it, once: that is waited for too.
            return RunUntil([&] {
                const auto taken = std::count_if(server.accepted.begin(), server.accepted.end(),
                                                 [](int socket) { return socket >= 0; });
                // The order of the conditions matters: accepted.back() is reached only once
                // "available" equals the number of clients, which is at least 1, so accepted is
                // not empty by then. A failed accept adds -1, which is not in taken and gets no
                // "needed".
                return server.recorder.Count("needed") == taken &&
                       server.recorder.Count("available") == static_cast<int>(clients.size()) &&
                       (server.accepted.back() >= 0 || server.recorder.Count("error") > 0);
            });
        };
        // Accepted connections are held open until the next would take the reserve.
        while (server.recorder.Count("error") == 0 && clients.size() < 20) QVERIFY(connectOne());
        QVERIFY(RunUntil([&] { return server.recorder.Count("error") == 1; }));
        // The number of connections served before the first failure. The totals below are built on
        // it.
        const int held = server.recorder.Count("needed");
        QVERIFY(held > 0);
        // A copy and not a reference: more events are logged below, and a growing vector may move
        // its elements.
        const Event failure = server.recorder.events.back();
        QCOMPARE(failure.kind, QByteArray("error"));
        QCOMPARE(failure.error, 10024);
        QCOMPARE(failure.text, QByteArray("Too many open files"));
        QCOMPARE(failure.socket, server.recorder.events.front().socket);  // the listener
        // The pending connection was shed, and so is the next; the failure is told once.
        QVERIFY(RunUntil([&] { return Ended(*clients.back()); }));
        // The error count is already 1, so connectOne does not wait for another error here. It is
        // the 50 ms below that give a second one time to appear.
        QVERIFY(connectOne());
        QVERIFY(RunUntil([&] { return Ended(*clients.back()); }));
        RunFor(50);
        QCOMPARE(server.recorder.Count("error"), 1);
        QCOMPARE(server.recorder.Count("needed"), held);

        // Connections that only wait for their peer's close make room for new ones, each below
        // the reserve.
        const std::vector<int> first(server.accepted.begin(), server.accepted.end());
        for (const int socket : first) {
            // An entry of -1 is a connection that was shed, so there is nothing to close.
            if (socket < 0) continue;
            server.sockets.SetCurrent(socket);
            server.sockets.Disconnect();
        }
        // These clients stay connected, so each needs a place that a waiting connection gives up.
        // Together with the first round they bring "needed" to 2 * held.
        for (int i = 0; i < held; ++i) QVERIFY(connectOne());
        QVERIFY(RunUntil([&] { return server.recorder.Count("needed") == 2 * held; }));
        QVERIFY(RunUntil([&] { return Ended(*clients.front()); }));
        // The newest one is still being served; making room must take the waiting connections and
        // not the live ones.
        QVERIFY(!Ended(*clients.back()));
        // Entries of -1 pass as well. A socket at or above the ceiling would have used up part of
        // the reserve.
        for (const int socket : server.accepted) QVERIFY(socket < ceiling);
        // Without one, accepting fails again: a new failure, told once more.
        QVERIFY(connectOne());
        QVERIFY(RunUntil([&] { return server.recorder.Count("error") == 2; }));
        QVERIFY(RunUntil([&] { return Ended(*clients.back()); }));
    }

    void fullTableShedsThePendingConnection() {
        Server server;
        // Comes after the server, whose descriptors, the spare one included, are thus open before
        // the free numbers are counted.
        const FilledHoles holes;
        const int place = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // for the second client
        // The event loop does not run before the limit is lowered, so this client waits in the
        // kernel's queue, connected but not yet offered, when the table becomes full.
        TLoopbackClient first(server.Port());
        // The table is full: the spare descriptor is all that is left to take the connection.
        const LoweredDescriptorLimit limit(static_cast<rlim_t>(HighestDescriptor() + 1));
        QVERIFY(limit.Ok());
        QVERIFY(RunUntil([&] { return Ended(first); }));
        QVERIFY(RunUntil([&] { return server.recorder.Count("error") == 1; }));
        QCOMPARE(server.recorder.events.back().error, 10024);
        // The connection was closed without ever being accepted, so the program is not told of it
        // apart from the error.
        QCOMPARE(server.recorder.Count("needed"), 0);
        // Shed again, and told no more.
        ::close(place);
        // Its socket takes the number just given back, which lies below the limit, and so fills
        // the table again before the server tries to accept.
        TLoopbackClient second(server.Port());
        // The connect itself succeeds because the kernel completes it from the listen queue,
        // before anyone accepts.
        QCOMPARE(second.ConnectError(), 0);
        QVERIFY(RunUntil([&] { return Ended(second); }));
        QCOMPARE(server.recorder.Count("error"), 1);
    }

    void softDescriptorLimitRaisedToTheHardOne() {
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        {
            // The guard puts the old limit back at the end of this block, whatever
            // RaiseDescriptorLimit made of it, so later tests see the limit they started with.
            const LoweredDescriptorLimit limit(
                static_cast<rlim_t>(HighestDescriptor() + 1 + tesslane::kReservedDescriptors));
            QVERIFY(limit.Ok());
            QVERIFY(tesslane::RaiseDescriptorLimit());
            rlimit after{};
            QCOMPARE(::getrlimit(RLIMIT_NOFILE, &after), 0);
            // The goal is the hard limit and not the soft one that held before, which may be
            // lower. The hard limit itself must come out unchanged.
            QCOMPARE(after.rlim_cur, before.rlim_max);
            QCOMPARE(after.rlim_max, before.rlim_max);
        }
    }

    void destroyingClosesEverything() {
        // On the heap, so that the test can destroy it while the client is still connected. The
        // port is read first because it is needed after that.
        auto server = std::make_unique<Server>();
        const int port = server->Port();
        TLoopbackClient client(port);
        QVERIFY(RunUntil([&] { return server->recorder.Count("needed") == 1; }));
        server.reset();

        QVERIFY(RunUntil([&] { return client.Read(); }));
        // Destruction ends the accepted connection in an orderly way, without a reset, and closes
        // the listener too, so the late client is refused.
        QCOMPARE(client.ReadError(), 0);
        TLoopbackClient late(port);
        QCOMPARE(late.ConnectError(), ECONNREFUSED);
    }
};

// Makes a main with a QCoreApplication, whose event loop delivers the socket events without a
// display. The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSockets)
#include "tst_Sockets.moc"
