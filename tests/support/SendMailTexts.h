#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane::test {

// The addresses the mail tests send with, and the two outcomes the send reports in its box.
inline const QByteArray kSender = "me@example.org";
inline const QByteArray kRecipient = "rcpt@example.org";
inline const QString kFailure =
    QStringLiteral("Unable to send mail. Please check your setup and net connection.");
inline const QString kSuccess = QStringLiteral("E-Mail message sent succesfully !");

}  // namespace tesslane::test
