#pragma once

// Peers for TLS tests: a test CA with server certificates made by the openssl command, the
// distribution's `openssl s_server`, and a loopback front that can speak a clear preamble first.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace tesslane::test {

// How long a TLS peer waits for its client at most.
inline constexpr int kTlsPeerWaitMs = 20000;

inline QStringList Args(const QByteArrayList& args) {
    QStringList list;
    for (const QByteArray& arg : args) list << QString::fromLocal8Bit(arg);
    return list;
}

inline QString Text(const QByteArray& text) { return QString::fromLocal8Bit(text); }

// A test CA (ca.pem) and server certificates, each NAME.pem with NAME.key, in a temporary
// folder, signed by the CA and with the common name NAME unless said: "localhost" for
// DNS:localhost and IP:127.0.0.1, "other" for DNS:other.test, "dnsonly" for DNS:localhost alone,
// "iponly" for IP:127.0.0.1 alone and CN=localhost, "cnonly" for CN=localhost and no
// subjectAltName at all, "expired" as "localhost" but out of date already, "selfsigned" as
// "localhost" but signed by its own key.
class TTestPki {
  public:
    TTestPki() {
        ok_ = dir_.isValid() &&
              Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Tesslane Test CA", "-days",
                   "2", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"}) &&
              Issue("localhost", "DNS:localhost,IP:127.0.0.1") &&
              Issue("other", "DNS:other.test") && Issue("dnsonly", "DNS:localhost") &&
              Issue("iponly", "IP:127.0.0.1", "localhost") && Issue("cnonly", {}, "localhost") &&
              // Valid from now until now: out of date at once.
              Issue("expired", "DNS:localhost,IP:127.0.0.1", {}, "0") &&
              Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", "selfsigned.key", "-out", "selfsigned.pem", "-subj", "/CN=selfsigned",
                   "-days", "2", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-addext",
                   "extendedKeyUsage=serverAuth"});
    }
    bool Ok() const { return ok_; }
    QByteArray Path(const QByteArray& name) const {
        return dir_.filePath(Text(name)).toLocal8Bit();
    }
    QByteArray CA() const { return Path("ca.pem"); }
    QByteArray Log() const { return log_; }

  private:
    bool Run(const QByteArrayList& args) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir_.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), Args(args));
        const bool done = openssl.waitForFinished(60000);
        log_ += openssl.readAll();
        return done && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }
    // altNames empty: no subjectAltName; commonName empty: the name.
    bool Issue(const QByteArray& name, const QByteArray& altNames,
               const QByteArray& commonName = {}, const QByteArray& days = "2") {
        QFile ext(Text(Path(name + ".ext")));
        if (!ext.open(QIODevice::WriteOnly)) return false;
        if (!altNames.isEmpty()) ext.write("subjectAltName=" + altNames + "\n");
        ext.write("extendedKeyUsage=serverAuth\n");
        ext.close();
        return Run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                    "/CN=" + (commonName.isEmpty() ? name : commonName)}) &&
               Run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", days, "-extfile", name + ".ext", "-out",
                    name + ".pem"});
    }

    QTemporaryDir dir_;
    bool ok_ = false;
    QByteArray log_;
};

// `openssl s_server` on a free loopback port. It prints what the client sends (with its own
// status lines) and sends what is written to its standard input.
class TOpensslServer {
  public:
    TOpensslServer(const TTestPki& pki, const QByteArray& cert, const QByteArrayList& extra = {}) {
        QByteArrayList args{"s_server",
                            "-accept",
                            "127.0.0.1:0",
                            "-cert",
                            pki.Path(cert + ".pem"),
                            "-key",
                            pki.Path(cert + ".key")};
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("openssl"), Args(args + extra));
        const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(kTlsPeerWaitMs);
        while (port_ == 0 && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            output_ += process_.readAll();
            const auto match = accept.match(QString::fromLatin1(output_));
            if (match.hasMatch()) port_ = match.captured(1).toInt();
        }
    }
    ~TOpensslServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int Port() const { return port_; }
    QByteArray Output() {
        output_ += process_.readAll();
        return output_;
    }
    bool WaitFor(const QByteArray& text, int ms = kTlsPeerWaitMs) {
        return QTest::qWaitFor([&] { return Output().contains(text); }, ms);
    }
    void Send(const QByteArray& text) { process_.write(text); }

  private:
    QProcess process_;
    QByteArray output_;
    int port_ = 0;
};

// A loopback peer in front of the TLS server, on a thread of its own: optionally a clear
// preamble (a greeting, then the upgrade command and its go-ahead), then either a plain relay to
// the TLS server, garbage instead of a handshake, or a close as soon as the client's hello came.
// It keeps every byte the client sent after the preamble.
class TTlsFront {
  public:
    enum class Then { Relay, Garbage, CloseAfterHello, ResetAfterHello };
    static constexpr const char* kGreeting = "+OK ready\r\n";
    static constexpr const char* kUpgrade = "STLS\r\n";
    static constexpr const char* kGoAhead = "+OK begin TLS\r\n";

    // goAhead false: the client starts TLS right after its upgrade command, unasked.
    TTlsFront(bool preamble, Then then, int serverPort = 0, bool goAhead = true) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, preamble, then, serverPort, goAhead] {
            Serve(preamble, then, serverPort, goAhead);
        });
    }
    ~TTlsFront() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    QByteArray FromClient() {
        std::lock_guard lock(mutex_);
        return fromClient_;
    }
    QByteArray Preamble() {
        std::lock_guard lock(mutex_);
        return preamble_;
    }
    bool Done() const { return done_; }
    // Ends the client's connection with a reset at the next turn of the relay.
    void ResetClient() { reset_ = true; }

  private:
    // Waits for fd to become readable; false when stopped or out of time.
    bool WaitReadable(int fd, const QDeadlineTimer& deadline) {
        while (!stop_ && !deadline.hasExpired()) {
            pollfd one{fd, POLLIN, 0};
            if (::poll(&one, 1, 20) == 1) return true;
        }
        return false;
    }

    void Keep(QByteArray& into, const char* data, ssize_t n) {
        std::lock_guard lock(mutex_);
        into.append(data, n);
    }

    void Serve(bool preamble, Then then, int serverPort, bool goAhead) {
        const QDeadlineTimer deadline(kTlsPeerWaitMs);
        if (!WaitReadable(listener_, deadline)) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        char buffer[16384];
        if (preamble) {
            ::send(client, kGreeting, std::strlen(kGreeting), MSG_NOSIGNAL);
            while (!Preamble().endsWith(kUpgrade) && WaitReadable(client, deadline)) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                Keep(preamble_, buffer, n);
            }
            if (goAhead) ::send(client, kGoAhead, std::strlen(kGoAhead), MSG_NOSIGNAL);
        }
        if (then == Then::Garbage) {
            const char garbage[] = "220 this is no TLS server at all, just text\r\n";
            ::send(client, garbage, sizeof garbage - 1, MSG_NOSIGNAL);
        }
        int server = -1;
        if (then == Then::Relay) {
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<quint16>(serverPort));
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                server = -1;
            }
        }
        bool clientOpen = true;
        bool serverOpen = server >= 0;
        while (!stop_ && !deadline.hasExpired() && clientOpen && !reset_) {
            pollfd fds[2] = {{client, POLLIN, 0},
                             {server, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
            if (::poll(fds, server >= 0 ? 2 : 1, 20) <= 0) continue;
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    clientOpen = false;
                    if (server >= 0) ::shutdown(server, SHUT_WR);
                    break;
                }
                Keep(fromClient_, buffer, n);
                if (then == Then::ResetAfterHello) reset_ = true;
                if (then == Then::CloseAfterHello || reset_) break;
                if (server >= 0) ::send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (server >= 0 && fds[1].revents != 0) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    serverOpen = false;
                    ::shutdown(client, SHUT_WR);
                } else {
                    ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
            }
        }
        if (reset_) {
            const linger abort{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (server >= 0) ::close(server);
        ::close(client);
        done_ = true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> reset_{false};
    std::mutex mutex_;
    QByteArray fromClient_;
    QByteArray preamble_;
};

}  // namespace tesslane::test
