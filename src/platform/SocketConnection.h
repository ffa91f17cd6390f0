#pragma once

#include <QDeadlineTimer>
#include <cstdint>

#include "platform/SocketAddress.h"
#include "platform/SocketFd.h"
#include "platform/SocketOutput.h"
#include "platform/SocketTls.h"

namespace tesslane {

// One accepted or connected socket and what TSockets knows about it.
struct TSocketConnection {
    enum class Phase {
        Open,        // events flow
        PeerClosed,  // OnSessionClosed raised; remaining input can still be read, nothing raised
        Failed,      // an error was raised; nothing works any more, nothing is raised
        Flushing,    // Disconnect called while output was pending; hidden from the program
        Draining,    // write side shut down; input is discarded until the peer closes
    };

    TSocketConnection(TSocketFd socket, quint64 serialNumber, const TSocketAddress& peerAddress,
                      TOutputLedger* ledger)
        : fd(std::move(socket)), serial(serialNumber), peer(peerAddress), output(ledger) {}

    // The program may still name it (Current, SSend, GetText, Disconnect).
    bool Visible() const {
        return phase == Phase::Open || phase == Phase::PeerClosed || phase == Phase::Failed;
    }

    TSocketFd fd;
    quint64 serial;
    TSocketAddress peer;
    std::uint32_t watched = 0;  // what TSockets' poller watches it for (TSocketPoller::kRead...)
    bool accepted = false;      // from the listener, not made by SConnect
    bool awaitingEnd = false;   // watched by the poller of connections that wait for their end
    bool corked = false;        // bytes written with MSG_MORE wait in the kernel for the close
    bool heard = false;         // a byte from the peer has been read or dropped
    TSocketOutput output;
    Phase phase = Phase::Open;
    bool announced = false;     // OnDataAvailable raised and GetText not called since
    bool readWatchDue = false;  // read in its own handler: watched again once that returns
    QDeadlineTimer deadline;  // while closing: give up on a peer that stops reading or never closes
    QString host;             // as given to SConnect; the name its certificate must carry
    std::unique_ptr<TSocketTls> tls;  // once TLS is asked for; freed first, with fd still open
    QDeadlineTimer closingLimit;      // while closing: the end however slowly the peer reads
    quint64 closingOrder = 0;         // while closing: when it began, against the others
    quint64 waitingOrder = 0;         // when its output last began to wait, against the others
    // While closing: the kernel's send queue at the last look, -1 before the first one after the
    // last write. Its shrinking is the peer's progress.
    int sendQueue = -1;
};

}  // namespace tesslane
