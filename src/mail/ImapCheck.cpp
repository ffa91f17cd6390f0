#include "mail/ImapCheck.h"

#include "client/DialogueEnd.h"
#include "mail/CheckOutcome.h"
#include "mail/ImapMailbox.h"
#include "mail/MailCheckHost.h"
#include "mail/PopReply.h"
#include "platform/CertificateFile.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "settings/ProgramState.h"

namespace tesslane {

namespace {

QString Text(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

QString Idle() { return QStringLiteral("Idle"); }

constexpr TClientVoice kImapVoice{.server = "IMAP", .task = "check", .errorsToldWhenIdle = true};

constexpr char kBearerNeedsTlsText[] = "An OAuth2 login needs a secure connection.";

}  // namespace

TImapCheck::TImapCheck(TProgramState& state, IMailCheckHost& host, TSockets& imapSocket,
                       TReplyLimits limits, QObject* parent)
    : QObject(parent),
      state_(state),
      host_(host),
      socket_(imapSocket),
      dialogue_(imapSocket, kImapVoice,
                {.dataAvailable = [this](int socket) { DataAvailable(socket); },
                 .secured = [this](int socket) { ConnectionSecured(socket); },
                 .ended = [this](const TDialogueEnd& end) { DialogueEnded(end); }},
                limits),
      limits_(limits) {
    connect(&passwordCommand_, &TPasswordCommand::Succeeded, this,
            [this](const QByteArray& secret) {
                password_ = secret;
                Connect();
            });
    connect(&passwordCommand_, &TPasswordCommand::Failed, this, &TImapCheck::PasswordCommandFailed);
}

void TImapCheck::AwaitReply() { dialogue_.AwaitReply(ImapStageReplyLimitMs(stage_)); }

void TImapCheck::StartMailCheck(bool lockMenuItems) {
    state_.MailCheckInProgress = true;
    dialogue_.Begin();
    stage_ = TImapStage::Greeting;
    reader_.Clear();
    tags_ = {};
    awaitedTag_.clear();
    partsLeft_.clear();
    capabilities_.reset();
    status_.reset();
    handedOver_ = false;
    if (lockMenuItems) host_.SetCheckItemsEnabled(false);
    const TSettings& s = state_.Settings;
    if (s.POPServer.isEmpty()) {
        host_.AppendLogLine("IMAP check not started: no IMAP server is set.");
        EndMailCheck(Idle());
        return;
    }
    security_ = PopSecurityOf(s.POPSecurity);
    auth_ = PopAuthOf(s.POPAuth);
    bearer_.reset();
    // A token never goes in the clear, whatever the store says.
    if (auth_ == TPopAuth::Bearer && security_ == TPopSecurity::Plain) {
        host_.AppendLogLine(kBearerNeedsTlsText);
        host_.ShowMessage(QString::fromLatin1(kBearerNeedsTlsText));
        EndMailCheck(Idle());
        return;
    }
    if (security_ != TPopSecurity::Plain) {
        const QByteArray unusable = TrustedCertificatesFailure(s.TLSCAFile);
        if (!unusable.isEmpty()) {
            SecureFailed(unusable);
            return;
        }
    }
    if (socket_.Port() != chosenPort_) configuredPort_ = socket_.Port();
    chosenPort_ = ImapPortFor(security_, s.POPPort, configuredPort_);
    socket_.SetPort(chosenPort_);
    socket_.SetCAFile(Text(s.TLSCAFile));
    socket_.SetIPAddr(Text(s.POPServer));
    if (s.POPPasswdCommand.isEmpty()) {
        password_ = s.POPPasswd;
        Connect();
        return;
    }
    passwordCommand_.Start(
        s.POPPasswdCommand,
        std::chrono::milliseconds(limits_.Of(static_cast<int>(TPasswordCommand::kLimit.count()))));
}

void TImapCheck::Connect() {
    if (security_ == TPopSecurity::Implicit) {
        stage_ = TImapStage::Handshake;
        dialogue_.ConnectSecure(ImapStageReplyLimitMs(stage_));
    } else {
        dialogue_.Connect(ImapStageReplyLimitMs(stage_));
    }
}

void TImapCheck::EndMailCheck(const QString& status) {
    if (!dialogue_.End()) return;
    passwordCommand_.Cancel();
    password_.clear();
    bearer_.reset();
    stage_ = TImapStage::Greeting;
    reader_.Clear();
    partsLeft_.clear();
    state_.MailCheckInProgress = false;
    host_.SetCheckStatus(status, IMailCheckHost::kIdlePicture);
    host_.SetCheckItemsEnabled(true);
    if (keeper_.ended) keeper_.ended();
}

void TImapCheck::Send(TImapStage stage, TImapCommand command) {
    stage_ = stage;
    awaitedTag_ = command.tag;
    SendCommand(command);
    AwaitReply();
}

void TImapCheck::SendCommand(const TImapCommand& command) {
    partsLeft_ = command.parts.mid(1);
    socket_.SetText(command.parts.first());
}

void TImapCheck::SendLine(const QByteArray& line) { socket_.SetText(line); }

void TImapCheck::DataAvailable(int /*socket*/) {
    if (stage_ == TImapStage::Handshake) return;
    host_.SetCheckStatus(ImapStageText(stage_), ImapStagePicture(stage_));
    const QByteArray piece = socket_.GetText();
    if (piece.isEmpty()) return;
    const bool readable = reader_.Add(piece);
    while (dialogue_.Listening()) {
        std::optional<TImapResponse> response = reader_.Take();
        if (!response) break;
        const TImapStage before = stage_;
        Handle(*response);
        // Before TLS nothing may follow the go-ahead: it would be read as the server's once the
        // connection is secure.
        if (before == TImapStage::StartTlsAnswer && stage_ == TImapStage::Handshake) return;
    }
    if (!readable && dialogue_.Listening()) dialogue_.Fail(wsa::MessageTooLong);
}

void TImapCheck::Handle(const TImapResponse& response) {
    if (handedOver_) {
        if (response.kind == TImapResponseKind::Continuation && !partsLeft_.isEmpty()) {
            socket_.SetText(partsLeft_.takeFirst());
            return;
        }
        keeper_.response(response);
        return;
    }
    if (stage_ == TImapStage::Greeting) {
        dialogue_.StopWaiting();
        // A server says nothing before it is asked; what came after the greeting would pass for
        // answers to STARTTLS.
        if (security_ == TPopSecurity::Upgrade && !reader_.IsEmpty()) {
            dialogue_.FailSecure("the server sent more than its reply before TLS");
            return;
        }
        capabilities_ = CapabilitiesOf(response);
        switch (GreetingOf(response)) {
            case TImapGreeting::Ok:
                AfterGreeting(false);
                return;
            case TImapGreeting::PreAuth:
                AfterGreeting(true);
                return;
            case TImapGreeting::Bye:
            case TImapGreeting::Other:
                Refused(TImapStage::Greeting, response.Text());
                return;
        }
        return;
    }
    switch (response.kind) {
        case TImapResponseKind::Continuation:
            if (!partsLeft_.isEmpty()) {
                socket_.SetText(partsLeft_.takeFirst());
                return;
            }
            if (stage_ == TImapStage::LoginAnswer) {
                // A refused token's error challenge, answered once so the server ends the login.
                const auto answer = ImapLoginChallengeAnswer(bearer_, response);
                bearer_.reset();
                if (answer) {
                    socket_.SetText(*answer);
                    return;
                }
                // A challenge this login has no answer for (a second one, or one after PLAIN's
                // single step) refuses it, in the server's words, as POP3's login does.
                Refused(TImapStage::LoginAnswer, response.Text());
                return;
            }
            // Nothing of ours waits for it: the server is not speaking this dialogue.
            dialogue_.Fail(wsa::MessageTooLong);
            return;
        case TImapResponseKind::Untagged:
            if (auto caps = CapabilitiesOf(response)) capabilities_ = caps;
            if (auto status = MailboxStatusOf(response)) status_ = status;
            return;
        case TImapResponseKind::Tagged:
            if (response.tag != awaitedTag_) {
                dialogue_.Fail(wsa::MessageTooLong);
                return;
            }
            Completed(response);
            return;
    }
}

void TImapCheck::AfterGreeting(bool preAuth) {
    if (security_ == TPopSecurity::Upgrade) {
        if (preAuth) {
            dialogue_.FailSecure("the server logged in before TLS");
            return;
        }
        Send(TImapStage::StartTlsAnswer, StartTlsCommand(tags_.Next()));
        return;
    }
    if (preAuth) {
        LoggedIn();
        return;
    }
    Login();
}

void TImapCheck::Login() {
    if (!capabilities_) {
        Send(TImapStage::CapabilityAnswer, CapabilityCommand(tags_.Next()));
        return;
    }
    const TSettings& s = state_.Settings;
    TImapLogin login = ImapLoginFor(
        auth_, security_, *capabilities_,
        {.user = s.POPUser, .secret = password_, .host = s.POPServer, .port = chosenPort_.toInt()},
        tags_.Next());
    if (!login.command) {
        Refused(TImapStage::LoginAnswer, login.refusal);
        return;
    }
    bearer_ = login.bearer;
    Send(TImapStage::LoginAnswer, std::move(*login.command));
}

void TImapCheck::AskStatus() {
    Send(TImapStage::StatusAnswer,
         StatusCommand(tags_.Next(), EncodeMailboxName(state_.Settings.IMAPFolder)));
}

void TImapCheck::LoggedIn() {
    if (keeper_.loggedIn) {
        handedOver_ = true;
        keeper_.loggedIn();
        return;
    }
    AskStatus();
}

void TImapCheck::Completed(const TImapResponse& completion) {
    dialogue_.StopWaiting();
    partsLeft_.clear();
    const TImapCondition condition = ConditionOf(completion);
    if (condition.status != TImapStatus::Ok) {
        Refused(stage_, completion.Text());
        return;
    }
    switch (stage_) {
        case TImapStage::CapabilityAnswer:
            if (!capabilities_) capabilities_ = TImapCapabilities();
            Login();
            return;
        case TImapStage::StartTlsAnswer:
            if (!reader_.IsEmpty()) {
                dialogue_.FailSecure("the server sent more than its reply before TLS");
                return;
            }
            // What the server said before TLS counts no more (RFC 3501 6.2.1).
            capabilities_.reset();
            stage_ = TImapStage::Handshake;
            dialogue_.StartTls(ImapStageReplyLimitMs(stage_));
            return;
        case TImapStage::LoginAnswer:
            // A login's completion may tell what the server offers now (RFC 3501 7.1).
            if (auto caps = CapabilitiesOf(completion)) capabilities_ = caps;
            LoggedIn();
            return;
        case TImapStage::StatusAnswer:
            StatusAccepted();
            return;
        case TImapStage::Greeting:
        case TImapStage::Handshake:
            return;
    }
}

void TImapCheck::ConnectionSecured(int /*socket*/) {
    if (security_ == TPopSecurity::Implicit) {
        stage_ = TImapStage::Greeting;
        AwaitReply();
        return;
    }
    Login();
}

void TImapCheck::Refused(TImapStage stage, const QByteArray& reply) {
    const QString box = ImapStageRefusal(stage, reply);
    dialogue_.StopListening();
    if (ImapRefusalShownBeforeEnd(stage)) {
        const QByteArray line = ImapRefusalLogLine(stage, reply);
        if (!line.isEmpty()) host_.AppendLogLine(line);
        host_.ShowMessage(box);
        EndMailCheck(Idle());
    } else {
        EndMailCheck(Idle());
        host_.ShowMessage(box);
    }
    if (ImapRefusalStopsInterval(stage)) host_.StopIntervalChecking();
}

void TImapCheck::PasswordCommandFailed(const QString& reason) {
    dialogue_.StopListening();
    EndMailCheck(Idle());
    host_.ShowMessage(reason);
    host_.StopIntervalChecking();
}

void TImapCheck::SecureFailed(const QByteArray& reason) {
    TellCheckEnd(SecureFailedEnd(reason), host_, ImapSecureFailure);
    EndMailCheck(Idle());
}

void TImapCheck::StatusAccepted() {
    if (!status_ || !status_->messages || !status_->uidNext) {
        // A completion without the figures asked for: no count to tell.
        dialogue_.Fail(wsa::MessageTooLong);
        return;
    }
    const QString status = TakeMailboxCounts(ImapCounts(*status_), state_, host_, dialogue_);
    // The completion of LOGOUT is not awaited.
    if (!dialogue_.ConnectionGone()) socket_.SetText(LogoutCommand(tags_.Next()).Text());
    const bool idleOffered = capabilities_ && capabilities_->Idle();
    EndMailCheck(status);
    emit Checked(idleOffered);
}

void TImapCheck::DialogueEnded(const TDialogueEnd& end) {
    TellCheckEnd(end, host_, ImapSecureFailure);
    EndMailCheck(Idle());
}

}  // namespace tesslane
