#include <QtTest>

#include "mail/SaslMechanisms.h"

using namespace tesslane;

namespace {

// The choice as a table cell: -1 none, else the mechanism.
int ChoiceCell(std::optional<TBearerMechanism> choice) {
    return choice ? static_cast<int>(*choice) : -1;
}
constexpr int kNone = -1;
constexpr int kOAuthBearer = static_cast<int>(TBearerMechanism::OAuthBearer);
constexpr int kXOAuth2 = static_cast<int>(TBearerMechanism::XOAuth2);

using TNames = QList<QByteArray>;

// The token of RFC 7628's examples.
const QByteArray kRfcToken = "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==";

}  // namespace

class TestSaslMechanisms : public QObject {
    Q_OBJECT
  private slots:
    void plain_data();
    void plain();
    void bearerResponses_data();
    void bearerResponses();
    void errorChallenges_data();
    void errorChallenges();
    void errorAnswers();
    void offered_data();
    void offered();
    void choice_data();
    void choice();
};

void TestSaslMechanisms::plain_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("response");
    // RFC 4616 4: <NUL>tim<NUL>tanstaaftanstaaf, no authorisation identity.
    QTest::newRow("RFC 4616's example") << QByteArray("tim") << QByteArray("tanstaaftanstaaf")
                                        << QByteArray("AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
    QTest::newRow("8-bit and blank, as typed")
        << QByteArray("jane") << QByteArray("p\xe4ss word") << QByteArray("AGphbmUAcORzcyB3b3Jk");
    QTest::newRow("UTF-8 user") << QByteArray("j\xc3\xb6rg") << QByteArray("x")
                                << QByteArray("AGrDtnJnAHg=");
}

void TestSaslMechanisms::plain() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, response);
    QCOMPARE(SaslPlainResponse(user, password), response);
    QCOMPARE(QByteArray::fromBase64(response), '\0' + user + '\0' + password);
}

void TestSaslMechanisms::bearerResponses_data() {
    QTest::addColumn<int>("mechanism");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("response");

    // RFC 7628 4.1 (IMAP, port 143) and 4.2 (SMTP, port 587), as published.
    QTest::newRow("RFC 7628 4.1")
        << kOAuthBearer << QByteArray("user@example.com") << QByteArray("server.example.com") << 143
        << kRfcToken
        << QByteArray(
               "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1"
               "dGg9QmVhcmVyIHZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
    QTest::newRow("RFC 7628 4.2")
        << kOAuthBearer << QByteArray("user@example.com") << QByteArray("server.example.com") << 587
        << kRfcToken
        << QByteArray(
               "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9NTg3AWF1"
               "dGg9QmVhcmVyIHZGOWRmdDRxbVRjMk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
    // RFC 5801 4: "," and "=" in the authorisation identity; "=" first, or "=2C" would change.
    QTest::newRow("comma and equals sign escaped")
        << kOAuthBearer << QByteArray("a,b=2C") << QByteArray("h") << 993 << QByteArray("t")
        << QByteArray(
               "n,a=a=2Cb=3D2C,\x01host=h\x01port=993\x01"
               "auth=Bearer t\x01\x01")
               .toBase64();
    QTest::newRow("no user: no authorisation identity")
        << kOAuthBearer << QByteArray() << QByteArray("h") << 995 << QByteArray("t")
        << QByteArray(
               "n,,\x01host=h\x01port=995\x01"
               "auth=Bearer t\x01\x01")
               .toBase64();
    // The mechanism's own published example.
    QTest::newRow("XOAUTH2's example")
        << kXOAuth2 << QByteArray("someuser@example.com") << QByteArray("imap.example.com") << 993
        << QByteArray("ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")
        << QByteArray(
               "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52"
               "YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
    QTest::newRow("XOAUTH2: no host, no port, no escaping")
        << kXOAuth2 << QByteArray("a,b=c") << QByteArray("h") << 25 << QByteArray("t")
        << QByteArray(
               "user=a,b=c\x01"
               "auth=Bearer t\x01\x01")
               .toBase64();
}

void TestSaslMechanisms::bearerResponses() {
    QFETCH(int, mechanism);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, response);
    const auto bearer = static_cast<TBearerMechanism>(mechanism);
    QCOMPARE(BearerResponse(bearer, user, host, port, token), response);
    if (bearer == TBearerMechanism::OAuthBearer) {
        QCOMPARE(OAuthBearerResponse(user, host, port, token), response);
        QCOMPARE(SaslMechanismName(bearer), QByteArray("OAUTHBEARER"));
    } else {
        QCOMPARE(XOAuth2Response(user, token), response);
        QCOMPARE(SaslMechanismName(bearer), QByteArray("XOAUTH2"));
    }
}

void TestSaslMechanisms::errorChallenges_data() {
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<bool>("error");
    // RFC 7628 4.3 (IMAP) and 4.4 (SMTP).
    QTest::newRow("RFC 7628 4.3")
        << QByteArray(
               "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJleGFtcGxlX3Njb3BlIiwib3Blbm"
               "lkLWNvbmZpZ3VyYXRpb24iOiJodHRwczovL2V4YW1wbGUuY29tLy53ZWxsLWtub3duL29wZW5p"
               "ZC1jb25maWd1cmF0aW9uIn0=")
        << true;
    const QByteArray rfc44 =
        "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NoZW1lcyI6ImJlYXJlciBtYWMiLCJzY29wZSI6Imh0dHBzOi8vbW"
        "FpbC5leGFtcGxlLmNvbS8ifQ==";
    QTest::newRow("RFC 7628 4.4") << rfc44 << true;
    QTest::newRow("with its line end") << rfc44 + "\r\n" << true;
    QTest::newRow("without padding") << rfc44.chopped(2) << true;
    // XOAUTH2's published error: {"status":"401",...} and a line feed inside the base 64.
    QTest::newRow("XOAUTH2's example")
        << QByteArray(
               "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIG1hYyIsInNjb3BlIjoiaHR0cHM6Ly9t"
               "YWlsLmdvb2dsZS5jb20vIn0K")
        << true;
    QTest::newRow("empty challenge") << QByteArray() << false;
    QTest::newRow("a JSON object without status")
        << QByteArray(R"({"scope":"mail"})").toBase64() << false;
    QTest::newRow("a JSON array") << QByteArray(R"(["status"])").toBase64() << false;
    QTest::newRow("text, not JSON") << QByteArray("status: failed").toBase64() << false;
    QTest::newRow("not base 64") << QByteArray("Authentication failed") << false;
}

void TestSaslMechanisms::errorChallenges() {
    QFETCH(QByteArray, challenge);
    QFETCH(bool, error);
    QCOMPARE(IsBearerErrorChallenge(challenge), error);
}

void TestSaslMechanisms::errorAnswers() {
    // RFC 7628 3.2.3: a single ^A.
    QCOMPARE(BearerErrorAnswer(TBearerMechanism::OAuthBearer), QByteArray("AQ=="));
    QCOMPARE(QByteArray::fromBase64(BearerErrorAnswer(TBearerMechanism::OAuthBearer)),
             QByteArray("\x01"));
    QCOMPARE(BearerErrorAnswer(TBearerMechanism::XOAuth2), QByteArray(""));
}

void TestSaslMechanisms::offered_data() {
    QTest::addColumn<QByteArray>("protocol");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<TNames>("mechanisms");
    QTest::addColumn<int>("bearer");

    const QByteArray capa = "capa";
    QTest::newRow("CAPA: SASL line")
        << capa << QByteArray("+OK\r\nTOP\r\nUSER\r\nSASL PLAIN OAUTHBEARER XOAUTH2\r\n.\r\n")
        << TNames{"PLAIN", "OAUTHBEARER", "XOAUTH2"} << kOAuthBearer;
    QTest::newRow("CAPA: lower case, XOAUTH2 only")
        << capa << QByteArray("+OK list follows\r\nsasl plain xoauth2\r\n.\r\n")
        << TNames{"PLAIN", "XOAUTH2"} << kXOAuth2;
    QTest::newRow("CAPA: no SASL line")
        << capa << QByteArray("+OK\r\nTOP\r\nUSER\r\n.\r\n") << TNames{} << kNone;
    QTest::newRow("CAPA: the status line is no capability")
        << capa << QByteArray("+OK SASL OAUTHBEARER\r\nUSER\r\n.\r\n") << TNames{} << kNone;
    QTest::newRow("CAPA: nothing after the end")
        << capa << QByteArray("+OK\r\n.\r\nSASL OAUTHBEARER\r\n") << TNames{} << kNone;
    QTest::newRow("CAPA: SASL-IR-like names are other capabilities")
        << capa << QByteArray("+OK\r\nSASLX OAUTHBEARER\r\n.\r\n") << TNames{} << kNone;

    const QByteArray ehlo = "ehlo";
    // RFC 7628 4.2's server.
    QTest::newRow("EHLO: RFC 7628 4.2")
        << ehlo << QByteArray("250-server.example.com Hello\r\n250-AUTH OAUTHBEARER\r\n250 OK\r\n")
        << TNames{"OAUTHBEARER"} << kOAuthBearer;
    QTest::newRow("EHLO: several lines, the AUTH= form, lower case")
        << ehlo
        << QByteArray("250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250-auth=xoauth2\r\n250 SIZE\r\n")
        << TNames{"PLAIN", "LOGIN", "XOAUTH2"} << kXOAuth2;
    QTest::newRow("EHLO: the server's name is no extension")
        << ehlo << QByteArray("250-AUTH OAUTHBEARER\r\n250 SIZE\r\n") << TNames{} << kNone;
    QTest::newRow("EHLO: PLAIN and LOGIN only")
        << ehlo << QByteArray("250-mail.test\r\n250 AUTH PLAIN LOGIN\r\n")
        << TNames{"PLAIN", "LOGIN"} << kNone;

    const QByteArray imap = "imap";
    // RFC 7628 4.1's server.
    QTest::newRow("IMAP: RFC 7628 4.1")
        << imap << QByteArray("* CAPABILITY IMAP4rev1 AUTH=OAUTHBEARER SASL-IR\r\n")
        << TNames{"OAUTHBEARER"} << kOAuthBearer;
    QTest::newRow("IMAP: several, lower case")
        << imap << QByteArray("* CAPABILITY IMAP4rev1 auth=plain AUTH=XOAUTH2")
        << TNames{"PLAIN", "XOAUTH2"} << kXOAuth2;
    QTest::newRow("IMAP: response code, the text after it not read")
        << imap << QByteArray("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready AUTH=XOAUTH2\r\n")
        << TNames{"PLAIN"} << kNone;
    QTest::newRow("IMAP: none") << imap << QByteArray("* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=")
                                << TNames{} << kNone;
}

void TestSaslMechanisms::offered() {
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, reply);
    QFETCH(TNames, mechanisms);
    QFETCH(int, bearer);
    TNames parsed;
    if (protocol == "capa") parsed = SaslMechanismsInCapa(reply);
    if (protocol == "ehlo") parsed = SaslMechanismsInEhlo(reply);
    if (protocol == "imap") parsed = SaslMechanismsInImapCapabilities(reply);
    QCOMPARE(parsed, mechanisms);
    QCOMPARE(ChoiceCell(ChooseBearerMechanism(parsed)), bearer);
}

void TestSaslMechanisms::choice_data() {
    QTest::addColumn<TNames>("offered");
    QTest::addColumn<int>("bearer");
    QTest::newRow("both, OAUTHBEARER first") << TNames{"OAUTHBEARER", "XOAUTH2"} << kOAuthBearer;
    QTest::newRow("both, XOAUTH2 first: still the standard one")
        << TNames{"XOAUTH2", "PLAIN", "OAUTHBEARER"} << kOAuthBearer;
    QTest::newRow("XOAUTH2 only") << TNames{"PLAIN", "XOAUTH2"} << kXOAuth2;
    QTest::newRow("passwords only") << TNames{"PLAIN", "LOGIN"} << kNone;
    QTest::newRow("nothing") << TNames{} << kNone;
}

void TestSaslMechanisms::choice() {
    QFETCH(TNames, offered);
    QFETCH(int, bearer);
    QCOMPARE(ChoiceCell(ChooseBearerMechanism(offered)), bearer);
}

QTEST_GUILESS_MAIN(TestSaslMechanisms)
#include "tst_SaslMechanisms.moc"
