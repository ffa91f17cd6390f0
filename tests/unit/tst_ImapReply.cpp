#include <QtTest>

#include "mail/ImapReply.h"

using namespace tesslane;

using Texts = QList<QByteArray>;

class TestImapReply : public QObject {
    Q_OBJECT
  private slots:
    void reader_data();
    void reader();
    void splitAnywhere_data();
    void splitAnywhere();
    void limits_data();
    void limits();
    void readsOnAfterClear();
    void condition_data();
    void condition();
    void greeting_data();
    void greeting();
    void number_data();
    void number();
    void capabilities_data();
    void capabilities();
    void mailboxStatus_data();
    void mailboxStatus();
    void messageData_data();
    void messageData();
};

namespace {

constexpr qsizetype kKiB = 1024;

QByteArray ErrorName(TImapReadError error) {
    switch (error) {
        case TImapReadError::None:
            return "none";
        case TImapReadError::LineTooLong:
            return "line too long";
        case TImapReadError::LiteralTooLong:
            return "literal too long";
        case TImapReadError::BadLiteral:
            return "bad literal";
        case TImapReadError::Malformed:
            return "malformed";
    }
    return "?";
}

// A response as the tables write it: its kind, then its lines and literals in their order,
// each after a "|".
QByteArray Describe(const TImapResponse& response) {
    QByteArray text = response.kind == TImapResponseKind::Untagged       ? "untagged"
                      : response.kind == TImapResponseKind::Continuation ? "continuation"
                                                                         : "tagged " + response.tag;
    for (qsizetype i = 0; i < response.lines.size(); ++i) {
        text += '|' + response.lines[i];
        if (i < response.literals.size()) text += '|' + response.literals[i];
    }
    return text;
}

struct TRead {
    Texts responses;
    QByteArray error;
    bool empty = false;  // IsEmpty once every response was taken
};

TRead ReadPieces(const Texts& pieces) {
    TImapReplyReader reader;
    TRead read;
    for (const QByteArray& piece : pieces) {
        reader.Add(piece);
        while (std::optional<TImapResponse> response = reader.Take())
            read.responses << Describe(*response);
    }
    read.error = ErrorName(reader.Error());
    read.empty = reader.IsEmpty();
    return read;
}

// One response read from `text` and a line end, as a server sends it.
TImapResponse ReadOne(const QByteArray& text) {
    TImapReplyReader reader;
    const bool read = reader.Add(text + "\r\n");
    std::optional<TImapResponse> response = reader.Take();
    if (!read || !response || !reader.IsEmpty()) {
        qWarning("not one response: %s", text.constData());
        return {};
    }
    return *response;
}

}  // namespace

// `text` is what the server sent; `responses` what the reader gives, `error` how it ended, and
// `empty` whether the text ended with a whole response.
void TestImapReply::reader_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Texts>("responses");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<bool>("empty");

    // RFC 3501 7.1.1, 7.5 and 6.3.10's examples.
    QTest::newRow("greeting") << QByteArray("* OK IMAP4rev1 server ready\r\n")
                              << Texts{"untagged|* OK IMAP4rev1 server ready"} << QByteArray("none")
                              << true;
    QTest::newRow("continuation") << QByteArray("+ Ready for additional command text\r\n")
                                  << Texts{"continuation|+ Ready for additional command text"}
                                  << QByteArray("none") << true;
    QTest::newRow("continuation without text")
        << QByteArray("+\r\n") << Texts{"continuation|+"} << QByteArray("none") << true;
    QTest::newRow("status and its completion")
        << QByteArray(
               "* STATUS blurdybloop (MESSAGES 231 UIDNEXT 44292)\r\n"
               "A042 OK STATUS completed\r\n")
        << Texts{"untagged|* STATUS blurdybloop (MESSAGES 231 UIDNEXT 44292)",
                 "tagged A042|A042 OK STATUS completed"}
        << QByteArray("none") << true;
    QTest::newRow("literal in a status reply")
        << QByteArray("* STATUS {11}\r\nblurdybloop (MESSAGES 231 UIDNEXT 44292)\r\nA1 OK\r\n")
        << Texts{"untagged|* STATUS {11}|blurdybloop| (MESSAGES 231 UIDNEXT 44292)",
                 "tagged A1|A1 OK"}
        << QByteArray("none") << true;
    QTest::newRow("two literals on one line")
        << QByteArray("* 12 FETCH (BODY[HEADER] {5}\r\nab\r\nc BODY[TEXT] {3}\r\nxyz)\r\n")
        << Texts{"untagged|* 12 FETCH (BODY[HEADER] {5}|ab\r\nc| BODY[TEXT] {3}|xyz|)"}
        << QByteArray("none") << true;
    QTest::newRow("a literal holds what looks like responses")
        << QByteArray("* 1 FETCH (BODY[] {24}\r\n* 5 EXISTS\r\nA1 OK done\r\n)\r\n")
        << Texts{"untagged|* 1 FETCH (BODY[] {24}|* 5 EXISTS\r\nA1 OK done\r\n|)"}
        << QByteArray("none") << true;
    QTest::newRow("a literal ends right before the next literal's line")
        << QByteArray("* X {1}\r\na{2}\r\nbc\r\n") << Texts{"untagged|* X {1}|a|{2}|bc|"}
        << QByteArray("none") << true;
    QTest::newRow("empty literal")
        << QByteArray("* STATUS {0}\r\n (MESSAGES 0)\r\n")
        << Texts{"untagged|* STATUS {0}|| (MESSAGES 0)"} << QByteArray("none") << true;
    QTest::newRow("nul and 8-bit bytes in a literal")
        << QByteArray("* X {4}\r\n\0\xff\r\x80\r\n", 15)
        << Texts{QByteArray("untagged|* X {4}|\0\xff\r\x80|", 22)} << QByteArray("none") << true;
    QTest::newRow("leading zeros in a count")
        << QByteArray("* X {002}\r\nab\r\n") << Texts{"untagged|* X {002}|ab|"}
        << QByteArray("none") << true;
    QTest::newRow("a bare LF ends a line")
        << QByteArray("* OK hi\nA1 OK\n") << Texts{"untagged|* OK hi", "tagged A1|A1 OK"}
        << QByteArray("none") << true;
    QTest::newRow("a CR not before LF belongs to the line")
        << QByteArray("* OK a\rb\r\n") << Texts{"untagged|* OK a\rb"} << QByteArray("none") << true;
    QTest::newRow("braces around text are text")
        << QByteArray("* OK [ALERT] {see you}\r\n") << Texts{"untagged|* OK [ALERT] {see you}"}
        << QByteArray("none") << true;
    QTest::newRow("a tag of its own characters")
        << QByteArray("a.b]-9 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")
        << Texts{"tagged a.b]-9|a.b]-9 NO [AUTHENTICATIONFAILED] Authentication failed."}
        << QByteArray("none") << true;
    QTest::newRow("idle session")
        << QByteArray("+ idling\r\n* 4 EXISTS\r\n* 2 EXPUNGE\r\nA5 OK Idle completed.\r\n")
        << Texts{"continuation|+ idling", "untagged|* 4 EXISTS", "untagged|* 2 EXPUNGE",
                 "tagged A5|A5 OK Idle completed."}
        << QByteArray("none") << true;

    QTest::newRow("half a line") << QByteArray("* OK IMAP4rev1 ser") << Texts{}
                                 << QByteArray("none") << false;
    QTest::newRow("a literal still coming")
        << QByteArray("* STATUS {11}\r\nblurdy") << Texts{} << QByteArray("none") << false;
    // STARTTLS: what follows the go-ahead was not protected and must be seen.
    QTest::newRow("more after a whole response")
        << QByteArray("A2 OK Begin TLS negotiation now\r\n* OK")
        << Texts{"tagged A2|A2 OK Begin TLS negotiation now"} << QByteArray("none") << false;

    QTest::newRow("no tag") << QByteArray(" OK hi\r\n") << Texts{} << QByteArray("malformed")
                            << true;
    QTest::newRow("tag without a blank")
        << QByteArray("A1\r\n") << Texts{} << QByteArray("malformed") << true;
    QTest::newRow("empty line") << QByteArray("\r\n") << Texts{} << QByteArray("malformed") << true;
    QTest::newRow("star without its blank")
        << QByteArray("*OK\r\n") << Texts{} << QByteArray("malformed") << true;
    QTest::newRow("a POP3 greeting")
        << QByteArray("+OK POP3 ready\r\n") << Texts{} << QByteArray("malformed") << true;
    QTest::newRow("a special in the tag")
        << QByteArray("A(1 OK\r\n") << Texts{} << QByteArray("malformed") << true;
    QTest::newRow("a control in the tag")
        << QByteArray("A\t1 OK\r\n") << Texts{} << QByteArray("malformed") << true;
    QTest::newRow("bad literal count")
        << QByteArray("* OK {abc}\r\n") << Texts{} << QByteArray("bad literal") << true;
    QTest::newRow("empty literal count")
        << QByteArray("* X {}\r\n") << Texts{} << QByteArray("bad literal") << true;
    QTest::newRow("non-synchronising literal")
        << QByteArray("* X {5+}\r\nhello\r\n") << Texts{} << QByteArray("bad literal") << true;
    QTest::newRow("negative literal")
        << QByteArray("* X {-1}\r\n") << Texts{} << QByteArray("bad literal") << true;
    QTest::newRow("literal count beyond 32 bits")
        << QByteArray("* X {99999999999}\r\n") << Texts{} << QByteArray("literal too long") << true;
    QTest::newRow("a bad announcement on a later line")
        << QByteArray("* X {1}\r\na{x1}\r\n") << Texts{} << QByteArray("bad literal") << true;
    QTest::newRow("what came before a fault is kept, what follows it is not")
        << QByteArray("A1 OK fine\r\n\r\n* OK more\r\n") << Texts{"tagged A1|A1 OK fine"}
        << QByteArray("malformed") << true;
}

void TestImapReply::reader() {
    QFETCH(QByteArray, text);
    QFETCH(Texts, responses);
    QFETCH(QByteArray, error);
    QFETCH(bool, empty);
    const TRead read = ReadPieces({text});
    QCOMPARE(read.responses, responses);
    QCOMPARE(read.error, error);
    QCOMPARE(read.empty, empty);
}

void TestImapReply::splitAnywhere_data() { reader_data(); }

// Every row of the reader's table, cut into two pieces at every byte and cut into single bytes,
// reads as in one piece.
void TestImapReply::splitAnywhere() {
    QFETCH(QByteArray, text);
    QFETCH(Texts, responses);
    QFETCH(QByteArray, error);
    QFETCH(bool, empty);
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
        const TRead read = ReadPieces({text.left(cut), text.mid(cut)});
        QVERIFY2(read.responses == responses && read.error == error && read.empty == empty,
                 QByteArray("cut after byte " + QByteArray::number(cut)).constData());
    }
    Texts bytes;
    for (const char c : text) bytes << QByteArray(1, c);
    const TRead read = ReadPieces(bytes);
    QCOMPARE(read.responses, responses);
    QCOMPARE(read.error, error);
    QCOMPARE(read.empty, empty);
}

namespace {

// An untagged line of `length` bytes in all, its CR LF included.
QByteArray LineOf(qsizetype length) { return "* " + QByteArray(length - 4, 'x') + "\r\n"; }

// A literal's announcement and bytes, then the end of the line.
QByteArray WithLiteral(qsizetype size) {
    return "* 1 FETCH (BODY[] {" + QByteArray::number(size) + "}\r\n" + QByteArray(size, 'y') +
           ")\r\n";
}

Texts InPieces(const QByteArray& text, qsizetype size) {
    Texts pieces;
    for (qsizetype at = 0; at < text.size(); at += size) pieces << text.mid(at, size);
    return pieces;
}

}  // namespace

// The text as a connection delivers it, 8 KiB a read; how many responses come and the error.
void TestImapReply::limits_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("responses");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("64 KiB line") << LineOf(64 * kKiB) << 1 << QByteArray("none");
    QTest::newRow("64 KiB and one") << LineOf(64 * kKiB + 1) << 0 << QByteArray("line too long");
    QTest::newRow("64 KiB and no line end yet")
        << LineOf(64 * kKiB + 2).left(64 * kKiB) << 0 << QByteArray("line too long");
    QTest::newRow("one short of it and no line end yet")
        << LineOf(64 * kKiB + 2).left(64 * kKiB - 1) << 0 << QByteArray("none");
    // The lines around literals count together; the literals' bytes do not.
    const QByteArray firstLine = "* 1 FETCH (BODY[] {3}\r\n";
    const QByteArray around = firstLine + "abc" + QByteArray(64 * kKiB - firstLine.size() - 2, 'x');
    QTest::newRow("64 KiB of lines around a literal") << around + "\r\n" << 1 << QByteArray("none");
    QTest::newRow("64 KiB and one of lines around a literal") << around + "x\r\n"
                                                              << 0 << QByteArray("line too long");
    QTest::newRow("1 MiB literal") << WithLiteral(1024 * kKiB) << 1 << QByteArray("none");
    QTest::newRow("1 MiB and one literal")
        << WithLiteral(1024 * kKiB + 1) << 0 << QByteArray("literal too long");
    // Known at the announcement, before any of the bytes.
    QTest::newRow("1 MiB and one announced")
        << QByteArray("* 1 FETCH (BODY[] {1048577}\r\n") << 0 << QByteArray("literal too long");
    QTest::newRow("many literals, each within the limit")
        << (WithLiteral(1024 * kKiB) + WithLiteral(1024 * kKiB)) << 2 << QByteArray("none");
}

void TestImapReply::limits() {
    QFETCH(QByteArray, text);
    QFETCH(int, responses);
    QFETCH(QByteArray, error);
    const TRead read = ReadPieces(InPieces(text, 8 * kKiB));
    QCOMPARE(read.responses.size(), responses);
    QCOMPARE(read.error, error);
}

void TestImapReply::readsOnAfterClear() {
    TImapReplyReader reader;
    QVERIFY(!reader.Add("* OK {abc}\r\n"));
    QVERIFY(!reader.Add("* OK later\r\n"));
    QVERIFY(!reader.Take());
    reader.Clear();
    QCOMPARE(reader.Error(), TImapReadError::None);
    QVERIFY(reader.Add("* OK again\r\n"));
    const std::optional<TImapResponse> response = reader.Take();
    QVERIFY(response);
    QCOMPARE(response->Text(), QByteArray("* OK again\r\n"));
    QVERIFY(reader.IsEmpty());
}

Q_DECLARE_METATYPE(TImapStatus)

void TestImapReply::condition_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<TImapStatus>("status");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("codeData");
    QTest::addColumn<QByteArray>("text");
    using S = TImapStatus;
    // RFC 3501 7.1's examples.
    QTest::newRow("OK") << QByteArray("* OK IMAP4rev1 server ready") << S::Ok << QByteArray()
                        << QByteArray() << QByteArray("IMAP4rev1 server ready");
    QTest::newRow("OK with an alert")
        << QByteArray("* OK [ALERT] System shutdown in 10 minutes") << S::Ok << QByteArray("ALERT")
        << QByteArray() << QByteArray("System shutdown in 10 minutes");
    QTest::newRow("tagged OK") << QByteArray("A001 OK LOGIN Completed") << S::Ok << QByteArray()
                               << QByteArray() << QByteArray("LOGIN Completed");
    QTest::newRow("untagged NO") << QByteArray(
                                        "* NO Disk is 98% full, please delete unnecessary data")
                                 << S::No << QByteArray() << QByteArray()
                                 << QByteArray("Disk is 98% full, please delete unnecessary data");
    QTest::newRow("tagged NO") << QByteArray("A223 NO COPY failed: disk is full") << S::No
                               << QByteArray() << QByteArray()
                               << QByteArray("COPY failed: disk is full");
    QTest::newRow("BAD") << QByteArray("* BAD Command line too long") << S::Bad << QByteArray()
                         << QByteArray() << QByteArray("Command line too long");
    QTest::newRow("PREAUTH") << QByteArray("* PREAUTH IMAP4rev1 server logged in as Smith")
                             << S::PreAuth << QByteArray() << QByteArray()
                             << QByteArray("IMAP4rev1 server logged in as Smith");
    QTest::newRow("BYE") << QByteArray("* BYE Autologout; idle for too long") << S::Bye
                         << QByteArray() << QByteArray()
                         << QByteArray("Autologout; idle for too long");
    QTest::newRow("code with data")
        << QByteArray("* OK [UIDNEXT 4392] Predicted next UID") << S::Ok << QByteArray("UIDNEXT")
        << QByteArray("4392") << QByteArray("Predicted next UID");
    QTest::newRow("capabilities in the greeting")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 SASL-IR IDLE AUTH=PLAIN] Server ready.") << S::Ok
        << QByteArray("CAPABILITY") << QByteArray("IMAP4rev1 SASL-IR IDLE AUTH=PLAIN")
        << QByteArray("Server ready.");
    QTest::newRow("refused login")
        << QByteArray("A2 NO [AUTHENTICATIONFAILED] Authentication failed.") << S::No
        << QByteArray("AUTHENTICATIONFAILED") << QByteArray()
        << QByteArray("Authentication failed.");
    QTest::newRow("words in any case")
        << QByteArray("a1 ok [uidnext 7] done") << S::Ok << QByteArray("UIDNEXT") << QByteArray("7")
        << QByteArray("done");
    QTest::newRow("no text") << QByteArray("A1 OK") << S::Ok << QByteArray() << QByteArray()
                             << QByteArray();
    QTest::newRow("a code without its end is text")
        << QByteArray("* OK [ALERT no end") << S::Ok << QByteArray() << QByteArray()
        << QByteArray("[ALERT no end");
    QTest::newRow("a completion is never BYE")
        << QByteArray("A1 BYE now") << S::None << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("nor PREAUTH") << QByteArray("A1 PREAUTH") << S::None << QByteArray()
                                 << QByteArray() << QByteArray();
    QTest::newRow("a longer word")
        << QByteArray("A1 OKAY fine") << S::None << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("data is no status")
        << QByteArray("* 23 EXISTS") << S::None << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("continuation: text only") << QByteArray("+ idling") << S::None << QByteArray()
                                             << QByteArray() << QByteArray("idling");
}

void TestImapReply::condition() {
    QFETCH(QByteArray, response);
    QFETCH(TImapStatus, status);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, codeData);
    QFETCH(QByteArray, text);
    const TImapCondition condition = ConditionOf(ReadOne(response));
    QCOMPARE(condition.status, status);
    QCOMPARE(condition.code, code);
    QCOMPARE(condition.codeData, codeData);
    QCOMPARE(condition.text, text);
}

Q_DECLARE_METATYPE(TImapGreeting)

void TestImapReply::greeting_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<TImapGreeting>("greeting");
    using G = TImapGreeting;
    QTest::newRow("OK") << QByteArray("* OK IMAP4rev1 Service Ready") << G::Ok;
    QTest::newRow("OK with capabilities")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready") << G::Ok;
    QTest::newRow("in small letters") << QByteArray("* ok ready") << G::Ok;
    QTest::newRow("PREAUTH") << QByteArray("* PREAUTH IMAP4rev1 server logged in as Smith")
                             << G::PreAuth;
    QTest::newRow("BYE") << QByteArray("* BYE Too many connections") << G::Bye;
    QTest::newRow("NO") << QByteArray("* NO not now") << G::Other;
    QTest::newRow("data") << QByteArray("* CAPABILITY IMAP4rev1") << G::Other;
    QTest::newRow("a completion") << QByteArray("A1 OK ready") << G::Other;
    QTest::newRow("a continuation") << QByteArray("+ OK") << G::Other;
}

void TestImapReply::greeting() {
    QFETCH(QByteArray, response);
    QFETCH(TImapGreeting, greeting);
    QCOMPARE(GreetingOf(ReadOne(response)), greeting);
}

void TestImapReply::number_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("number");  // -1: none
    QTest::newRow("zero") << QByteArray("0") << qint64{0};
    QTest::newRow("leading zeros") << QByteArray("00012") << qint64{12};
    QTest::newRow("2^32 - 1") << QByteArray("4294967295") << qint64{4294967295};
    QTest::newRow("2^32") << QByteArray("4294967296") << qint64{-1};
    QTest::newRow("far beyond") << QByteArray("99999999999999999999999") << qint64{-1};
    QTest::newRow("empty") << QByteArray() << qint64{-1};
    QTest::newRow("sign") << QByteArray("+1") << qint64{-1};
    QTest::newRow("minus") << QByteArray("-1") << qint64{-1};
    QTest::newRow("letter after") << QByteArray("12a") << qint64{-1};
    QTest::newRow("blank before") << QByteArray(" 12") << qint64{-1};
}

void TestImapReply::number() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, number);
    const std::optional<std::uint32_t> parsed = ParseImapNumber(text);
    QCOMPARE(parsed ? qint64{*parsed} : qint64{-1}, number);
}

// `flags`: I(DLE), S(TARTTLS), L(OGINDISABLED), P (AUTH=PLAIN), R (SASL-IR), as the named
// checks find them.
void TestImapReply::capabilities_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Texts>("names");
    QTest::addColumn<QByteArray>("flags");
    // RFC 3501 6.1.1 and 7.2.1's examples.
    QTest::newRow("capability data")
        << QByteArray("* CAPABILITY IMAP4rev1 STARTTLS AUTH=GSSAPI LOGINDISABLED") << true
        << Texts{"IMAP4REV1", "STARTTLS", "AUTH=GSSAPI", "LOGINDISABLED"} << QByteArray("SL");
    QTest::newRow("other names") << QByteArray(
                                        "* CAPABILITY IMAP4rev1 STARTTLS AUTH=GSSAPI XPIG-LATIN")
                                 << true
                                 << Texts{"IMAP4REV1", "STARTTLS", "AUTH=GSSAPI", "XPIG-LATIN"}
                                 << QByteArray("S");
    QTest::newRow("in small letters")
        << QByteArray("* capability imap4rev1 idle auth=plain sasl-ir") << true
        << Texts{"IMAP4REV1", "IDLE", "AUTH=PLAIN", "SASL-IR"} << QByteArray("IPR");
    QTest::newRow("in the greeting's code")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 SASL-IR IDLE AUTH=PLAIN] Server ready.") << true
        << Texts{"IMAP4REV1", "SASL-IR", "IDLE", "AUTH=PLAIN"} << QByteArray("IPR");
    QTest::newRow("in a login's completion")
        << QByteArray("A1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in") << true
        << Texts{"IMAP4REV1", "IDLE"} << QByteArray("I");
    QTest::newRow("in PREAUTH") << QByteArray("* PREAUTH [CAPABILITY IMAP4rev1] Logged in as jd")
                                << true << Texts{"IMAP4REV1"} << QByteArray();
    QTest::newRow("doubled blanks") << QByteArray("* CAPABILITY  IMAP4rev1  IDLE ") << true
                                    << Texts{"IMAP4REV1", "IDLE"} << QByteArray("I");
    QTest::newRow("empty list") << QByteArray("* CAPABILITY") << true << Texts{} << QByteArray();
    QTest::newRow("names are whole names")
        << QByteArray("* CAPABILITY XIDLE AUTH=PLAINX STARTTLS2") << true
        << Texts{"XIDLE", "AUTH=PLAINX", "STARTTLS2"} << QByteArray();
    QTest::newRow("a refusal's code counts not")
        << QByteArray("A1 NO [CAPABILITY IMAP4rev1 IDLE] no") << false << Texts{} << QByteArray();
    QTest::newRow("another word") << QByteArray("* CAPABILITYX IDLE") << false << Texts{}
                                  << QByteArray();
    QTest::newRow("another code") << QByteArray("* OK [ALERT] IDLE") << false << Texts{}
                                  << QByteArray();
    QTest::newRow("a greeting without")
        << QByteArray("* OK ready") << false << Texts{} << QByteArray();
}

void TestImapReply::capabilities() {
    QFETCH(QByteArray, response);
    QFETCH(bool, found);
    QFETCH(Texts, names);
    QFETCH(QByteArray, flags);
    const std::optional<TImapCapabilities> capabilities = CapabilitiesOf(ReadOne(response));
    QCOMPARE(capabilities.has_value(), found);
    if (!capabilities) return;
    QCOMPARE(capabilities->Names(), names);
    QByteArray got;
    if (capabilities->Idle()) got += 'I';
    if (capabilities->StartTls()) got += 'S';
    if (capabilities->LoginDisabled()) got += 'L';
    if (capabilities->AuthPlain()) got += 'P';
    if (capabilities->SaslIr()) got += 'R';
    QCOMPARE(got, flags);
    for (const QByteArray& name : names) QVERIFY(capabilities->Has(name.toLower()));
}

void TestImapReply::mailboxStatus_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("mailbox");
    QTest::addColumn<qint64>("messages");  // -1: not given
    QTest::addColumn<qint64>("uidNext");
    // RFC 3501 6.3.10's example.
    QTest::newRow("atom") << QByteArray("* STATUS blurdybloop (MESSAGES 231 UIDNEXT 44292)") << true
                          << QByteArray("blurdybloop") << qint64{231} << qint64{44292};
    QTest::newRow("the other order") << QByteArray("* STATUS INBOX (UIDNEXT 7 MESSAGES 2)") << true
                                     << QByteArray("INBOX") << qint64{2} << qint64{7};
    QTest::newRow("quoted") << QByteArray("* STATUS \"Sent Items\" (MESSAGES 2 UIDNEXT 7)") << true
                            << QByteArray("Sent Items") << qint64{2} << qint64{7};
    QTest::newRow("quoted with escapes")
        << QByteArray("* STATUS \"a\\\"b\\\\c\" (MESSAGES 1 UIDNEXT 2)") << true
        << QByteArray("a\"b\\c") << qint64{1} << qint64{2};
    QTest::newRow("empty quoted") << QByteArray("* STATUS \"\" (MESSAGES 1 UIDNEXT 2)") << true
                                  << QByteArray() << qint64{1} << qint64{2};
    QTest::newRow("literal") << QByteArray(
                                    "* STATUS {11}\r\nblurdybloop (MESSAGES 231 UIDNEXT 44292)")
                             << true << QByteArray("blurdybloop") << qint64{231} << qint64{44292};
    QTest::newRow("literal with a blank and a line end")
        << QByteArray("* STATUS {7}\r\nA B\r\nCD (MESSAGES 1 UIDNEXT 2)") << true
        << QByteArray("A B\r\nCD") << qint64{1} << qint64{2};
    QTest::newRow("modified UTF-7 is kept")
        << QByteArray("* STATUS Entw&APw-rfe (MESSAGES 3 UIDNEXT 4)") << true
        << QByteArray("Entw&APw-rfe") << qint64{3} << qint64{4};
    QTest::newRow("a bracket in an atom") << QByteArray("* STATUS a]b (MESSAGES 1 UIDNEXT 2)")
                                          << true << QByteArray("a]b") << qint64{1} << qint64{2};
    QTest::newRow("other attributes passed over")
        << QByteArray(
               "* STATUS INBOX (MESSAGES 3 RECENT 0 UIDNEXT 9 UIDVALIDITY 1 UNSEEN 2 "
               "HIGHESTMODSEQ 99999999999999)")
        << true << QByteArray("INBOX") << qint64{3} << qint64{9};
    QTest::newRow("one of the two") << QByteArray("* STATUS INBOX (MESSAGES 3)") << true
                                    << QByteArray("INBOX") << qint64{3} << qint64{-1};
    QTest::newRow("empty list") << QByteArray("* STATUS INBOX ()") << true << QByteArray("INBOX")
                                << qint64{-1} << qint64{-1};
    QTest::newRow("small letters") << QByteArray("* status INBOX (messages 1 uidnext 2)") << true
                                   << QByteArray("INBOX") << qint64{1} << qint64{2};
    QTest::newRow("2^32 - 1") << QByteArray(
                                     "* STATUS INBOX (MESSAGES 4294967295 UIDNEXT 4294967295)")
                              << true << QByteArray("INBOX") << qint64{4294967295}
                              << qint64{4294967295};
    QTest::newRow("blanks after the list") << QByteArray("* STATUS INBOX (MESSAGES 1 UIDNEXT 2) ")
                                           << true << QByteArray("INBOX") << qint64{1} << qint64{2};

    const auto none = [](const char* name, const QByteArray& response) {
        QTest::newRow(name) << response << false << QByteArray() << qint64{-1} << qint64{-1};
    };
    none("count of 2^32", "* STATUS INBOX (MESSAGES 4294967296 UIDNEXT 2)");
    none("next UID far beyond", "* STATUS INBOX (MESSAGES 1 UIDNEXT 99999999999)");
    none("no mailbox", "* STATUS (MESSAGES 1)");
    none("no list", "* STATUS INBOX");
    none("list not closed", "* STATUS INBOX (MESSAGES 1");
    none("attribute without a number", "* STATUS INBOX (MESSAGES)");
    none("word for a number", "* STATUS INBOX (MESSAGES x)");
    none("signed number", "* STATUS INBOX (MESSAGES -1)");
    none("quote not closed", "* STATUS \"abc (MESSAGES 1)");
    none("escape of a letter", "* STATUS \"a\\b\" (MESSAGES 1)");
    none("more after the list", "* STATUS INBOX (MESSAGES 1) x");
    none("a wildcard in an atom", "* STATUS IN*BOX (MESSAGES 1)");
    none("another word", "* STATUSES INBOX (MESSAGES 1)");
    none("tagged", "A1 STATUS INBOX (MESSAGES 1)");
}

void TestImapReply::mailboxStatus() {
    QFETCH(QByteArray, response);
    QFETCH(bool, found);
    QFETCH(QByteArray, mailbox);
    QFETCH(qint64, messages);
    QFETCH(qint64, uidNext);
    const std::optional<TImapMailboxStatus> status = MailboxStatusOf(ReadOne(response));
    QCOMPARE(status.has_value(), found);
    if (!status) return;
    QCOMPARE(status->mailbox, mailbox);
    QCOMPARE(status->messages ? qint64{*status->messages} : qint64{-1}, messages);
    QCOMPARE(status->uidNext ? qint64{*status->uidNext} : qint64{-1}, uidNext);
}

void TestImapReply::messageData_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<qint64>("exists");  // -1: none
    QTest::addColumn<qint64>("expunge");
    // RFC 3501 7.3.1 and 7.4.1's examples.
    QTest::newRow("exists") << QByteArray("* 23 EXISTS") << qint64{23} << qint64{-1};
    QTest::newRow("expunge") << QByteArray("* 44 EXPUNGE") << qint64{-1} << qint64{44};
    QTest::newRow("empty mailbox") << QByteArray("* 0 EXISTS") << qint64{0} << qint64{-1};
    QTest::newRow("no message 0") << QByteArray("* 0 EXPUNGE") << qint64{-1} << qint64{-1};
    QTest::newRow("small letters") << QByteArray("* 3 exists") << qint64{3} << qint64{-1};
    QTest::newRow("2^32 - 1") << QByteArray("* 4294967295 EXISTS") << qint64{4294967295}
                              << qint64{-1};
    QTest::newRow("2^32") << QByteArray("* 4294967296 EXISTS") << qint64{-1} << qint64{-1};
    QTest::newRow("recent") << QByteArray("* 3 RECENT") << qint64{-1} << qint64{-1};
    QTest::newRow("no number") << QByteArray("* EXISTS") << qint64{-1} << qint64{-1};
    QTest::newRow("more after it") << QByteArray("* 3 EXISTS x") << qint64{-1} << qint64{-1};
    QTest::newRow("tagged") << QByteArray("A1 3 EXISTS") << qint64{-1} << qint64{-1};
}

void TestImapReply::messageData() {
    QFETCH(QByteArray, response);
    QFETCH(qint64, exists);
    QFETCH(qint64, expunge);
    const TImapResponse read = ReadOne(response);
    const std::optional<std::uint32_t> existsCount = ExistsOf(read);
    const std::optional<std::uint32_t> expunged = ExpungeOf(read);
    QCOMPARE(existsCount ? qint64{*existsCount} : qint64{-1}, exists);
    QCOMPARE(expunged ? qint64{*expunged} : qint64{-1}, expunge);
}

QTEST_GUILESS_MAIN(TestImapReply)
#include "tst_ImapReply.moc"
