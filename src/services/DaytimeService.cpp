#include "services/DaytimeService.h"

#include <QLocale>

#include "platform/Sockets.h"
#include "services/LogBuffer.h"
#include "services/QuietListen.h"
#include "settings/ServiceHost.h"

namespace tesslane {

TDaytimeService::TDaytimeService(IServiceHost& host, TSockets& sockets, QObject* parent)
    : QObject(parent), host_(host), sockets_(sockets) {
    // A daytime client only listens: one that has said nothing is not waited for once its text
    // has gone, which spares a wait, a wake-up and a shut-down per connection.
    sockets_.SetCloseSilentAtOnce(true);
    connect(&sockets_, &TSockets::OnSessionAvailable, this,
            &TDaytimeService::Sockets1SessionAvailable);
    connect(&sockets_, &TSockets::OnDataNeeded, this, &TDaytimeService::Sockets1DataNeeded);
    connect(&sockets_, &TSockets::OnErrorOccurred, this, &TDaytimeService::Sockets1ErrorOccurred);
    connect(&sockets_, &TSockets::OnSessionClosed, this, &TDaytimeService::Sockets1SessionClosed);
}

int TDaytimeService::QuietOpen() { return ListenQuietly(sockets_); }

void TDaytimeService::OpenDaytimeListener() { sockets_.Listen(); }

void TDaytimeService::CloseDaytimeListener() { sockets_.CancelListen(); }

void TDaytimeService::Sockets1SessionAvailable(int /*socket*/) {
    const int n = sockets_.Accept();
    if (n < 0) return;  // reported through the error event
    host_.AppendLogLine(TLogLine() << "Daytime req, socket(" << n << ")"
                                   << " Peer IP=" << sockets_.PeerAddr(n)
                                   << " Peer Port=" << sockets_.PeerPort(n));
}

void TDaytimeService::Sockets1DataNeeded(int socket) {
    sockets_.SetCurrent(socket);
    host_.AppendLogLine(TLogLine() << "DayTime req:" << socket);
    sockets_.SetText(text_.Text(host_.Now(), QLocale()));
    sockets_.Disconnect();
    host_.AppendLogLine(QByteArrayLiteral("DayTime Closed."));
}

void TDaytimeService::Sockets1ErrorOccurred(int /*socket*/, int error, const QByteArray& msg) {
    host_.AppendLogLine(TLogLine() << "Daytime error: " << msg << " :" << error);
}

void TDaytimeService::Sockets1SessionClosed(int socket) {
    host_.AppendLogLine(TLogLine() << "Socket: " << socket << " closed.");
    // The client left before its text was sent; nothing more will come for it.
    sockets_.SetCurrent(socket);
    sockets_.Disconnect();
}

}  // namespace tesslane
