#include <QtTest>

#include "client/HandshakeLimit.h"
#include "mail/PopStages.h"

using namespace tesslane;

// Qt can store these enums in a test table only once they are registered as metatypes. The macro
// has to stand outside any namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(TPopStage)
Q_DECLARE_METATYPE(TPopSecurity)

class TestPopStages : public QObject {
    Q_OBJECT
  private slots:
    void stages_data();
    void stages();
    void refusals_data();
    void refusals();
    void order_data();
    void order();
    void ports_data();
    void ports();
    void replyLines_data();
    void replyLines();
    void handshakeOverdue();
};

void TestPopStages::stages_data() {
    QTest::addColumn<TPopStage>("stage");
    // A bare string literal streamed into a row becomes a QString, so it fits this column. The
    // QByteArray columns need the explicit constructor, because Qt Test checks the column type at
    // run time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("picture");
    QTest::addColumn<QByteArray>("command");  // the command whose answer the stage awaits
    QTest::addColumn<int>("limitSeconds");
    // The server speaks first, so no command precedes the greeting and the expected bytes are
    // empty. The handshake row is empty too, since TLS negotiation sends no POP3 command.
    QTest::newRow("greeting") << TPopStage::Greeting << "Logging in to POP Server" << 0
                              << QByteArray() << 60;
    // The text runs one step ahead of the awaited answer: while the reply to USER is pending, the
    // user already reads about the password. The PASS and STAT rows follow the same pattern.
    QTest::newRow("USER") << TPopStage::UserAnswer << "Sending Password" << 1
                          << QByteArray("USER jd") << 60;
    QTest::newRow("PASS") << TPopStage::PassAnswer << "Querying statistics" << 0
                          << QByteArray("PASS pw 1") << 60;
    QTest::newRow("STAT") << TPopStage::StatAnswer << "Closing connection" << 2
                          << QByteArray("STAT") << 60;
    QTest::newRow("STLS") << TPopStage::StlsAnswer << "Securing connection to POP Server" << 1
                          << QByteArray("STLS") << 60;
    QTest::newRow("handshake") << TPopStage::Handshake << "Securing connection to POP Server" << 1
                               << QByteArray() << 60;
}

void TestPopStages::stages() {
    QFETCH(TPopStage, stage);
    QFETCH(QString, text);
    QFETCH(int, picture);
    QFETCH(QByteArray, command);
    QFETCH(int, limitSeconds);
    QCOMPARE(PopStageText(stage), text);
    QCOMPARE(PopStagePicture(stage), picture);
    // The password contains a blank on purpose: it must reach the PASS command whole and unquoted.
    // The expected commands carry no line end.
    QCOMPARE(PopCommandFor(stage, "jd", "pw 1"), command);
    // The table holds seconds and the function returns milliseconds, so 60 is compared as 60000.
    QCOMPARE(PopStageReplyLimitMs(stage), limitSeconds * 1000);
}

void TestPopStages::refusals_data() {
    QTest::addColumn<TPopStage>("stage");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("logLine");
    QTest::addColumn<bool>("stopsInterval");
    QTest::addColumn<bool>("boxBeforeEnd");
    const QByteArray err = "-ERR no\r\n";
    QTest::newRow("greeting") << TPopStage::Greeting << err << true
                              << "POP Server reported error on connect."
                              << QByteArray("POP Error on connect") << false << true;
    QTest::newRow("USER") << TPopStage::UserAnswer << err << true
                          << "User not known to system. Dissabling interval notify." << QByteArray()
                          << true << false;
    QTest::newRow("PASS, the reply whole")
        << TPopStage::PassAnswer << err << true
        << "Server reported error on password.\r\nDissabling interval notify. Error message: "
           "-ERR no\r\n"
        << QByteArray() << true << false;
    QTest::newRow("STAT, the reply whole") << TPopStage::StatAnswer << err << true
                                           << "Server reported error on STAT request: -ERR no\r\n"
                                           << QByteArray() << false << false;
    QTest::newRow("STLS, the reply's line")
        << TPopStage::StlsAnswer << QByteArray("-ERR TLS support isn't enabled.\r\n") << true
        << "The POP server refused STLS: -ERR TLS support isn't enabled."
        << QByteArray("The POP server refused STLS: -ERR TLS support isn't enabled.") << false
        << true;
    // Only a minus sign refuses in the plain dialogue; STLS needs a +OK.
    QTest::newRow("greeting without +OK") << TPopStage::Greeting << QByteArray("hello\r\n") << false
                                          << "" << QByteArray() << false << true;
    QTest::newRow("STLS answered without +OK")
        << TPopStage::StlsAnswer << QByteArray("hello\r\n") << true
        << "The POP server refused STLS: hello" << QByteArray("The POP server refused STLS: hello")
        << false << true;
    QTest::newRow("STLS answered +OK")
        << TPopStage::StlsAnswer << QByteArray("+OK Begin TLS negotiation now.\r\n") << false << ""
        << QByteArray() << false << true;
    // An AUTH in two steps waits for the server's empty challenge before its response.
    const QString password = QStringLiteral(
        "Server reported error on password.\r\nDissabling interval notify. Error "
        "message: ");
    QTest::newRow("two-step AUTH, the challenge")
        << TPopStage::AuthReadyAnswer << QByteArray("+ \r\n") << false << "" << QByteArray() << true
        << false;
    QTest::newRow("two-step AUTH, a bare +") << TPopStage::AuthReadyAnswer << QByteArray("+\r\n")
                                             << false << "" << QByteArray() << true << false;
    QTest::newRow("two-step AUTH refused")
        << TPopStage::AuthReadyAnswer << QByteArray("-ERR [AUTH] Unsupported\r\n") << true
        << password + QStringLiteral("-ERR [AUTH] Unsupported\r\n") << QByteArray() << true
        << false;
    QTest::newRow("two-step AUTH answered +OK")
        << TPopStage::AuthReadyAnswer << QByteArray("+OK\r\n") << true
        << password + QStringLiteral("+OK\r\n") << QByteArray() << true << false;
}

void TestPopStages::refusals() {
    QFETCH(TPopStage, stage);
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QFETCH(QString, box);
    QFETCH(QByteArray, logLine);
    QFETCH(bool, stopsInterval);
    QFETCH(bool, boxBeforeEnd);
    QCOMPARE(IsPopRefusal(stage, reply), refused);
    // Rows that are not refusals stop here, so their box, log line and flag columns are only
    // placeholders.
    if (!refused) return;
    QCOMPARE(PopStageRefusal(stage, reply), box);
    QCOMPARE(PopRefusalLogLine(stage, reply), logLine);
    QCOMPARE(PopRefusalStopsInterval(stage), stopsInterval);
    QCOMPARE(PopRefusalShownBeforeEnd(stage), boxBeforeEnd);
}

void TestPopStages::order_data() {
    QTest::addColumn<TPopSecurity>("security");
    QTest::addColumn<QList<int>>("stages");
    QTest::newRow("plain") << TPopSecurity::Plain << QList<int>{0, 1, 2, 3, 3};
    // The handshake, with its own limit, before the greeting.
    QTest::newRow("TLS from the first byte")
        << TPopSecurity::Implicit << QList<int>{5, 0, 1, 2, 3, 3};
    QTest::newRow("STLS before USER") << TPopSecurity::Upgrade << QList<int>{0, 4, 5, 1, 2, 3, 3};
}

void TestPopStages::order() {
    QFETCH(TPopSecurity, security);
    QFETCH(QList<int>, stages);
    TPopStage stage = PopFirstStage(security);
    QList<int> seen{static_cast<int>(stage)};
    while (seen.size() < stages.size()) {
        stage = PopStageAfter(stage, security);
        seen << static_cast<int>(stage);
    }
    QCOMPARE(seen, stages);
}

void TestPopStages::ports_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<TPopSecurity>("mode");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("plain, standard")
        << QByteArray("0") << QByteArray() << TPopSecurity::Plain << "110";
    QTest::newRow("TLS, standard")
        << QByteArray("1") << QByteArray() << TPopSecurity::Implicit << "995";
    QTest::newRow("STLS, standard")
        << QByteArray("2") << QByteArray() << TPopSecurity::Upgrade << "110";
    QTest::newRow("plain, own port")
        << QByteArray("0") << QByteArray("1110") << TPopSecurity::Plain << "1110";
    // A port given by the user wins over the mode's standard one, and the mode is not guessed from
    // it: TLS stays TLS on 110, and the next row keeps STLS on 995.
    QTest::newRow("TLS, own port")
        << QByteArray("1") << QByteArray("110") << TPopSecurity::Implicit << "110";
    QTest::newRow("STLS, own port")
        << QByteArray("2") << QByteArray("995") << TPopSecurity::Upgrade << "995";
    QTest::newRow("unknown choice is plain")
        << QByteArray("7") << QByteArray() << TPopSecurity::Plain << "110";
    QTest::newRow("empty choice is plain")
        << QByteArray() << QByteArray() << TPopSecurity::Plain << "110";
}

void TestPopStages::ports() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, port);
    QFETCH(TPopSecurity, mode);
    QFETCH(QString, chosen);
    QCOMPARE(PopSecurityOf(security), mode);
    // The 110 passed in serves the plain and STLS rows that have no port of their own; the TLS row
    // still expects 995.
    QCOMPARE(PopPortFor(mode, port, QStringLiteral("110")), chosen);
}

void TestPopStages::replyLines_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("CR LF") << QByteArray("-ERR x\r\n") << QByteArray("-ERR x");
    QTest::newRow("LF") << QByteArray("-ERR x\n") << QByteArray("-ERR x");
    QTest::newRow("no line end") << QByteArray("-ERR x") << QByteArray("-ERR x");
    // The cut is made at the first line end, so later lines of a reply never reach a message.
    QTest::newRow("first line only") << QByteArray("-ERR a\r\nmore\r\n") << QByteArray("-ERR a");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestPopStages::replyLines() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, line);
    QCOMPARE(PopReplyLine(reply), line);
    // This check does not use the row's data; it merely repeats for each row.
    QCOMPARE(PopSecureFailure("certificate verify failed: hostname mismatch"),
             QByteArray("Secure connection to the POP server failed: certificate verify failed: "
                        "hostname mismatch"));
}

// A handshake that runs out of its limit is told as a failed one.
void TestPopStages::handshakeOverdue() {
    QCOMPARE(PopSecureFailure(HandshakeOverdueReason(PopStageReplyLimitMs(TPopStage::Handshake))),
             QByteArray("Secure connection to the POP server failed: the server did not complete "
                        "the secure connection within 60 seconds"));
}

// Runs with a QCoreApplication but no GUI. The moc output has to be included below because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPopStages)
#include "tst_PopStages.moc"
