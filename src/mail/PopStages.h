#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tesslane {

// The reply a POP3 check waits for, one per stage. The first four are the plain dialogue's, in
// its numbering; the last two come only with a secure connection.
enum class TPopStage : std::uint8_t {
    Greeting = 0,
    UserAnswer = 1,
    PassAnswer = 2,
    StatAnswer = 3,
    StlsAnswer = 4,  // the go-ahead for TLS (RFC 2595)
    Handshake = 5,   // TLS being negotiated, from the first byte or after the go-ahead; no reply
                     // is read
    // A SASL login (POPAuth "1" or "2") instead of USER and PASS.
    CapaAnswer = 6,       // the mechanisms offered, before a bearer token is given
    AuthAnswer = 7,       // the answer to AUTH with its initial response
    AuthErrorAnswer = 8,  // the failure reply after a refused token's error challenge
    AuthReadyAnswer = 9,  // the server's "+" to AUTH without its response, too long for the line
};

// How a check logs in, from the POPAuth setting: "1" AUTH PLAIN, "2" an OAuth2 bearer token
// (OAUTHBEARER, or XOAUTH2 where only that is offered); anything else USER and PASS.
enum class TPopAuth { UserPass, Plain, Bearer };
TPopAuth PopAuthOf(const QByteArray& setting);

// How the connection of a check is made, from the POPSecurity setting.
enum class TPopSecurity { Plain, Implicit, Upgrade };

// "1" TLS from the first byte, "2" STLS; anything else plain.
TPopSecurity PopSecurityOf(const QByteArray& setting);

// The port of a check: POPPort when set; else 995 for TLS from the first byte, and the sockets'
// own configured port otherwise (110 in the program, a test's port in the tests).
QString PopPortFor(TPopSecurity security, const QByteArray& portSetting,
                   const QString& configuredPort);

// The main tray icon's tooltip and picture (0 to 2) while the stage's reply is handled.
QString PopStageText(TPopStage stage);
int PopStagePicture(TPopStage stage);

// The stage a check begins with: the handshake with TLS from the first byte, else the greeting.
TPopStage PopFirstStage(TPopSecurity security);

// The stage that follows an accepted reply (or a finished handshake) at `stage`; StatAnswer is the
// last and stays.
TPopStage PopStageAfter(TPopStage stage, TPopSecurity security, TPopAuth auth = TPopAuth::UserPass);

// The command whose answer `awaited` is: STLS, USER, PASS or STAT; empty for the others.
QByteArray PopCommandFor(TPopStage awaited, const QByteArray& user, const QByteArray& password);

// The reply refuses: a minus sign first, for STLS anything but +OK, and for the AUTH that waits
// to give its response anything but the server's challenge ("+" then a blank or the line end).
bool IsPopRefusal(TPopStage stage, const QByteArray& reply);

// The box that tells of a refusal at the stage, with the reply where it shows it.
QString PopStageRefusal(TPopStage stage, const QByteArray& reply);

// The log line of a refusal at the stage; empty where there is none.
QByteArray PopRefusalLogLine(TPopStage stage, const QByteArray& reply);

// A refusal at the stage switches interval checking off (the user or the password is wrong).
bool PopRefusalStopsInterval(TPopStage stage);

// The box comes before the check ends (tooltip still at the stage) rather than after it.
bool PopRefusalShownBeforeEnd(TPopStage stage);

// How long the stage's reply, or the handshake, may take.
int PopStageReplyLimitMs(TPopStage stage);

// What the box and the log line say when TLS fails, with the TLS library's reason (or
// HandshakeOverdueReason).
QByteArray PopSecureFailure(const QByteArray& reason);

// The first line of a reply without its line end, as a message shows it.
QByteArray PopReplyLine(const QByteArray& reply);

}  // namespace tesslane
