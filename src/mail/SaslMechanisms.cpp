#include "mail/SaslMechanisms.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "mail/SmtpReply.h"

namespace tesslane {

namespace {

// Ends each key/value pair, and the whole message after the last (RFC 7628 3.1).
constexpr char kSeparator = '\x01';

QByteArray BearerAuth(const QByteArray& token) { return "auth=Bearer " + token + kSeparator; }

// A saslname of the GS2 header (RFC 5801 4): "=" first, so the escapes stay as written.
QByteArray GS2Escaped(QByteArray name) { return name.replace("=", "=3D").replace(",", "=2C"); }

QList<QByteArray> Upper(const QList<QByteArray>& words) {
    QList<QByteArray> upper;
    upper.reserve(words.size());
    for (const QByteArray& word : words) upper.append(word.toUpper());
    return upper;
}

}  // namespace

QByteArray SaslPlainResponse(const QByteArray& user, const QByteArray& password) {
    return (QByteArray(1, '\0') + user + '\0' + password).toBase64();
}

QByteArray SaslMechanismName(TBearerMechanism mechanism) {
    return mechanism == TBearerMechanism::OAuthBearer ? QByteArray("OAUTHBEARER")
                                                      : QByteArray("XOAUTH2");
}

QByteArray OAuthBearerResponse(const QByteArray& user, const QByteArray& host, int port,
                               const QByteArray& token) {
    // gs2-cb-flag "n": no channel binding; the authorisation identity only when there is one.
    QByteArray message = "n,";
    if (!user.isEmpty()) message += "a=" + GS2Escaped(user);
    message += ',';
    message += kSeparator;
    message += "host=" + host + kSeparator;
    message += "port=" + QByteArray::number(port) + kSeparator;
    message += BearerAuth(token);
    message += kSeparator;
    return message.toBase64();
}

QByteArray XOAuth2Response(const QByteArray& user, const QByteArray& token) {
    return ("user=" + user + kSeparator + BearerAuth(token) + kSeparator).toBase64();
}

QByteArray BearerResponse(TBearerMechanism mechanism, const QByteArray& user,
                          const QByteArray& host, int port, const QByteArray& token) {
    return mechanism == TBearerMechanism::OAuthBearer ? OAuthBearerResponse(user, host, port, token)
                                                      : XOAuth2Response(user, token);
}

bool IsBearerErrorChallenge(const QByteArray& challenge) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        challenge.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return false;
    const QJsonDocument message = QJsonDocument::fromJson(decoded.decoded);
    return message.isObject() && message.object().contains(QLatin1String("status"));
}

QByteArray BearerErrorAnswer(TBearerMechanism mechanism) {
    return mechanism == TBearerMechanism::OAuthBearer ? QByteArray(kOAuthBearerErrorAnswer)
                                                      : QByteArray();
}

std::optional<TAuthSteps> TwoStepAuth(const QByteArray& command, qsizetype lineLimit) {
    if (command.size() + 2 <= lineLimit) return std::nullopt;
    // "AUTH", the mechanism, the response: the response begins after the second blank.
    const qsizetype first = command.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : command.indexOf(' ', first + 1);
    if (second < 0) return std::nullopt;
    return TAuthSteps{.command = command.left(second), .response = command.mid(second + 1)};
}

QList<QByteArray> SaslMechanismsInCapa(const QByteArray& capaReply) {
    const QList<QByteArray> lines = capaReply.split('\n');
    // The first line is the status; the capabilities follow, up to the line of a single dot.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].simplified();
        if (line == ".") break;
        const QList<QByteArray> words = line.split(' ');
        if (words.front().toUpper() == "SASL") return Upper(words.mid(1));
    }
    return {};
}

QList<QByteArray> SaslMechanismsInEhlo(const QByteArray& ehloReply) {
    QList<QByteArray> mechanisms;
    for (const QList<QByteArray>& words : EhloExtensions(ehloReply)) {
        if (words.front() == "AUTH") mechanisms += words.mid(1);
    }
    return mechanisms;
}

QList<QByteArray> SaslMechanismsInImapCapabilities(const QByteArray& capabilities) {
    // In a response code the list ends at its closing bracket; the text after it is for people.
    QByteArray list = capabilities;
    if (const qsizetype open = list.indexOf('['); open >= 0) {
        list = list.mid(open + 1);
        if (const qsizetype close = list.indexOf(']'); close >= 0) list.truncate(close);
    }
    QList<QByteArray> mechanisms;
    for (const QByteArray& word : list.simplified().split(' ')) {
        const QByteArray upper = word.toUpper();
        if (upper.startsWith("AUTH=") && upper.size() > 5) mechanisms.append(upper.mid(5));
    }
    return mechanisms;
}

std::optional<TBearerMechanism> ChooseBearerMechanism(const QList<QByteArray>& offered) {
    if (offered.contains("OAUTHBEARER")) return TBearerMechanism::OAuthBearer;
    if (offered.contains("XOAUTH2")) return TBearerMechanism::XOAuth2;
    return std::nullopt;
}

}  // namespace tesslane
