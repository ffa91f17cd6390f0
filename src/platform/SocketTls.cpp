#include "platform/SocketTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/SocketErrors.h"

namespace tesslane {

TSocketTls::TSocketTls(int fd, QString host, QString caFile, bool implicit, quint64 attempt,
                       const TTrustStore* trust)
    : fd_(fd),
      host_(std::move(host)),
      caFile_(std::move(caFile)),
      trust_(trust),
      implicit_(implicit),
      attempt_(attempt),
      stage_(implicit ? Stage::Handshaking : Stage::AwaitingClear) {}

TSocketTls::~TSocketTls() = default;

bool TSocketTls::Begin() {
    QByteArray reason;
    ssl_ = NewClientSession(host_, caFile_, reason, trust_);
    if (!ssl_) {
        FailWith(reason);
        return false;
    }
    method_ = NewSocketBioMethod();
    BIO* bio = method_ ? NewSocketBio(method_.get(), fd_) : nullptr;
    if (!bio) {
        FailWith(TakeTlsErrorText("cannot set up TLS"));
        return false;
    }
    SSL_set_bio(ssl_.get(), bio, bio);  // the session owns the transport from here on
    SSL_set_connect_state(ssl_.get());
    return true;
}

TSocketTls::Want TSocketTls::Handshake() {
    // Once the stage is final a further call changes nothing. Otherwise the first call leaves
    // AwaitingClear, so clear bytes must have gone out before it.
    if (stage_ == Stage::Established || stage_ == Stage::Failed) return Want::Nothing;
    stage_ = Stage::Handshaking;
    if (!ssl_ && !Begin()) return Want::Nothing;
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call,
    // even of another session, would distort the answer.
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    // Saved at once, since later calls may overwrite errno.
    const int savedErrno = errno;
    if (result == 1) {
        stage_ = Stage::Established;
        established_ = true;
        // Mail servers often just close after their last reply; their dialogues end by
        // themselves, so a missing close_notify is an ordinary end once the session is checked.
        SSL_set_options(ssl_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        return Want::Nothing;
    }
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ) return Want::Read;
    if (error == SSL_ERROR_WANT_WRITE) return Want::Write;
    // FailWith replaces the SystemError that Judge stored by Failed, so a reset during the
    // handshake counts as a TLS failure with the system's text. A close_notify makes Judge answer
    // Closed without failing the stage, hence the second branch.
    if (Judge(result, savedErrno) == Input::SystemError)
        FailWith(WinsockText(WinsockCode(systemErrno_)));
    else if (stage_ != Stage::Failed)
        FailWith("the server ended the connection during the TLS handshake");
    return Want::Nothing;
}

TSocketTls::Input TSocketTls::Judge(int result, int savedErrno) {
    switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            ERR_clear_error();
            return Input::None;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            ended_ = Input::Closed;
            return ended_;
        case SSL_ERROR_SYSCALL:
            // Only an empty error queue together with a set errno points to the system; otherwise
            // the case falls through to the TLS failure below.
            if (ERR_peek_last_error() == 0 && savedErrno != 0) {
                systemErrno_ = savedErrno;
                ended_ = Input::SystemError;
                stage_ = Stage::Failed;
                return ended_;
            }
            break;
        default:
            break;
    }
    // Read before the text is taken, so the certificate test does not depend on what that leaves
    // in the queue.
    const unsigned long code = ERR_peek_last_error();
    QByteArray reason = TakeTlsErrorText("the connection ended inside TLS");
    if (ERR_GET_LIB(code) == ERR_LIB_SSL &&
        ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        reason += ": ";
        reason += X509_verify_cert_error_string(SSL_get_verify_result(ssl_.get()));
    }
    FailWith(std::move(reason));
    return ended_;
}

void TSocketTls::FailWith(QByteArray reason) {
    reason_ = std::move(reason);
    ended_ = Input::Failed;
    stage_ = Stage::Failed;
}

TSocketTls::Input TSocketTls::Peek() {
    if (ended_ != Input::None) return ended_;
    if (stage_ != Stage::Established) return Input::None;
    ERR_clear_error();
    char probe = 0;
    const int result = SSL_peek(ssl_.get(), &probe, 1);
    const int savedErrno = errno;
    // Peeking can process records that carry no program data; Judge then answers None and the
    // session goes on.
    return result > 0 ? Input::Data : Judge(result, savedErrno);
}

TSocketTls::Input TSocketTls::Read(char* data, qsizetype size, qsizetype& n) {
    n = 0;
    if (ended_ != Input::None) return ended_;
    if (stage_ != Stage::Established || size <= 0) return Input::None;
    const int chunk = static_cast<int>(std::min<qsizetype>(size, INT_MAX));
    ERR_clear_error();
    // A record of 10000 bytes read with size 8192 fills the buffer here and skips the loop; the
    // other 1808 stay inside OpenSSL, where Buffered finds them.
    int result = SSL_read(ssl_.get(), data, chunk);
    const int savedErrno = errno;
    if (result <= 0) return Judge(result, savedErrno);
    n = result;
    // Only what is decrypted already: another read from the kernel could meet an error that
    // belongs after the bytes taken here.
    while (n < size && SSL_pending(ssl_.get()) > 0) {
        result = SSL_read(ssl_.get(), data + n,
                          static_cast<int>(std::min<qsizetype>(size - n, INT_MAX)));
        // The bytes already taken are still returned as Data.
        if (result <= 0) break;
        n += result;
    }
    ERR_clear_error();
    return Input::Data;
}

bool TSocketTls::Buffered() const {
    return ssl_ && stage_ == Stage::Established && SSL_pending(ssl_.get()) > 0;
}

bool TSocketTls::HasInput() {
    if (Buffered()) return true;
    if (stage_ != Stage::Established || ended_ != Input::None) return false;
    char probe = 0;
    // Raw bytes may be a session ticket or a record still arriving: only decrypted data counts.
    return ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0 && Peek() == Input::Data;
}

TSocketOutput::Result TSocketTls::Write(TSocketOutput& output) {
    return output.WriteEach([this](const char* data, qsizetype size, int& error) -> qsizetype {
        if (stage_ != Stage::Established) {
            error = kFailedWrite;
            return 0;
        }
        ERR_clear_error();
        const int result =
            SSL_write(ssl_.get(), data, static_cast<int>(std::min<qsizetype>(size, INT_MAX)));
        const int savedErrno = errno;
        if (result > 0) return result;
        const int sslError = SSL_get_error(ssl_.get(), result);
        // Either want becomes EAGAIN, the error a full plain socket gives, so the output treats
        // both alike.
        if (sslError == SSL_ERROR_WANT_WRITE || sslError == SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            error = EAGAIN;
            return 0;
        }
        const Input judged = Judge(result, savedErrno);
        error = judged == Input::SystemError ? systemErrno_ : kFailedWrite;
        // Judge leaves no reason for a close_notify, but kFailedWrite promises one.
        if (judged == Input::Closed) {
            FailWith("the server ended the TLS session");
        }
        return 0;
    });
}

bool TSocketTls::SendCloseNotify() {
    if (stage_ != Stage::Established || closeNotifySent_) return true;
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_.get());
    // Only a full kernel buffer asks for another call. A result of 0 means the notice is out and
    // the server's own is still missing, which is not waited for; other errors end the attempt
    // too.
    if (result < 0 && SSL_get_error(ssl_.get(), result) == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return false;
    }
    ERR_clear_error();
    closeNotifySent_ = true;
    return true;
}

}  // namespace tesslane
