#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tesslane {

// What the finger client sends: the user field exactly as typed and CR LF. An empty field gives
// CR LF alone, the request for the user list; "user@otherhost" is passed on unchanged.
QByteArray FingerQuery(const QByteArray& user);

// The name of the printed result, after the query that brought it, as a finger command names
// it: "Finger jdoe@host", "Finger @host" for the user list. Before any query, the window's.
QString PrintedDocumentName(const QString& user, const QString& host);

// A host field of fewer than five characters is taken for a slip, not a host, and not tried.
bool IsRealHostName(const QString& host);

// The line that reports a socket error in the result area and in the log.
QByteArray ClientErrorLine(const QByteArray& message);

// The status after a piece of the answer, e.g. "Received: 1234 bytes.".
QString ReceivedStatus(std::int32_t total);

// The running total of the answer's bytes; an endless answer stops the count at its largest
// value instead of wrapping it into a negative number.
std::int32_t AddReceived(std::int32_t total, qsizetype pieceLength);

}  // namespace tesslane
