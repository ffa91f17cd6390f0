#include "mail/SmtpSecure.h"

#include <QList>

#include "mail/SaslMechanisms.h"
#include "mail/SmtpReply.h"
#include "mail/SmtpStages.h"

namespace tesslane {

namespace {

bool HasCode(const QByteArray& reply, const char* code) { return reply.startsWith(code); }

}  // namespace

// Any value but "1" and "2", an empty one included, means the plain dialogue.
TSmtpSecurity SmtpSecurityOf(const QByteArray& setting) {
    if (setting == "1") return TSmtpSecurity::Implicit;
    if (setting == "2") return TSmtpSecurity::StartTls;
    return TSmtpSecurity::Plain;
}

TSmtpAuth SmtpAuthOf(const QByteArray& setting) {
    if (setting == "1") return TSmtpAuth::Password;
    if (setting == "2") return TSmtpAuth::Bearer;
    return TSmtpAuth::None;
}

QString SmtpPortFor(TSmtpSecurity security, const QByteArray& portSetting,
                    const QString& plainPort) {
    if (!portSetting.isEmpty()) return QString::fromLatin1(portSetting);
    switch (security) {
        case TSmtpSecurity::Implicit:
            return QStringLiteral("465");
        case TSmtpSecurity::StartTls:
            return QStringLiteral("587");
        case TSmtpSecurity::Plain:
            break;
    }
    return plainPort;
}

TSmtpCapabilities ParseEhloReply(const QByteArray& reply) {
    TSmtpCapabilities offered;
    for (const QList<QByteArray>& words : EhloExtensions(reply)) {
        if (words.front() == "STARTTLS") offered.startTls = true;
        if (words.front() == "8BITMIME") offered.eightBitMime = true;
    }
    const QList<QByteArray> mechanisms = SaslMechanismsInEhlo(reply);
    offered.authPlain = mechanisms.contains("PLAIN");
    offered.authLogin = mechanisms.contains("LOGIN");
    offered.authOAuthBearer = mechanisms.contains("OAUTHBEARER");
    offered.authXOAuth2 = mechanisms.contains("XOAUTH2");
    return offered;
}

TSmtpAuthMechanism ChooseAuthMechanism(const TSmtpCapabilities& offered, TSmtpAuth auth) {
    if (auth == TSmtpAuth::Bearer)
        return offered.authXOAuth2 && !offered.authOAuthBearer ? TSmtpAuthMechanism::XOAuth2
                                                               : TSmtpAuthMechanism::OAuthBearer;
    return offered.authLogin && !offered.authPlain ? TSmtpAuthMechanism::Login
                                                   : TSmtpAuthMechanism::Plain;
}

std::optional<TBearerMechanism> BearerMechanismOf(TSmtpAuthMechanism mechanism) {
    switch (mechanism) {
        case TSmtpAuthMechanism::OAuthBearer:
            return TBearerMechanism::OAuthBearer;
        case TSmtpAuthMechanism::XOAuth2:
            return TBearerMechanism::XOAuth2;
        case TSmtpAuthMechanism::Plain:
        case TSmtpAuthMechanism::Login:
            break;
    }
    return std::nullopt;
}

QByteArray EhloCommand() { return QByteArray("EHLO ") + kHeloDomain; }

QByteArray AuthPlainCommand(const QByteArray& user, const QByteArray& password) {
    return "AUTH PLAIN " + SaslPlainResponse(user, password);
}

QByteArray AuthBearerCommand(TBearerMechanism mechanism, const QByteArray& user,
                             const QByteArray& host, int port, const QByteArray& token) {
    return "AUTH " + SaslMechanismName(mechanism) + " " +
           BearerResponse(mechanism, user, host, port, token);
}

QByteArray AuthLoginLine(const QByteArray& text) { return text.toBase64(); }

bool IsStartTlsGoAhead(const QByteArray& reply) { return HasCode(reply, "220"); }

bool HasTextAfterReply(const QByteArray& reply) {
    qsizetype start = 0;
    for (qsizetype end = reply.indexOf('\n'); end >= 0; end = reply.indexOf('\n', start)) {
        const QByteArray line = reply.mid(start, end - start);
        start = end + 1;
        const bool more = line.size() >= 4 && line[3] == '-';
        // The start is already past the line feed: "220 go\r\n" has 8 bytes and start is 8, so
        // nothing follows; one byte more gives true.
        if (!more) return start < reply.size();
    }
    return false;
}

bool IsAuthChallenge(const QByteArray& reply) { return HasCode(reply, "334"); }

bool IsAuthAccepted(const QByteArray& reply) { return HasCode(reply, "235"); }

QString ReplyLine(const QByteArray& reply) {
    QByteArray line = reply;
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromLocal8Bit(line);
}

}  // namespace tesslane
