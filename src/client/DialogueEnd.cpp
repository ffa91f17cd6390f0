#include "client/DialogueEnd.h"

#include "platform/SocketErrors.h"

namespace tesslane {

TDialogueEnd SocketErrorEnd(const TClientVoice& voice, int socket, int error,
                            const QByteArray& text) {
    if (error == wsa::ConnectionReset)
        return {
            .kind = TDialogueEnd::TKind::Reset, .socket = socket, .error = error, .reason = text};
    if (error == wsa::TlsFailed) {
        TDialogueEnd end = SecureFailedEnd(text);
        end.socket = socket;
        end.error = error;
        return end;
    }
    const QByteArray server(voice.server);
    return {.kind = TDialogueEnd::TKind::SocketError,
            .socket = socket,
            .error = error,
            .reason = text,
            .box = QString::fromLatin1(server + " Socket error: ") + QString::fromLocal8Bit(text),
            .logLine = server + " Error: \"" + text + "\": " + QByteArray::number(error) +
                       " :\" on socket: " + QByteArray::number(socket)};
}

TDialogueEnd SecureFailedEnd(const QByteArray& reason) {
    return {.kind = TDialogueEnd::TKind::SecureFailed, .reason = reason};
}

TDialogueEnd ClosedEnd(const TClientVoice& voice, int socket) {
    return {.kind = TDialogueEnd::TKind::Closed,
            .socket = socket,
            .logLine = QByteArray(voice.server) + " server closed the connection during the " +
                       voice.task + "."};
}

TDialogueEnd ReplyOverdueEnd(const TClientVoice& voice, int limitMs) {
    return {.kind = TDialogueEnd::TKind::ReplyOverdue,
            .logLine = QByteArray(voice.server) + " server gave no answer within " +
                       QByteArray::number(limitMs / 1000) + " seconds; " + voice.task + " ended."};
}

}  // namespace tesslane
