#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// How a client tells of a failed dialogue: the names it gives its server and its task, and
// whether an error is told with no dialogue running.
struct TClientVoice {
    const char* server = "";  // "POP": "POP Socket error: ...", "POP server closed ..."
    const char* task = "";    // "check": "... during the check.", "...; check ended."
    // A socket error is told even when no dialogue runs (the mail check's rule); otherwise only
    // while one listens.
    bool errorsToldWhenIdle = false;
};

// What ended a dialogue from the connection's side, and what is said of it.
struct TDialogueEnd {
    enum class TKind {
        Reset,         // the server reset the connection (10054): nothing is said
        SecureFailed,  // TLS failed, or its handshake ran out of its limit: each client tells
                       // `reason` in words of its own
        SocketError,   // any other socket error: a box, then a log line
        Closed,        // the server closed the connection: a log line
        ReplyOverdue,  // a reply did not come within its limit: a log line
    };

    TKind kind = TKind::SocketError;
    int socket = -1;
    int error = 0;
    QByteArray reason = {};   // SecureFailed: why; SocketError: the socket layer's text
    QString box = {};         // shown first, where there is one
    QByteArray logLine = {};  // logged after the box, where there is one
};

// The one triage of a socket error: a reset, a TLS failure, or another error, told as
// "POP Socket error: " + text in a box and as
// POP Error: "text": 10061 :" on socket: 208
// in the log.
TDialogueEnd SocketErrorEnd(const TClientVoice& voice, int socket, int error,
                            const QByteArray& text);
TDialogueEnd SecureFailedEnd(const QByteArray& reason);
// "POP server closed the connection during the check."
TDialogueEnd ClosedEnd(const TClientVoice& voice, int socket);
// "POP server gave no answer within 60 seconds; check ended."
TDialogueEnd ReplyOverdueEnd(const TClientVoice& voice, int limitMs);

}  // namespace tesslane
