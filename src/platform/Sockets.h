#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/SocketAddress.h"
#include "platform/SocketFd.h"
#include "platform/SocketNotifier.h"
#include "platform/SocketOutput.h"

namespace tesslane {

struct TSocketConnection;
class TSocketConnector;
class TSocketPoller;
class TTrustStore;

// TCP endpoint for the program's servers and clients: at most one listening socket plus any number
// of connections, or a client with one connection. Socket numbers are the system's descriptors.
//
// It has no blocking mode, and so no timeout for one: every operation returns at once, and every
// event is delivered from the event loop, never from inside the call that caused it, and
// never for a socket the program has disconnected. A connection accepted in OnSessionAvailable
// raises its OnDataNeeded as soon as that handler has returned. Errors carry WinSock codes
// (SocketErrors.h). After OnSessionClosed or OnErrorOccurred a connection raises nothing more, but
// keeps its number until Disconnect. Failures name the socket concerned: the one tried for Listen
// and SConnect (-1 when none could be opened), the listening socket for Accept. Every failure is
// also recorded for TakeLastError; with Quiet set, recording is all that happens.
//
// A peer cannot exhaust the program's descriptors: connections that only wait for their peer's
// close are few and bounded in time, oldest closed first, and the last descriptors are never
// taken. Accepting that fails for want of them sheds the pending connection, rests the listener
// briefly and is reported once until an accept succeeds again.
//
// Nor can a peer that reads slowly or not at all: a closing connection whose peer makes no
// progress (the kernel's send queue does not shrink) for 5 s, or that has not ended within 60 s,
// is ended, with a reset when some of its output is still to be written, so that the peer can
// tell a cut reply from a whole one. The texts waiting to be sent are counted once however many
// connections share them (a text passed by value shares its bytes); when a new one would take
// them over kMaxHeldOutput, the closing connections whose output has waited longest are reset
// first, each told by OnOutputShed.
//
// TLS (client side only; a connection that never asks for it is plain, byte for byte):
// SConnectSecure speaks TLS from the first byte and raises OnSessionConnected only once the
// handshake is done and the server's certificate passed every check; StartTls upgrades an open
// connection (STARTTLS) and raises OnSecured when done. The checks cannot be turned off: the chain
// against the system's trust store plus CAFile, the host as given to SConnect (DNS name or IP
// address) against the certificate's subjectAltName, TLS 1.2 or newer; SNI is sent for a DNS
// name. A failed handshake or check raises OnErrorOccurred with wsa::TlsFailed and the TLS
// library's short reason as the text; nothing the program queued after asking for TLS has then
// been sent. For
// SConnectSecure that failure ends the connection and names socket -1; for StartTls it names the
// socket, which stays failed until Disconnect. A reset or close during the
// handshake is such a failure too, with the system's text as the reason. Afterwards GetText,
// SetText, SSend, HasInput and Disconnect work through TLS (Disconnect sends close_notify first);
// the server's close, with or without close_notify, raises OnSessionClosed, and an error beneath
// TLS keeps its WinSock code (10054 for a reset).
class TSockets : public QObject {
    Q_OBJECT

  public:
    // What the texts waiting to be sent may hold together before the oldest waiting reply gives
    // way to a new one.
    static constexpr qint64 kMaxHeldOutput = qint64{64} << 20;

    explicit TSockets(QObject* parent = nullptr);
    ~TSockets() override;

    QString Port() const { return port_; }
    void SetPort(const QString& port) { port_ = port; }
    // Host name, dotted IPv4 or IPv6 address to connect to; Listen always uses every address.
    QString IPAddr() const { return ipAddr_; }
    void SetIPAddr(const QString& address) { ipAddr_ = address; }
    // Upper bound for one GetText; 0 or less means the default 8192.
    int MaximumReceiveLength() const { return maximumReceiveLength_; }
    void SetMaximumReceiveLength(int length) { maximumReceiveLength_ = length; }
    bool Quiet() const { return quiet_; }
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // Closing an accepted connection whose client has sent nothing at all, and has nothing on its
    // way, ends it at once: the reply and the end leave together and the client's own end is not
    // waited for. For a service whose clients only listen; one that sends after that is answered
    // with a reset. A client that sent anything is always waited for, so it never loses the reply
    // to one. Off: every accepted connection waits for its client's end.
    bool CloseSilentAtOnce() const { return closeSilentAtOnce_; }
    void SetCloseSilentAtOnce(bool atOnce) { closeSilentAtOnce_ = atOnce; }
    // A PEM file of certificates trusted besides the system's, for TLS begun after it is set;
    // empty for none. A file that cannot be read fails the handshake.
    QString CAFile() const { return caFile_; }
    void SetCAFile(const QString& path) { caFile_ = path; }
    // The system's trust file, parsed once, for TLS begun after it is set (it must outlive the
    // sessions); none: each session reads the file itself. The checks are the same either way.
    void UseTrustStore(const TTrustStore* trust) { trust_ = trust; }
    // How long a closing connection may go without its peer's progress, and how long it may take
    // in all (0 or less: 5 s and 60 s); for connections that begin closing after the call.
    void SetClosingLimits(int stallMs, int limitMs);
    // The bytes of the texts the connections still have to send, each text counted once.
    qint64 HeldOutputBytes() const { return ledger_.Bytes(); }

    // The last recorded error code, cleared by reading it; 0 if none.
    int TakeLastError();

    // Listens on Port (0: any free port); does nothing while already listening.
    void Listen();
    void CancelListen();
    // The port bound by Listen, 0 when not listening.
    int ListeningPort() const;
    // Accepts a pending connection and makes it current; -1 and an error when none is pending.
    int Accept();

    // Connects to IPAddr:Port and returns at once; OnSessionConnected or OnErrorOccurred follows.
    // A new SConnect or a Disconnect abandons a connection still being made, without an event.
    void SConnect();
    // SConnect with TLS from the first byte; OnSessionConnected follows the checked handshake.
    void SConnectSecure();
    // Upgrades the current connection, made by SConnect, to TLS; call it once the server's
    // go-ahead has been read. Text queued before it goes out in clear first; text queued after it
    // is held until OnSecured and goes out encrypted. Clear bytes arriving from the server after it
    // fail the handshake.
    void StartTls();
    // The connection speaks TLS and its handshake is done.
    bool IsSecure(int socket) const;

    void SetCurrent(int socket) { current_ = socket; }
    int Current() const { return current_; }

    // At most MaximumReceiveLength bytes of what has arrived on the current connection; empty if
    // nothing has. Without a connection: empty and error 10057.
    QByteArray GetText();
    // Sends the whole text on the current connection; what the kernel cannot take yet is kept and
    // written in order as soon as it can. Without a connection: error 10057.
    void SetText(const QByteArray& text);
    // Like SetText on the given socket, in write calls of at most pieceSize bytes (0 or less: one
    // piece). count, if given, receives the bytes written or kept for writing.
    void SSend(int socket, const QByteArray& text, int pieceSize, int* count);
    // Closes the current connection after everything sent so far has gone out, without a reset.
    void Disconnect();

    // Bytes from the peer are waiting on a connection, to be announced or read.
    bool HasInput(int socket) const;
    // The peer of a connection has closed its side and everything it sent has been read.
    bool PeerHasClosed(int socket) const;

    // The peer of a connection, e.g. "127.0.0.1" or "::1", and its port; empty if unknown.
    QByteArray PeerAddr(int socket) const;
    QByteArray PeerPort(int socket) const;
    // While OnSessionAvailable runs: the peer of the connection offered, before it is accepted;
    // empty if unknown.
    QByteArray OfferedPeerAddr() const;

  signals:
    void OnSessionAvailable(int socket);
    void OnDataNeeded(int socket);
    void OnSessionConnected(int socket);
    void OnDataAvailable(int socket);
    void OnSessionClosed(int socket);
    void OnErrorOccurred(int socket, int error, const QByteArray& msg);
    void OnSecured(int socket);
    // A closing connection was reset with unsent bytes of its output left, to keep what waits to
    // be sent within kMaxHeldOutput. The one event for a disconnected socket, for the record
    // only: the connection is gone, and by now the number may name another one.
    void OnOutputShed(int socket, qint64 unsent);

  private:
    using Announcement = void (TSockets::*)(int);
    using TConnections = std::map<int, std::unique_ptr<TSocketConnection>>;

    // watch: reading is watched at once (else by the caller, once it knows what is wanted).
    TSocketConnection& Adopt(TSocketFd fd, const TSocketAddress& peer, bool watch);
    TSocketConnection* Find(int socket, quint64 serial);
    TSocketConnection* FindVisible(int socket) const;
    bool IsLive(int socket, quint64 serial) const;

    void Announce(const TSocketConnection& connection, Announcement announcement);
    // OnDataAvailable for a plain connection, from the poller or right after accepting: at once
    // where that is safe, else queued.
    void AnnounceData(const TSocketConnection& connection);
    void RaiseDataAvailable(int socket, quint64 serial);
    // The read watch that a read in the connection's own handler put off (see GetText).
    void RenewDueWatch(TSocketConnection& connection);
    // stillWanted, if given, is asked again when the event is due.
    void Fail(int socket, int code, std::function<bool()> stillWanted = {});
    void FailConnection(TSocketConnection& connection, int posixErrno);

    void ListenerReadable();
    void OfferSession(quint64 listenerSerial);
    void ConnectEnded(quint64 attempt);
    // Sends what a handler wrote with MSG_MORE and did not close.
    void Uncork(TSocketConnection& connection);

    // Readiness, in SocketsReadiness.cpp: the connections are watched through one poller, made
    // on first need.
    TSocketPoller* Poller();
    // Accepted connections that have shut their side and wait only for the peer's end are watched
    // apart, by a poller that does not wake the event loop: they are looked at when another
    // connection shuts its side, when room is needed and by the sweep, so a client's close costs
    // no pass of its own.
    TSocketPoller* Endings();
    void AwaitEnd(TSocketConnection& connection);
    void ReapEnded();
    void WatchReadable(TSocketConnection& connection, bool on);
    void WatchWritable(TSocketConnection& connection, bool on);
    void Watch(TSocketConnection& connection, std::uint32_t wanted);
    // The connection a poller's key names, if it is still the one that was watched.
    TSocketConnection* Watched(std::uint64_t key);
    void Ready(std::uint64_t key, bool readable, bool writable);
    void Readable(int socket, quint64 serial);
    void Writable(int socket, quint64 serial);
    TSocketOutput::Result Flush(TSocketConnection& connection);

    // Closing, in SocketsClose.cpp.
    void BeginClose(TSocketConnection& connection);
    // Closes an accepted connection whose client has sent nothing, if CloseSilentAtOnce; true
    // when it did. Anything that has arrived meanwhile is noted, and keeps the wait.
    bool CloseIfSilent(TSocketConnection& connection);
    void ShutDownAndDrain(TSocketConnection& connection);
    // Discards what the peer sent; true when that found its end and the connection was closed.
    bool Drain(TSocketConnection& connection);
    // Ends connections whose peers have gone, else the oldest closing one; false if none closed.
    bool MakeRoom();
    // Closes the closing connections whose time is up; stops when none is left closing.
    void SweepClosing();
    // Closes the connection that began closing first; false if none is closing.
    bool CloseOldestClosing();
    // Stops waiting for the peer: what it sent is dropped first, so the close is an orderly one;
    // one with output left is reset instead.
    void Abandon(TSocketConnection& connection);
    // Notes how far the peer has read: the kernel's send queue shrinking gives it more time.
    void NoteProgress(TSocketConnection& connection);
    // Ends the connection with a reset, so the peer knows its reply was cut.
    void Reset(TSocketConnection& connection);
    // Resets the closing connections whose output has waited longest until the text fits within
    // kMaxHeldOutput beside what is held, or none with output is left.
    void ShedWaiting(const QByteArray& text);
    void Close(TSocketConnection& connection);
    // Drops a connection, closing its descriptor; the next one.
    TConnections::iterator Erase(TConnections::iterator it);

    // TLS, in SocketsTls.cpp.
    void BeginSecure(TSocketConnection& connection, bool implicit, quint64 attempt);
    void ContinueHandshake(TSocketConnection& connection);
    void SecureReadable(TSocketConnection& connection);
    QByteArray SecureGetText(TSocketConnection& connection, int limit);
    bool SecureHasInput(const TSocketConnection& connection) const;
    void FailSecure(TSocketConnection& connection);
    // Looks at the connection's input again from the event loop: bytes the TLS layer took from the
    // descriptor no longer wake its notifier.
    void RecheckLater(const TSocketConnection& connection) const;
    void AbandonSecureConnect();
    // Takes the next pending connection for the offer about to be made; false when none is
    // pending. A failure to take it is kept for Accept to report, as it would have met it.
    bool TakeOffered();
    // The next pending connection, or -1 and the errno. One that would take the descriptors kept
    // for the rest of the program is closed at once, unless a closing connection makes room.
    int TakePending(TSocketAddress& peer, int& error);
    // Accepting failed for want of descriptors: the pending connection is shed, the listener
    // rests, and the first failure since the last success is reported.
    void Starved(int posixErrno);
    void ResumeListening();

    QString port_;
    QString ipAddr_;
    int maximumReceiveLength_ = 8192;
    bool quiet_ = false;
    bool closeSilentAtOnce_ = false;
    QString caFile_;
    const TTrustStore* trust_ = nullptr;
    bool connectSecurely_ = false;  // the connect attempt under way is SConnectSecure's
    int lastError_ = 0;
    int current_ = -1;
    quint64 lastSerial_ = 0;
    int raising_ = 0;  // handlers of this component running, nested ones counted
    int queued_ = 0;   // its events queued and not yet raised

    TSocketFd listener_;
    TNotifierPtr listenerWatcher_;  // after listener_, so it is switched off before the close
    quint64 listenerSerial_ = 0;
    bool offering_ = false;  // the listener's clients are being offered
    int quietRounds_ = 0;    // rounds of offers in a row that took no more than one client
    // The connection whose OnDataNeeded or OnDataAvailable handler runs: what it writes, if it
    // was accepted, waits in the kernel for its close, so reply and end leave in one segment;
    // pushed out when the handler returns without closing it.
    int corking_ = -1;
    // While OnSessionAvailable runs: the connections it accepts, for their OnDataNeeded.
    std::vector<std::pair<int, quint64>>* acceptedInOffer_ = nullptr;
    // The pending connection taken for the offer under way, until Accept takes it: an empty
    // queue then ends a round of offers without a look at the listener per offer.
    struct TOffered {
        bool held = false;
        TSocketFd fd;  // invalid: taking it failed with error
        TSocketAddress peer;
        int error = 0;
    };
    TOffered offered_;
    TSocketFd spare_;  // given up for a moment to shed a connection when no descriptor is left
    int descriptorCeiling_ = 0;
    bool starved_ = false;  // accepting has failed for want of descriptors since its last success
    QTimer acceptRest_;     // the listener is not watched while it runs
    quint64 lastClosingOrder_ = 0;
    quint64 lastWaitingOrder_ = 0;
    int stallMs_ = 0;
    int closingLimitMs_ = 0;

    std::unique_ptr<TSocketConnector> connector_;
    quint64 connectAttempt_ = 0;

    TOutputLedger ledger_;  // before connections_, whose outputs count in it
    TConnections connections_;
    std::unique_ptr<TSocketPoller> poller_;   // on first need; the destructor drops it last
    std::unique_ptr<TSocketPoller> endings_;  // the same
    int closing_ = 0;                         // connections closing (hidden from the program)
    int awaitingEnds_ = 0;                    // of them, those watched by endings_
    QTimer closeSweep_;
};

}  // namespace tesslane
