#include "mail/ImapIdle.h"

#include <algorithm>

#include "client/ClientDialogue.h"
#include "mail/CheckOutcome.h"
#include "mail/ImapCommand.h"
#include "mail/ImapMailbox.h"
#include "settings/Settings.h"

namespace tesslane {

namespace {

// One line for the log: line ends become blanks, and the text ends without a full stop (the log
// line goes on after it).
QByteArray LogReason(QByteArray text) {
    text.replace("\r\n", " ");
    text.replace('\n', ' ');
    text = text.trimmed();
    while (text.endsWith('.')) text.chop(1);
    return text;
}

}  // namespace

TImapIdle::TImapIdle(TProgramState& state, IMailCheckHost& host, TSockets& idleSocket,
                     TReplyLimits limits, QObject* parent)
    : QObject(parent),
      state_(state),
      host_(host),
      loginHost_(host),
      login_(loginState_, loginHost_, idleSocket, limits) {
    login_.SetKeeper({.loggedIn = [this] { LoggedIn(); },
                      .response = [this](const TImapResponse& r) { Handle(r); },
                      .ended = [this] { Ended(); }});
    renew_.setSingleShot(true);
    connect(&renew_, &QTimer::timeout, this, [this] {
        if (stage_ == TIdleStage::Idling) SendDone();
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &TImapIdle::Retry);
}

TImapIdle::~TImapIdle() {
    retry_.stop();
    if (!Up()) return;
    // Said, not logged: the program is going.
    closing_ = true;
    if (login_.HandedOver() && !login_.Dialogue().ConnectionGone()) {
        if (stage_ == TIdleStage::IdleAnswer || stage_ == TIdleStage::Idling)
            login_.SendLine(kImapDoneLine);
        login_.SendLine(LogoutCommand(login_.NextTag()).Text());
    }
    login_.Dialogue().StopListening();
    login_.EndMailCheck(QString());
}

bool TImapIdle::Wanted(const TProgramState& state) {
    const TSettings& s = state.Settings;
    return s.MailProtocol == "1" && s.IMAPIdle == "1" && !s.POPDissabled && state.MailNotifyEnabled;
}

void TImapIdle::SetTimes(TTimes times) {
    times_ = times;
    retryMs_ = times_.firstRetryMs;
}

bool TImapIdle::MadeWithOtherSettings(const TSettings& now) const {
    const TSettings& made = loginState_.Settings;
    return made.MailProtocol != now.MailProtocol || made.IMAPIdle != now.IMAPIdle ||
           made.IMAPFolder != now.IMAPFolder || made.POPServer != now.POPServer ||
           made.POPUser != now.POPUser || made.POPPasswd != now.POPPasswd ||
           made.POPPasswdCommand != now.POPPasswdCommand || made.POPAuth != now.POPAuth ||
           made.POPSecurity != now.POPSecurity || made.POPPort != now.POPPort ||
           made.TLSCAFile != now.TLSCAFile || made.POPDissabled != now.POPDissabled;
}

void TImapIdle::Start() {
    if (Active()) return;
    loginState_.Settings = state_.Settings;
    loginHost_.Clear();
    failure_.clear();
    closing_ = false;
    idling_ = false;
    refresh_ = false;
    status_.reset();
    exists_ = 0;
    stage_ = TIdleStage::LoggingIn;
    login_.StartMailCheck(false);
}

void TImapIdle::Close(const QByteArray& why) {
    retry_.stop();
    retryMs_ = times_.firstRetryMs;
    if (!Up()) return;
    closing_ = true;
    renew_.stop();
    if (login_.HandedOver() && !login_.Dialogue().ConnectionGone()) {
        // DONE only where IDLE was asked: the server reads it after its "+".
        if (stage_ == TIdleStage::IdleAnswer || stage_ == TIdleStage::Idling)
            login_.SendLine(kImapDoneLine);
        login_.SendLine(LogoutCommand(login_.NextTag()).Text());
    }
    const bool told = idling_;
    login_.Dialogue().StopListening();
    login_.EndMailCheck(QString());
    if (told) host_.AppendLogLine("IMAP IDLE ended: " + why + ".");
}

void TImapIdle::Send(TIdleStage stage, const TImapCommand& command) {
    stage_ = stage;
    awaitedTag_ = command.tag;
    login_.SendCommand(command);
    login_.Dialogue().AwaitReply(IdleStageReplyLimitMs(stage_));
}

void TImapIdle::LoggedIn() {
    Send(TIdleStage::ExamineAnswer,
         ExamineCommand(login_.NextTag(), EncodeMailboxName(loginState_.Settings.IMAPFolder)));
}

void TImapIdle::AskStatus() {
    refresh_ = false;
    status_.reset();
    Send(TIdleStage::StatusAnswer,
         StatusCommand(login_.NextTag(), EncodeMailboxName(loginState_.Settings.IMAPFolder)));
}

void TImapIdle::SendIdle() { Send(TIdleStage::IdleAnswer, IdleCommand(login_.NextTag())); }

void TImapIdle::SendDone() {
    renew_.stop();
    stage_ = TIdleStage::DoneAnswer;
    login_.SendLine(kImapDoneLine);
    login_.Dialogue().AwaitReply(IdleStageReplyLimitMs(stage_));
}

void TImapIdle::Handle(const TImapResponse& response) {
    switch (response.kind) {
        case TImapResponseKind::Untagged:
            if (const auto count = ExistsOf(response)) {
                Exists(*count);
            } else if (ExpungeOf(response)) {
                Expunged();
            } else if (auto status = MailboxStatusOf(response)) {
                status_ = status;
            }
            return;
        case TImapResponseKind::Continuation:
            if (stage_ != TIdleStage::IdleAnswer) {
                Fail("the server asked for more where nothing was to follow");
                return;
            }
            login_.Dialogue().StopWaiting();
            stage_ = TIdleStage::Idling;
            if (!idling_) {
                idling_ = true;
                retryMs_ = times_.firstRetryMs;
                host_.AppendLogLine("IMAP IDLE started for " + loginState_.Settings.IMAPFolder +
                                    " on " + loginState_.Settings.POPServer + ".");
            }
            // The folder grew between STATUS and IDLE.
            if (refresh_) {
                SendDone();
                return;
            }
            renew_.start(times_.renewMs);
            return;
        case TImapResponseKind::Tagged:
            if (response.tag != awaitedTag_) {
                Fail("the server answered a command not sent");
                return;
            }
            Completed(response);
            return;
    }
}

void TImapIdle::Completed(const TImapResponse& completion) {
    login_.Dialogue().StopWaiting();
    if (ConditionOf(completion).status != TImapStatus::Ok) {
        Fail(IdleStageRefusal(stage_, completion.lines.value(0)));
        return;
    }
    switch (stage_) {
        case TIdleStage::ExamineAnswer:
            AskStatus();
            return;
        case TIdleStage::StatusAnswer:
            StatusAccepted();
            return;
        case TIdleStage::IdleAnswer:
            // Done before it began: the server will not wait.
            Fail(IdleStageRefusal(stage_, completion.lines.value(0)));
            return;
        case TIdleStage::Idling:
            // The server ended the IDLE itself; it is asked again.
            renew_.stop();
            [[fallthrough]];
        case TIdleStage::DoneAnswer:
            if (refresh_) {
                AskStatus();
            } else {
                SendIdle();
            }
            return;
        case TIdleStage::Down:
        case TIdleStage::LoggingIn:
            return;
    }
}

void TImapIdle::StatusAccepted() {
    if (!status_ || !status_->messages || !status_->uidNext) {
        Fail("STATUS without MESSAGES and UIDNEXT");
        return;
    }
    const TStatCounts counts = ImapCounts(*status_);
    // The figures the last check kept tell nothing new, not even that there is no new mail.
    if (counts != TStatCounts{state_.LastMessageCount, state_.LastMailboxSize}) {
        TClientDialogue& dialogue = login_.Dialogue();
        const QString status = TakeMailboxCounts(counts, state_, host_, dialogue);
        // Closed while the new-mail box was open.
        if (stage_ == TIdleStage::Down) return;
        // A check running meanwhile tells its own figures.
        if (!state_.MailCheckInProgress) host_.SetCheckStatus(status, IMailCheckHost::kIdlePicture);
        if (dialogue.ConnectionGone()) {
            Fail("IMAP server closed the connection");
            return;
        }
    }
    if (refresh_) {
        AskStatus();
    } else {
        SendIdle();
    }
}

void TImapIdle::Exists(std::uint32_t count) {
    const bool grew = count > exists_;
    exists_ = count;
    // EXAMINE's count is where the watch begins; STATUS follows it.
    if (stage_ == TIdleStage::ExamineAnswer || !grew) return;
    refresh_ = true;
    if (stage_ == TIdleStage::Idling) SendDone();
}

void TImapIdle::Expunged() {
    if (exists_ > 0) --exists_;
    // A message gone is no news, but the next check must not take its count for some.
    if (state_.LastMessageCount > 0) --state_.LastMessageCount;
}

void TImapIdle::Fail(const QByteArray& reason) {
    failure_ = reason;
    login_.Dialogue().StopListening();
    login_.EndMailCheck(QString());
}

void TImapIdle::Ended() {
    renew_.stop();
    const bool closing = closing_;
    stage_ = TIdleStage::Down;
    closing_ = false;
    if (closing) return;
    QByteArray reason = LogReason(failure_.isEmpty() ? loginHost_.Reason() : failure_);
    if (reason.isEmpty()) reason = "the connection was reset";
    host_.AppendLogLine("IMAP IDLE failed: " + reason + "; next try in " + IdleDelayText(retryMs_) +
                        ".");
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, times_.lastRetryMs);
}

void TImapIdle::Retry() {
    if (!Wanted(state_)) return;
    Start();
}

}  // namespace tesslane
