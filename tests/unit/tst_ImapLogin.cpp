// The IMAP login by POPAuth: the command chosen from the capabilities and the connection's
// security, its parts on the wire, and the answer to a refused token's error challenge.

#include <QtTest>

#include "mail/ImapLogin.h"
#include "mail/SaslMechanisms.h"

using namespace tesslane;

using Parts = QList<QByteArray>;
Q_DECLARE_METATYPE(TPopAuth)
Q_DECLARE_METATYPE(TPopSecurity)
Q_DECLARE_METATYPE(std::optional<TBearerMechanism>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

const TImapLoginWords kWords{
    .user = "jd@example.org", .secret = "tok 1", .host = "imap.example.org", .port = 993};
const QByteArray kPlain = SaslPlainResponse("jd@example.org", "tok 1");
QByteArray Bearer(TBearerMechanism m) {
    return BearerResponse(m, "jd@example.org", "imap.example.org", 993, "tok 1");
}

}  // namespace

class TestImapLogin : public QObject {
    Q_OBJECT
  private slots:
    void commands_data();
    void commands();
    void challenges_data();
    void challenges();
};

// `parts`: what goes at once, then what waits for the server's "+"; none: refused here with
// `refusal`.
void TestImapLogin::commands_data() {
    QTest::addColumn<TPopAuth>("auth");
    QTest::addColumn<TPopSecurity>("security");
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<std::optional<TBearerMechanism>>("bearer");
    using A = TPopAuth;
    using S = TPopSecurity;
    const std::optional<TBearerMechanism> none;
    const auto oauth = std::optional(TBearerMechanism::OAuthBearer);
    const auto xoauth = std::optional(TBearerMechanism::XOAuth2);
    const QByteArray disabled = "LOGINDISABLED\r\n";
    // "0": as the check always logged in.
    QTest::newRow("0: LOGIN") << A::UserPass << S::Plain << QByteArray("IMAP4rev1 AUTH=PLAIN")
                              << Parts{"A2 LOGIN \"jd@example.org\" \"tok 1\"\r\n"} << QByteArray()
                              << none;
    QTest::newRow("0: LOGIN disabled, PLAIN over TLS")
        << A::UserPass << S::Implicit << QByteArray("IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR")
        << Parts{"A2 AUTHENTICATE PLAIN " + kPlain + "\r\n"} << QByteArray() << none;
    QTest::newRow("0: LOGIN disabled in clear")
        << A::UserPass << S::Plain << QByteArray("IMAP4rev1 LOGINDISABLED AUTH=PLAIN") << Parts{}
        << disabled << none;
    QTest::newRow("0: LOGIN disabled, no PLAIN")
        << A::UserPass << S::Upgrade << QByteArray("IMAP4rev1 LOGINDISABLED") << Parts{} << disabled
        << none;
    // "1": PLAIN whatever is offered; the server's completion tells why not.
    QTest::newRow("1: PLAIN, SASL-IR")
        << A::Plain << S::Plain << QByteArray("IMAP4rev1 SASL-IR AUTH=PLAIN")
        << Parts{"A2 AUTHENTICATE PLAIN " + kPlain + "\r\n"} << QByteArray() << none;
    QTest::newRow("1: PLAIN after the continuation")
        << A::Plain << S::Upgrade << QByteArray("IMAP4rev1 AUTH=PLAIN")
        << Parts{"A2 AUTHENTICATE PLAIN\r\n", kPlain + "\r\n"} << QByteArray() << none;
    QTest::newRow("1: PLAIN not offered")
        << A::Plain << S::Implicit << QByteArray("IMAP4rev1")
        << Parts{"A2 AUTHENTICATE PLAIN\r\n", kPlain + "\r\n"} << QByteArray() << none;
    QTest::newRow("1: LOGIN disabled in clear")
        << A::Plain << S::Plain << QByteArray("IMAP4rev1 LOGINDISABLED AUTH=PLAIN") << Parts{}
        << disabled << none;
    // "2": a bearer token.
    QTest::newRow("2: OAUTHBEARER preferred, SASL-IR")
        << A::Bearer << S::Implicit
        << QByteArray("IMAP4rev1 SASL-IR AUTH=XOAUTH2 AUTH=OAUTHBEARER AUTH=PLAIN")
        << Parts{"A2 AUTHENTICATE OAUTHBEARER " + Bearer(TBearerMechanism::OAuthBearer) + "\r\n"}
        << QByteArray() << oauth;
    QTest::newRow("2: only XOAUTH2, case aside, after the continuation")
        << A::Bearer << S::Upgrade << QByteArray("IMAP4rev1 auth=xoauth2 LOGINDISABLED")
        << Parts{"A2 AUTHENTICATE XOAUTH2\r\n", Bearer(TBearerMechanism::XOAuth2) + "\r\n"}
        << QByteArray() << xoauth;
    QTest::newRow("2: neither offered: OAUTHBEARER")
        << A::Bearer << S::Implicit << QByteArray("IMAP4rev1 AUTH=PLAIN")
        << Parts{"A2 AUTHENTICATE OAUTHBEARER\r\n", Bearer(TBearerMechanism::OAuthBearer) + "\r\n"}
        << QByteArray() << oauth;
}

void TestImapLogin::commands() {
    QFETCH(TPopAuth, auth);
    QFETCH(TPopSecurity, security);
    QFETCH(QByteArray, capabilities);
    QFETCH(Parts, parts);
    QFETCH(QByteArray, refusal);
    QFETCH(std::optional<TBearerMechanism>, bearer);
    const TImapLogin login =
        ImapLoginFor(auth, security, TImapCapabilities(capabilities), kWords, "A2");
    QCOMPARE(login.command.has_value(), !parts.isEmpty());
    if (login.command) {
        QCOMPARE(login.command->tag, QByteArray("A2"));
        QCOMPARE(login.command->parts, parts);
    }
    QCOMPARE(login.refusal, refusal);
    QCOMPARE(login.bearer, bearer);
}

void TestImapLogin::challenges_data() {
    QTest::addColumn<std::optional<TBearerMechanism>>("bearer");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<QByteArray>>("answer");
    // {"status":"401","schemes":"bearer","scope":"mail"}, RFC 7628 3.2.2's kind.
    const QByteArray json = "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0=";
    const auto oauth = std::optional(TBearerMechanism::OAuthBearer);
    const auto xoauth = std::optional(TBearerMechanism::XOAuth2);
    QTest::newRow("OAUTHBEARER: ^A")
        << oauth << "+ " + json << std::optional<QByteArray>("AQ==\r\n");
    QTest::newRow("XOAUTH2: an empty line")
        << xoauth << "+ " + json << std::optional<QByteArray>("\r\n");
    QTest::newRow("no JSON: none")
        << oauth << QByteArray("+ aGVsbG8=") << std::optional<QByteArray>();
    QTest::newRow("an empty request: none")
        << oauth << QByteArray("+") << std::optional<QByteArray>();
    QTest::newRow("PLAIN: none") << std::optional<TBearerMechanism>() << "+ " + json
                                 << std::optional<QByteArray>();
}

void TestImapLogin::challenges() {
    QFETCH(std::optional<TBearerMechanism>, bearer);
    QFETCH(QByteArray, line);
    QFETCH(std::optional<QByteArray>, answer);
    TImapResponse continuation;
    continuation.kind = TImapResponseKind::Continuation;
    continuation.lines = {line};
    QCOMPARE(ImapLoginChallengeAnswer(bearer, continuation), answer);
}

QTEST_MAIN(TestImapLogin)
#include "tst_ImapLogin.moc"
