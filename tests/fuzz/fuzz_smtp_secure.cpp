// The TLS-era steps of an SMTP send, whose server plays the input through the sockets
// component's scripted stand-in (ScriptedSockets.h), the handshake stood in for: EHLO and its
// answer of several lines, STARTTLS and its answer, the handshake's outcome, EHLO again, AUTH
// PLAIN or LOGIN and their answers, then the rest of the dialogue. The first byte sets the
// switches, the rest are the server's replies, separated by the byte 0x1E; each goes out when the
// client has written its next command (the message counting as one), whole or in two pieces
// (bit 5). Bit 0: TLS from the first byte, else STARTTLS; bit 1: log in; bit 2: the handshake
// fails; bit 3: every message box runs the event loop; bit 4: when the replies run out the
// server resets, else it half-closes; bit 6: a login with security off (never tried, no
// connection), but with bit 0 a secret too long for the AUTH line over TLS from the first byte
// (its response then follows the server's empty challenge); bit 7: the login gives an OAuth2 bearer
// token (OAUTHBEARER, or XOAUTH2 where EHLO offers only that) instead of the password, and a JSON
// error challenge is answered as the mechanism wants. Whatever the replies, the send must end once
// with one outcome, say nothing in clear but the greeting's EHLO and STARTTLS (and nothing at all
// in clear with TLS from the first byte), never let the password or its encodings (the token's
// responses too) out in clear, say only the dialogue's commands in their order, log in before MAIL
// FROM when asked to, and succeed only when the whole dialogue did.

#include <QCoreApplication>
#include <cstdint>
#include <memory>
#include <optional>

#include "FuzzSupport.h"
#include "ScriptedSockets.h"
#include "SmtpFuzzRig.h"
#include "mail/MailSend.h"
#include "mail/SaslMechanisms.h"
#include "mail/SmtpSecure.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::smtp;

namespace {

constexpr int kReplyLimitMs = 1;
const QByteArray kSender = "me@example.org";
const QByteArray kUser = "fuzz-user";
const QByteArray kPassword = "Fz9-secret";
// Long enough that no AUTH line with its response fits the 512 octets of a command line.
const QByteArray kLongPassword = kPassword + QByteArray(400, 'k');
const QByteArray kEhlo = "EHLO tesslane.invalid\r\n";
const QByteArray kStartTls = "STARTTLS\r\n";

struct TSecureRig : TSendRig {
    TSecureRig() : TSendRig(QStringLiteral("25"), kReplyLimitMs) {
        TSettings& s = state.Settings;
        s.EMailAddress = kSender;
        s.SMTPUser = kUser;
    }
};

TSecureRig& Rig() {
    static TSecureRig rig;
    return rig;
}

// One reply for each thing the client wrote, the first on connecting.
class TSecureScript {
  public:
    TSecureScript(QList<QByteArray> replies, bool inTwoPieces, bool reset)
        : replies_(std::move(replies)), inTwoPieces_(inTwoPieces), reset_(reset) {}
    void Start(IServerEnd& peer) {
        peer_ = &peer;
        SendNext();
    }
    void Arrived() { SendNext(); }

  private:
    void SendNext() {
        if (!peer_ || ended_) return;
        if (next_ < replies_.size()) {
            const QByteArray& reply = replies_[next_++];
            if (inTwoPieces_ && reply.size() >= 2) {
                peer_->Send(reply.left(reply.size() / 2));
                peer_->Send(reply.mid(reply.size() / 2));
            } else {
                peer_->Send(reply);
            }
            return;
        }
        ended_ = true;
        if (reset_)
            peer_->ResetConnection(false);
        else
            peer_->HalfClose();
    }

    QList<QByteArray> replies_;
    bool inTwoPieces_;
    bool reset_;
    IServerEnd* peer_ = nullptr;
    qsizetype next_ = 0;
    bool ended_ = false;
};

// The token's responses as the send gives them, to the server's port.
QByteArray BearerCommand(TBearerMechanism mechanism, bool implicit, const QByteArray& secret) {
    return AuthBearerCommand(mechanism, kUser, "127.0.0.1", implicit ? 465 : 587, secret);
}

// An AUTH command as it goes out: on one line, or where the line would be longer than SMTP
// allows, the mechanism alone and the response after the server's 334.
QByteArray AuthLines(const QByteArray& command) {
    if (command.size() + 2 <= 512) return command + "\r\n";
    const qsizetype blank = command.indexOf(' ', 5);
    return command.first(blank) + "\r\n" + command.sliced(blank + 1) + "\r\n";
}

// Everything the client says in a whole dialogue of this kind, with the login mechanism it used
// (a bearer token's, when given, with the answer to an error challenge or without).
QByteArray WholeDialogue(bool implicit, bool login, bool loginMechanism, const QByteArray& secret,
                         std::optional<TBearerMechanism> bearer = {}, bool errorAnswer = false) {
    QByteArray all = kEhlo;
    if (!implicit) all += kStartTls + kEhlo;
    if (login && bearer) {
        all += AuthLines(BearerCommand(*bearer, implicit, secret));
        if (errorAnswer) all += BearerErrorAnswer(*bearer) + "\r\n";
    } else if (login) {
        if (loginMechanism)
            all += QByteArray(kAuthLoginCommand) + "\r\n" + AuthLoginLine(kUser) + "\r\n" +
                   AuthLoginLine(secret) + "\r\n";
        else
            all += AuthLines(AuthPlainCommand(kUser, secret));
    }
    const auto plain = Dialogue(kSender);
    for (std::size_t i = 1; i < plain.size(); ++i) all += plain[i];
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSecureRig& rig = Rig();
    const TInput in = TInput::From(data, size);
    const bool implicit = in.Bit(0);
    const bool clearLogin = in.Bit(6) && !implicit;
    const QByteArray& secret = in.Bit(6) && implicit ? kLongPassword : kPassword;
    const bool login = in.Bit(1) || clearLogin;
    const bool token = login && in.Bit(7);
    TSettings& s = rig.state.Settings;
    s.SMTPPasswd = secret;
    s.SMTPSecurity = clearLogin ? "0" : implicit ? "1" : "2";
    s.SMTPAuth = token ? "2" : login ? "1" : "0";
    rig.host.Reset(in.Bit(3));
    rig.windows.Reset();

    TScriptedPeer& peer = ScriptedPeer();
    peer.Reset();
    peer.SetHandshake(!in.Bit(2));
    TSecureScript script(in.data.split(kSeparator), in.Bit(5), in.Bit(4));
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray&) { script.Arrived(); };
    rig.send->StartMailSend(kRecipient, kSubject, kFieldLines);
    Expect(RunUntil([&] { return !rig.state.MailSendInProgress; }, kTimeoutMs),
           "the send did not end");
    Expect(RunUntil([&] { return !peer.Connected() || peer.ClientClosed(); }, kTimeoutMs),
           "the connection was not closed");
    const QByteArray said = peer.Received();
    const QByteArray clear = peer.ReceivedInClear();
    const bool begun = peer.HandshakeBegun();
    const bool secure = peer.Secure();
    peer.Reset();
    const QStringList boxes = rig.host.Boxes();

    if (clearLogin) {
        Expect(said.isEmpty() && !begun, "a login with security off connected");
        const char* needsTls = token ? kSmtpBearerNeedsTlsText : kSmtpLoginNeedsTlsText;
        Expect(boxes == QStringList({QString::fromLatin1(needsTls), kFailure}),
               "a login with security off not refused", boxes.join(u'\n').toLocal8Bit());
        return 0;
    }

    // Nothing but EHLO and STARTTLS in clear, and the secret in no form at all.
    if (implicit)
        Expect(clear.isEmpty(), "bytes in clear with TLS from the first byte", clear);
    else
        Expect((kEhlo + kStartTls).startsWith(clear), "more than EHLO and STARTTLS in clear",
               clear);
    for (const QByteArray& form :
         {secret, secret.toBase64(), AuthPlainCommand(kUser, secret).mid(11),
          BearerCommand(TBearerMechanism::OAuthBearer, implicit, secret).mid(17),
          BearerCommand(TBearerMechanism::XOAuth2, implicit, secret).mid(13)}) {
        Expect(!clear.contains(form), "the password in clear", clear);
        for (const QByteArray& line : rig.host.ownLines + rig.host.replies)
            Expect(!line.contains(form) || rig.host.replies.contains(line),
                   "the password in the log", line);
        Expect(!boxes.join(u'\n').toLocal8Bit().contains(kPassword), "the password in a box");
    }
    if (begun && !secure) {
        Expect(said == clear, "bytes sent after a failed handshake", said);
        Expect(
            boxes.size() == 2 && boxes.front().startsWith(QString::fromLatin1(kSmtpTlsFailedText)),
            "a failed handshake not reported", boxes.join(u'\n').toLocal8Bit());
    }

    // The commands said are the dialogue's, in order, with the login before MAIL FROM.
    const bool loginMechanism =
        said.contains("\r\nAUTH LOGIN\r\n") || said.startsWith("AUTH LOGIN");
    std::optional<TBearerMechanism> bearer;
    bool errorAnswer = false;
    if (token) {
        bearer = said.contains("AUTH XOAUTH2") ? TBearerMechanism::XOAuth2
                                               : TBearerMechanism::OAuthBearer;
        errorAnswer = said.contains(AuthLines(BearerCommand(*bearer, implicit, secret)) +
                                    BearerErrorAnswer(*bearer) + "\r\n");
        if (*bearer == TBearerMechanism::XOAuth2)
            Expect(QByteArray(in.data).replace(kSeparator, "").toUpper().contains("XOAUTH2"),
                   "XOAUTH2 not offered but used", said);
    }
    const QByteArray whole =
        WholeDialogue(implicit, login, loginMechanism, secret, bearer, errorAnswer);
    Expect(whole.startsWith(said), "commands not the dialogue's, or out of order", said);
    if (login && said.contains("MAIL FROM:")) {
        bool accepted = false;
        for (const QByteArray& reply : rig.host.replies)
            accepted = accepted || reply.startsWith("235");
        Expect(accepted, "MAIL FROM without an accepted login", said);
    }

    // A peer that reset after its last reply has not read what the send wrote after it; the
    // send's outcome is then the answer to the end of the data.
    const QByteArray quit = "QUIT\r\n";
    const bool throughData = in.Bit(4) || said.size() >= whole.size() - quit.size();
    const QList<QByteArray>& replies = rig.host.replies;
    // A response after the server's 334 has one reply more, the 334.
    const bool twoStep = login && !loginMechanism && secret.size() > kPassword.size();
    const qsizetype loginReplies = !login           ? 0
                                   : loginMechanism ? 3
                                                    : 1 + (errorAnswer ? 1 : 0) + (twoStep ? 1 : 0);
    const qsizetype allReplies = (implicit ? 2 : 4) + loginReplies + 4;
    const bool succeeded =
        throughData && replies.size() == allReplies && !IsRefusal(replies.back());
    Expect(in.Bit(4) || succeeded == (said == whole), "QUIT said but the send failed", said);
    CheckSendEnded(rig, succeeded,
                   boxes.join(u'\n').toLocal8Bit() +
                       "\nreplies read: " + QByteArray::number(replies.size()) + "\n" +
                       replies.join("|") + "\nsaid: " + said);
    return 0;
}
