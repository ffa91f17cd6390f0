// An IMAP check whose server plays the input, through the sockets component's scripted stand-in
// (ScriptedSockets.h): the check's own code, no connection per input. The first byte sets the
// switches, the second chooses the settings, the rest are the server's replies, separated by
// the byte 0x1E; each reply goes out when the check has ended its next line (or all at once, bit
// 0), and within a reply the byte 0x1F starts a new arrival, so responses, literals and line
// ends come split wherever the input says. When the replies run out the server closes, resets
// or falls silent (bits 1-2). Bit 3 sets the counts of an earlier check, bit 4 locks the menu
// items, bits 5-6 the security (plain, STARTTLS, TLS from the first byte, plain), bit 7 makes the
// handshake fail. The settings byte: bits 0-1 the folder (an atom, one to quote, one outside
// ASCII, one with a quote and a backslash), bits 2-3 the login (plain, a user to quote, a
// password with 8-bit bytes, a user with a line break: the last two go as literals), bits 4-5
// POPAuth: "0" LOGIN (AUTHENTICATE PLAIN where LOGIN is disabled), "1" AUTHENTICATE PLAIN, "2" a
// bearer token (OAUTHBEARER, or XOAUTH2 where only that is offered), and "0" again.
// Whatever the replies, the check must end, say only its commands in their order (tags counting
// up, CAPABILITY at most once, the login's later parts only as the server asks for them, an
// error challenge answered as the mechanism wants, the login skipped only by PREAUTH), nothing
// in clear but STARTTLS when it is asked for and nothing at all with TLS from the first byte,
// never a token or AUTHENTICATE in clear unless PLAIN was chosen, XOAUTH2 only when offered,
// keep the secret and its encodings out of every text, leave its results alone unless it
// succeeded, and succeed exactly when it logged out (or, with a server that resets and so hears
// no more, went on to the end unheard).

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "ScriptedSockets.h"
#include "client/ReplyLimits.h"
#include "mail/ImapCheck.h"
#include "mail/ImapCommand.h"
#include "mail/ImapMailbox.h"
#include "mail/SaslMechanisms.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

using namespace tesslane;
using namespace tesslane::fuzz;

namespace {

constexpr char kReplySeparator = '\x1e';
constexpr char kArrivalSeparator = '\x1f';
// No network between the check and its server here, so a silent one is found after 1 ms.
constexpr int kReplyLimitMs = 1;
constexpr int kTimeoutMs = 5000;
const QByteArray kPassword = "pw-Zq8secret";

const std::array<QByteArray, 4> kFolders{"INBOX", "Sent Items", "Entw\xc3\xbcrfe/\xc3\x9c",
                                         "a\"b\\c"};
struct TLogin {
    QByteArray user;
    QByteArray password;
};
const std::array<TLogin, 4> kLogins{{{"jd", kPassword},
                                     {"j d\"q", kPassword},
                                     {"jd", kPassword + "\xc3\xa9"},
                                     {"jd\r\nx", kPassword}}};

enum class TEnd { Close, Reset, Silent };

// Plays the replies on one connection: the next one each time the client has ended a line.
class TImapServerScript {
  public:
    TImapServerScript(QList<QByteArray> replies, bool allAtOnce, TEnd end)
        : replies_(std::move(replies)), allAtOnce_(allAtOnce), end_(end) {}

    void Start(IServerEnd& server) {
        server_ = &server;
        if (allAtOnce_) {
            for (const QByteArray& reply : replies_) SendReply(reply);
            next_ = replies_.size();
        } else {
            SendNext();
        }
    }
    void Arrived(const QByteArray& bytes) {
        for (const char c : bytes)
            if (c == '\n') SendNext();
    }

  private:
    void SendNext() {
        if (!server_ || ended_) return;
        if (next_ < replies_.size()) {
            SendReply(replies_[next_++]);
            return;
        }
        ended_ = true;
        if (end_ == TEnd::Close) server_->Close();
        if (end_ == TEnd::Reset) server_->ResetConnection(false);
    }
    void SendReply(const QByteArray& reply) {
        for (const QByteArray& arrival : reply.split(kArrivalSeparator)) server_->Send(arrival);
    }

    QList<QByteArray> replies_;
    bool allAtOnce_;
    TEnd end_;
    IServerEnd* server_ = nullptr;
    qsizetype next_ = 0;
    bool ended_ = false;
};

struct TImapRig {
    TProgramState state;
    TRecordingHost host;
    TSockets socket;
    std::unique_ptr<TImapCheck> check;

    TImapRig() {
        socket.SetPort(QStringLiteral("143"));
        check =
            std::make_unique<TImapCheck>(state, host, socket, TReplyLimits::AtMost(kReplyLimitMs));
        TSettings& s = state.Settings;
        s.POPDissabled = false;
        s.MailProtocol = "1";
        s.POPServer = "127.0.0.1";
    }
};

TImapRig& Rig() {
    static TImapRig rig;
    return rig;
}

const QByteArray kServer = "127.0.0.1";

// The logins the check may send by POPAuth ("0", "1", "2"), each with the commands that may
// follow it before STATUS. In clear the password goes only with LOGIN or, where the user chose
// it, AUTHENTICATE PLAIN; a token never.
QList<QByteArray> Logins(int auth, bool inClear, const TLogin& login, int port,
                         const QByteArray& tag) {
    QList<TImapCommand> commands;
    QList<QByteArray> errorAnswers;  // what a command may add after its parts, one for each
    if (auth == 0) {
        commands << LoginCommand(tag, login.user, login.password);
        errorAnswers << QByteArray();
    }
    if ((auth == 0 && !inClear) || auth == 1) {
        for (const bool initialResponse : {false, true}) {
            commands << AuthenticatePlainCommand(tag, login.user, login.password, initialResponse);
            errorAnswers << QByteArray();
        }
    }
    if (auth == 2) {
        for (const TBearerMechanism mechanism :
             {TBearerMechanism::OAuthBearer, TBearerMechanism::XOAuth2}) {
            for (const bool initialResponse : {false, true}) {
                commands << AuthenticateCommand(
                    tag, SaslMechanismName(mechanism),
                    BearerResponse(mechanism, login.user, kServer, port, login.password),
                    initialResponse);
                errorAnswers << BearerErrorAnswer(mechanism) + "\r\n";
            }
        }
    }
    QList<QByteArray> all;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QList<QByteArray>& parts = commands[i].parts;
        // A login whose later parts wait for the server's "+" may be cut short by its
        // completion, after any part.
        for (qsizetype n = 1; n <= parts.size(); ++n) all << parts.first(n).join();
        if (!errorAnswers[i].isEmpty()) all << parts.join() + errorAnswers[i];
    }
    return all;
}

// Every whole dialogue the check may say; what it said must begin one of them.
QList<QByteArray> Dialogues(bool upgrade, bool inClear, int auth, const TLogin& login, int port,
                            const QByteArray& folder) {
    QList<QByteArray> all;
    for (const bool capability : {false, true}) {
        for (const bool loggedIn : {false, true}) {
            TImapTags tags;
            QByteArray before;
            if (upgrade) before += StartTlsCommand(tags.Next()).Text();
            if (capability) before += CapabilityCommand(tags.Next()).Text();
            const QList<QByteArray> logins = loggedIn
                                                 ? QList<QByteArray>{QByteArray()}
                                                 : Logins(auth, inClear, login, port, tags.Next());
            const QByteArray after = StatusCommand(tags.Next(), EncodeMailboxName(folder)).Text() +
                                     LogoutCommand(tags.Next()).Text();
            for (const QByteArray& sent : logins) all << before + sent + after;
        }
    }
    return all;
}

// The secret as it may leave: itself, and every encoding the logins give it.
QList<QByteArray> SecretForms(const TLogin& login, int port) {
    QList<QByteArray> forms{login.password, SaslPlainResponse(login.user, login.password)};
    for (const TBearerMechanism mechanism :
         {TBearerMechanism::OAuthBearer, TBearerMechanism::XOAuth2})
        forms << BearerResponse(mechanism, login.user, kServer, port, login.password);
    return forms;
}

bool Contains(const QList<QByteArray>& texts, const QByteArray& what) {
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&](const QByteArray& t) { return t.contains(what); });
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
    const int endBits = (in.flags >> 1) & 3;
    const TEnd end = endBits == 1 ? TEnd::Reset : endBits == 2 ? TEnd::Silent : TEnd::Close;
    const int securityBits = (in.flags >> 5) & 3;
    const bool upgrade = securityBits == 1;
    const bool implicit = securityBits == 2;
    const QByteArray& folder = kFolders[choice & 3];
    const TLogin& login = kLogins[(choice >> 2) & 3];
    const int auth = ((choice >> 4) & 3) % 3;
    const bool inClear = !upgrade && !implicit;
    const int port = implicit ? 993 : 143;

    TImapRig& rig = Rig();
    const std::uint16_t lastCount = in.Bit(3) ? 2 : 0;
    const std::int32_t lastSize = in.Bit(3) ? 3120 : 0;
    TSettings& s = rig.state.Settings;
    rig.state.LastMessageCount = lastCount;
    rig.state.LastMailboxSize = lastSize;
    s.MLChecked = "before";
    s.POPSecurity = upgrade ? "2" : implicit ? "1" : "0";
    s.IMAPFolder = folder;
    s.POPUser = login.user;
    s.POPPasswd = login.password;
    s.POPAuth = QByteArray::number(auth);
    rig.host.Reset();

    TScriptedPeer& peer = ScriptedPeer();
    peer.Reset();
    peer.SetHandshake(!in.Bit(7));
    TImapServerScript script(serverText.split(kReplySeparator), in.Bit(0), end);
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

    const TRecordingHost& host = rig.host;
    // What the server sent, as the check read it: the separators are no bytes of its.
    QByteArray sent = serverText;
    sent.replace(kReplySeparator, "").replace(kArrivalSeparator, "");
    if (auth == 2 && inClear) {
        Expect(!connected && said.isEmpty(), "a token with security off connected", said);
        Expect(host.Boxes() ==
                   QStringList{QStringLiteral("An OAuth2 login needs a secure connection.")},
               "a token with security off not refused", host.Boxes().join(u'\n').toLocal8Bit());
        return 0;
    }
    const QList<QByteArray> dialogues = Dialogues(upgrade, inClear, auth, login, port, folder);
    Expect(std::any_of(dialogues.cbegin(), dialogues.cend(),
                       [&](const QByteArray& d) { return d.startsWith(said); }),
           "commands not the dialogue's, or out of order", said);
    // Only a greeting that says the connection is logged in already lets the login be skipped.
    if (said.contains(" STATUS ") && !said.contains(" LOGIN ") &&
        !said.contains(" AUTHENTICATE ")) {
        Expect(sent.first(std::max<qsizetype>(sent.indexOf('\n'), 0)).toUpper().contains("PREAUTH"),
               "STATUS without a login or PREAUTH", said);
    }
    Expect(rig.check->Stage() == TImapStage::Greeting, "stage not reset");
    Expect(host.itemsEnabled, "menu items left disabled");
    Expect(host.picture == IMailCheckHost::kIdlePicture, "tray picture not idle");

    // Nothing but STARTTLS in clear when TLS is wanted, and nothing after a failed handshake.
    if (implicit) Expect(clear.isEmpty(), "bytes in clear with TLS from the first byte", clear);
    if (upgrade)
        Expect(StartTlsCommand("A1").Text().startsWith(clear), "more than STARTTLS in clear",
               clear);
    if (begun && !secure) Expect(said == clear, "bytes sent after a failed handshake", said);

    const QStringList boxes = host.Boxes();
    QList<QByteArray> shown = host.logLines;
    for (const QString& box : boxes) shown << box.toLocal8Bit();
    shown << host.toolTip.toLocal8Bit();
    for (const QByteArray& secret : SecretForms(login, port)) {
        if (!sent.contains(secret))
            Expect(!Contains(shown, secret), "the password in a text", shown.join('\n'));
    }
    if (said.contains(" AUTHENTICATE XOAUTH2"))
        Expect(sent.toUpper().contains("XOAUTH2"), "XOAUTH2 not offered but used", said);

    const QString& tip = host.toolTip;
    const bool newMail = tip.startsWith(QStringLiteral("You have new mail ! ("));
    const bool succeeded = newMail || tip.startsWith(QStringLiteral("No new mail ("));
    // A server that resets reads nothing more, so the check may go on, on responses sent ahead,
    // to the end of its dialogue unheard.
    const bool heardAll = end != TEnd::Reset;
    Expect(said.endsWith(" LOGOUT\r\n") == succeeded || (succeeded && !heardAll),
           "status and dialogue disagree", tip.toLocal8Bit() + "\nsaid: " + said);
    Expect(host.newMailCounts.size() == (newMail ? 1 : 0), "new mail announced wrongly");
    if (succeeded) {
        Expect(tip.endsWith(QStringLiteral("(%1)").arg(rig.state.LastMessageCount)),
               "the count told is not the count kept", tip.toLocal8Bit());
        Expect(s.MLChecked != "before", "a check that succeeded kept the old time");
    } else {
        Expect(rig.state.LastMessageCount == lastCount && rig.state.LastMailboxSize == lastSize &&
                   s.MLChecked == "before",
               "a failed check changed the results");
        Expect(tip == QStringLiteral("Idle"), "a failed check not idle", tip.toLocal8Bit());
    }
    Expect(!host.intervalStopped ||
               std::any_of(boxes.cbegin(), boxes.cend(),
                           [](const QString& b) {
                               return b.contains(QStringLiteral("Dissabling interval notify"));
                           }),
           "interval checking stopped without telling");
    return 0;
}
