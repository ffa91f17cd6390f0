#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "mail/PopStages.h"

namespace tesslane {

// The completion an IMAP check waits for, one per stage; the same check as the POP3 one, in IMAP
// words. Its security and port come from the POP values (TPopSecurity).
enum class TImapStage : std::uint8_t {
    Greeting = 0,
    CapabilityAnswer = 1,  // asked where neither the greeting nor the login told them
    StartTlsAnswer = 2,    // the go-ahead for TLS (RFC 3501 6.2.1)
    Handshake = 3,         // TLS being negotiated; no reply is read
    LoginAnswer = 4,       // LOGIN or AUTHENTICATE PLAIN
    StatusAnswer = 5,
};

// The port of a check: POPPort when set; else 993 for TLS from the first byte, and the sockets'
// own configured port otherwise (143 in the program, a test's port in the tests).
QString ImapPortFor(TPopSecurity security, const QByteArray& portSetting,
                    const QString& configuredPort);

// The main tray icon's tooltip and picture while the stage's reply is handled: the POP3 check's.
QString ImapStageText(TImapStage stage);
int ImapStagePicture(TImapStage stage);

// The box of a refusal at the stage, with the server's tagged reply where it shows it.
QString ImapStageRefusal(TImapStage stage, const QByteArray& reply);
// The log line of a refusal at the stage; empty where there is none.
QByteArray ImapRefusalLogLine(TImapStage stage, const QByteArray& reply);
bool ImapRefusalStopsInterval(TImapStage stage);
bool ImapRefusalShownBeforeEnd(TImapStage stage);

int ImapStageReplyLimitMs(TImapStage stage);

// What the box and the log line say when TLS fails.
QByteArray ImapSecureFailure(const QByteArray& reason);

}  // namespace tesslane
