#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/SocketOutput.h"
#include "platform/TlsBio.h"
#include "platform/TlsContext.h"

namespace tesslane {

// The TLS session of one client connection, on the connection's own non-blocking descriptor.
// Every check is always on: the chain against the system's trust store plus an optional PEM file,
// the server name as typed (DNS name or IP address) against the certificate's subjectAltName,
// TLS 1.2 or newer, SNI for a DNS name. A failure leaves a short reason text, the TLS library's
// own where it has one.
class TSocketTls {
  public:
    enum class Stage {
        AwaitingClear,  // upgrade asked for; clear bytes queued before it still go out first
        Handshaking,
        Established,
        Failed,
    };
    // What the handshake, or a look at the input, needs next.
    enum class Want { Nothing, Read, Write };
    enum class Input {
        Data,         // decrypted bytes are waiting
        None,         // nothing for the program yet (a partial record, a session ticket)
        Closed,       // the server ended the session (close_notify, or its side closed after the
                      // handshake)
        SystemError,  // the connection failed beneath TLS: SystemErrno()
        Failed,       // the TLS layer failed: Reason()
    };

    // Returned as the error of a write when the TLS layer failed (Reason), not the system.
    static constexpr int kFailedWrite = -1;

    // implicit: TLS from the first byte of a connection being made by connect attempt `attempt`;
    // else an upgrade of an open connection. trust, if given, holds the system's trust file
    // parsed already and outlives the session.
    TSocketTls(int fd, QString host, QString caFile, bool implicit, quint64 attempt,
               const TTrustStore* trust = nullptr);
    ~TSocketTls();
    TSocketTls(const TSocketTls&) = delete;
    TSocketTls& operator=(const TSocketTls&) = delete;

    Stage CurrentStage() const { return stage_; }
    // The handshake was completed once (the session may have failed since).
    bool WasEstablished() const { return established_; }
    bool Implicit() const { return implicit_; }
    quint64 Attempt() const { return attempt_; }
    const QByteArray& Reason() const { return reason_; }
    int SystemErrno() const { return systemErrno_; }

    // Sets the session up with its checks (once) and takes the handshake as far as it can go
    // without waiting; Stage tells whether it is done or failed.
    Want Handshake();

    // Looks at the input without taking it; after Closed or a failure the same answer again.
    Input Peek();
    // Takes at most size decrypted bytes, only from what has arrived: n gets how many (0 unless
    // the answer is Data).
    Input Read(char* data, qsizetype size, qsizetype& n);
    // Decrypted bytes already inside the TLS layer, which the descriptor no longer shows.
    bool Buffered() const;
    // Raw bytes are waiting on the descriptor and the TLS layer has decrypted input from them.
    bool HasInput();

    // Sends output through TLS, piece by piece (each piece one write, as on a plain connection).
    TSocketOutput::Result Write(TSocketOutput& output);
    // Sends close_notify once the session is established; false while the kernel cannot take it
    // yet (call again when writable). Gives up silently on a failed session.
    bool SendCloseNotify();

    // What the program sent while the handshake ran; it goes out encrypted once it is done.
    TSocketOutput& Held() { return held_; }

  private:
    bool Begin();
    // Turns the result of an I/O call into an answer, keeping the reason of a failure.
    Input Judge(int result, int savedErrno);
    void FailWith(QByteArray reason);

    int fd_;
    QString host_;
    QString caFile_;
    const TTrustStore* trust_;
    bool implicit_;
    quint64 attempt_;
    Stage stage_;
    TBioMethodPtr method_;  // before ssl_, so it outlives the session's transport
    TSslPtr ssl_;
    TSocketOutput held_;
    QByteArray reason_;
    int systemErrno_ = 0;
    Input ended_ = Input::None;  // Closed, SystemError or Failed once the input has ended
    bool closeNotifySent_ = false;
    bool established_ = false;
};

}  // namespace tesslane
