#include "mail/SmtpSecure.h"

#include <QList>

#include "mail/SmtpStages.h"

namespace tesslane {

namespace {

bool HasCode(const QByteArray& reply, const char* code) { return reply.startsWith(code); }

}  // namespace

TSmtpSecurity SmtpSecurityOf(const QByteArray& setting) {
    if (setting == "1") return TSmtpSecurity::Implicit;
    if (setting == "2") return TSmtpSecurity::StartTls;
    return TSmtpSecurity::Plain;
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
    const QList<QByteArray> lines = reply.split('\n');
    // The first line names the server; the extensions follow.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.size() < 4 || !line.startsWith("250")) continue;
        QByteArray keywords = line.mid(4).trimmed().toUpper();
        if (keywords.startsWith("AUTH=")) keywords[4] = ' ';
        const QList<QByteArray> words = keywords.simplified().split(' ');
        if (words.isEmpty()) continue;
        if (words.front() == "STARTTLS") offered.startTls = true;
        if (words.front() == "8BITMIME") offered.eightBitMime = true;
        if (words.front() != "AUTH") continue;
        for (qsizetype w = 1; w < words.size(); ++w) {
            if (words[w] == "PLAIN") offered.authPlain = true;
            if (words[w] == "LOGIN") offered.authLogin = true;
        }
    }
    return offered;
}

TSmtpAuthMechanism ChooseAuthMechanism(const TSmtpCapabilities& offered) {
    return offered.authLogin && !offered.authPlain ? TSmtpAuthMechanism::Login
                                                   : TSmtpAuthMechanism::Plain;
}

QByteArray EhloCommand() { return QByteArray("EHLO ") + kHeloDomain; }

QByteArray AuthPlainCommand(const QByteArray& user, const QByteArray& password) {
    return "AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + password).toBase64();
}

QByteArray AuthLoginLine(const QByteArray& text) { return text.toBase64(); }

bool IsStartTlsGoAhead(const QByteArray& reply) { return HasCode(reply, "220"); }

bool HasTextAfterReply(const QByteArray& reply) {
    qsizetype start = 0;
    for (qsizetype end = reply.indexOf('\n'); end >= 0; end = reply.indexOf('\n', start)) {
        const QByteArray line = reply.mid(start, end - start);
        start = end + 1;
        const bool more = line.size() >= 4 && line[3] == '-';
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
