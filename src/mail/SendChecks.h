#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// Why Send in the send-mail window starts nothing, or empty when the send may start. The
// recipient is taken exactly as typed; any five characters or more pass.
QString SendRefusal(const QString& recipient, const QByteArray& smtpServer);

// Why the recipient, subject and sender address cannot go into command and header lines, or
// empty. A pasted line break would end the line early and let the rest pass as a command or a
// header of its own.
QString LineBreakRefusal(const QByteArray& recipient, const QByteArray& subject,
                         const QByteArray& sender);

}  // namespace tesslane
