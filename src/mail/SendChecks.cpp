/*
 * Decides before a send whether its input is usable and words the refusal for the user. Both
 * checks return the first problem found, or an empty string when there is none.
 */
#include "mail/SendChecks.h"

namespace tesslane {

namespace {

bool HasLineBreak(const QByteArray& text) { return text.contains('\r') || text.contains('\n'); }

}  // namespace

QString SendRefusal(const QString& recipient, const QByteArray& smtpServer) {
    if (recipient.isEmpty()) return QStringLiteral("\"To\" field can not be empty.");
    if (recipient.size() < 5) return QStringLiteral("Invalid entry in \"To\" field.");
    if (smtpServer.isEmpty())
        return QStringLiteral("You must first specify a SMTP server to use in setup");
    return {};
}

QString LineBreakRefusal(const QByteArray& recipient, const QByteArray& subject,
                         const QByteArray& sender) {
    // CR and LF are each refused alone, since either may be taken as a line end.
    if (HasLineBreak(recipient))
        return QStringLiteral("The \"To\" field can not contain a line break.");
    if (HasLineBreak(subject))
        return QStringLiteral("The \"Subject\" field can not contain a line break.");
    if (HasLineBreak(sender))
        return QStringLiteral("Your E-Mail address in setup can not contain a line break.");
    return {};
}

}  // namespace tesslane
