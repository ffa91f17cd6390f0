#include "mail/ImapLogin.h"

namespace tesslane {

namespace {

constexpr char kLoginDisabled[] = "LOGINDISABLED\r\n";

TImapLogin Refused() { return {.command = std::nullopt, .refusal = kLoginDisabled, .bearer = {}}; }

TImapLogin Plain(const TImapCapabilities& capabilities, const TImapLoginWords& words,
                 const QByteArray& tag) {
    return {
        .command = AuthenticatePlainCommand(tag, words.user, words.secret, capabilities.SaslIr()),
        .refusal = {},
        .bearer = {}};
}

}  // namespace

TImapLogin ImapLoginFor(TPopAuth auth, TPopSecurity security, const TImapCapabilities& capabilities,
                        const TImapLoginWords& words, const QByteArray& tag) {
    // The password never goes in clear to a server that disables LOGIN there.
    const bool clearDisabled = capabilities.LoginDisabled() && security == TPopSecurity::Plain;
    switch (auth) {
        case TPopAuth::UserPass:
            if (!capabilities.LoginDisabled())
                return {.command = LoginCommand(tag, words.user, words.secret),
                        .refusal = {},
                        .bearer = {}};
            // PLAIN is the one mechanism this login speaks in place of LOGIN.
            if (clearDisabled || !capabilities.AuthPlain()) return Refused();
            return Plain(capabilities, words, tag);
        case TPopAuth::Plain:
            if (clearDisabled) return Refused();
            return Plain(capabilities, words, tag);
        case TPopAuth::Bearer:
            break;
    }
    QList<QByteArray> offered;
    for (const QByteArray& name : capabilities.Names())
        if (name.startsWith("AUTH=")) offered.append(name.mid(5));
    // Without either offered, the standard one: the server's completion tells why not.
    const TBearerMechanism bearer =
        ChooseBearerMechanism(offered).value_or(TBearerMechanism::OAuthBearer);
    return {.command = AuthenticateCommand(
                tag, SaslMechanismName(bearer),
                BearerResponse(bearer, words.user, words.host, words.port, words.secret),
                capabilities.SaslIr()),
            .refusal = {},
            .bearer = bearer};
}

std::optional<QByteArray> ImapLoginChallengeAnswer(std::optional<TBearerMechanism> bearer,
                                                   const TImapResponse& continuation) {
    if (!bearer || continuation.kind != TImapResponseKind::Continuation ||
        continuation.lines.isEmpty())
        return std::nullopt;
    if (!IsBearerErrorChallenge(continuation.lines.first().mid(1))) return std::nullopt;
    return BearerErrorAnswer(*bearer) + "\r\n";
}

}  // namespace tesslane
