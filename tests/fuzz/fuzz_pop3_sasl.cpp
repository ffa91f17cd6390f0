// The SASL logins of a POP3 check (AUTH PLAIN, and an OAuth2 bearer token by OAUTHBEARER or
// XOAUTH2 as CAPA offers them), whose server plays the input through the sockets component's
// scripted stand-in (ScriptedSockets.h). The first byte sets the switches, the second chooses
// the login's user and secret (plain, a user with the bytes the GS2 header escapes and a secret
// with base 64's, a secret with 8-bit bytes, no user; bit 2 makes the secret too long for the AUTH
// line, so its response follows the server's empty challenge), the rest are the server's replies,
// separated by the byte 0x1E; each goes out when the check has ended its next line (or all at
// once, bit 0); when they run out the server closes, resets or falls silent (bits 1-2). Bit 3
// sets the counts of an earlier check, bit 4 locks the menu items, bit 5 gives a token instead
// of PLAIN, bits 6-7 the security: STLS, TLS from the first byte, none, STLS with a failing
// handshake. Whatever the replies (the capability list, the JSON error challenge, odd "+ "
// lines), the check must end, say only the login's commands in their order and each after a
// line of the server's, answer an error challenge only as the mechanism wants, use XOAUTH2 only
// when the server names it, never give a token without TLS, keep the secret and its encodings
// out of every text and out of the clear, and leave its results alone unless it succeeded.

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>

#include "FuzzSupport.h"
#include "PopFuzzRig.h"
#include "ScriptedSockets.h"
#include "mail/SaslMechanisms.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using namespace tesslane::fuzz::pop3;

namespace {

constexpr int kReplyLimitMs = 1;
const QByteArray kServer = "127.0.0.1";
const QString kNeedsTls = QStringLiteral("An OAuth2 login needs a secure connection.");

struct TLogin {
    QByteArray user;
    QByteArray secret;
};
const std::array<TLogin, 4> kLogins{{{"jd", kPassword},
                                     {"j=d,x", kPassword + "/+="},
                                     {"jd", kPassword + "\xc3\xa9\x01"},
                                     {"", kPassword}}};

// Long enough that no AUTH line with its response fits the 255 octets of a command line.
const QByteArray kLongTail(300, 't');

TPopRig& Rig() {
    static TPopRig rig(QStringLiteral("110"), kReplyLimitMs);
    return rig;
}

// An AUTH command as it goes out: on one line, or where the line would be longer than POP3
// allows, the mechanism alone and the response after the server's "+".
QByteArray AuthLines(const QByteArray& command) {
    if (command.size() + 2 <= 255) return command + "\r\n";
    const qsizetype blank = command.indexOf(' ', 5);
    return command.first(blank) + "\r\n" + command.sliced(blank + 1) + "\r\n";
}

// Every whole dialogue of the login: PLAIN's one, or the token's by either mechanism, with the
// answer to an error challenge or without.
QList<QByteArray> Dialogues(bool upgrade, bool bearer, const TLogin& login, int port) {
    const QByteArray start = upgrade ? "STLS\r\n" : "";
    const QByteArray end = "STAT\r\nQUIT\r\n";
    if (!bearer)
        return {start + AuthLines("AUTH PLAIN " + SaslPlainResponse(login.user, login.secret)) +
                end};
    QList<QByteArray> all;
    for (const TBearerMechanism mechanism :
         {TBearerMechanism::OAuthBearer, TBearerMechanism::XOAuth2}) {
        const QByteArray auth =
            start + "CAPA\r\n" +
            AuthLines("AUTH " + SaslMechanismName(mechanism) + " " +
                      BearerResponse(mechanism, login.user, kServer, port, login.secret));
        all << auth + end << auth + BearerErrorAnswer(mechanism) + "\r\n" + end;
    }
    return all;
}

// The secret as it may leave: itself, and every encoding the logins give it.
QList<QByteArray> SecretForms(const TLogin& login, int port) {
    QList<QByteArray> forms{login.secret, login.secret.toBase64(),
                            SaslPlainResponse(login.user, login.secret)};
    for (const TBearerMechanism mechanism :
         {TBearerMechanism::OAuthBearer, TBearerMechanism::XOAuth2})
        forms << BearerResponse(mechanism, login.user, kServer, port, login.secret);
    return forms;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TInput in = TInput::From(data, size);
    const auto choice = static_cast<std::uint8_t>(in.data.isEmpty() ? 0 : in.data.front());
    const QByteArray serverText = in.data.mid(1);
    TLogin login = kLogins[choice & 3];
    if (choice & 4) login.secret += kLongTail;
    const int endBits = (in.flags >> 1) & 3;
    const TEnd end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::Close;
    const bool bearer = in.Bit(5);
    const int securityBits = (in.flags >> 6) & 3;
    const bool implicit = securityBits == 1;
    const bool inClear = securityBits == 2;
    const bool upgrade = securityBits == 0 || securityBits == 3;
    const int port = implicit ? 995 : 110;

    TPopRig& rig = Rig();
    TSettings& s = rig.state.Settings;
    const std::uint16_t lastCount = in.Bit(3) ? 2 : 0;
    const std::int32_t lastSize = in.Bit(3) ? 3120 : 0;
    rig.state.LastMessageCount = lastCount;
    rig.state.LastMailboxSize = lastSize;
    s.MLChecked = "before";
    s.POPSecurity = implicit ? "1" : inClear ? "0" : "2";
    s.POPAuth = bearer ? "2" : "1";
    s.POPUser = login.user;
    s.POPPasswd = login.secret;
    rig.host.Reset();

    TScriptedPeer& peer = ScriptedPeer();
    peer.Reset();
    peer.SetHandshake(securityBits != 3);
    TPopServerScript script(serverText.split(kSeparator), in.Bit(0), end);
    peer.onConnected = [&] { script.Start(peer); };
    peer.onReceived = [&](const QByteArray& bytes) { script.Arrived(bytes); };
    rig.check->StartMailCheck(in.Bit(4));
    Expect(RunUntil([&] { return !rig.state.MailCheckInProgress; }, kTimeoutMs),
           "the check did not end");
    Expect(RunUntil([&] { return !peer.Connected() || peer.ClientClosed(); }, kTimeoutMs),
           "the connection was not closed");
    const QByteArray said = peer.Received();
    const QByteArray clear = peer.ReceivedInClear();
    const bool begun = peer.HandshakeBegun();
    const bool secure = peer.Secure();
    const bool connected = peer.Connected();
    peer.Reset();
    const QStringList boxes = rig.host.Boxes();

    if (bearer && inClear) {
        Expect(!connected && said.isEmpty(), "a token with security off connected", said);
        Expect(boxes == QStringList{kNeedsTls}, "a token with security off not refused",
               boxes.join(u'\n').toLocal8Bit());
        return 0;
    }

    const QList<QByteArray> dialogues = Dialogues(upgrade, bearer, login, port);
    const auto matching = std::find_if(dialogues.cbegin(), dialogues.cend(),
                                       [&](const QByteArray& d) { return d.startsWith(said); });
    Expect(matching != dialogues.cend(), "commands not the login's, or out of order", said);
    // The rest of the outcome is the plain check's: its checks run on the dialogue it began.
    CheckOutcome(*rig.check, rig.state, rig.host, in, said, lastCount, lastSize, *matching);
    // What the server sent, as the check read it: the separators are no bytes of its.
    const QByteArray sent = QByteArray(serverText).replace(kSeparator, "");
    if (said.contains("AUTH XOAUTH2"))
        Expect(sent.toUpper().contains("XOAUTH2"), "XOAUTH2 not offered but used", said);

    if (implicit) Expect(clear.isEmpty(), "bytes in clear with TLS from the first byte", clear);
    if (upgrade) Expect(QByteArray("STLS\r\n").startsWith(clear), "more than STLS in clear", clear);
    if (begun && !secure) Expect(said == clear, "bytes sent after a failed handshake", said);

    QList<QByteArray> shown = rig.host.logLines;
    for (const QString& box : boxes) shown << box.toLocal8Bit();
    shown << rig.host.toolTip.toLocal8Bit();
    for (const QByteArray& secret : SecretForms(login, port)) {
        if (sent.contains(secret)) continue;
        Expect(!Contains(shown, secret), "the secret in a text", secret);
        if (!inClear) Expect(!clear.contains(secret), "the secret in clear", clear);
    }
    return 0;
}
