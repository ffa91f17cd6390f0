#include <QtTest>

#include "mail/ImapMailbox.h"

using namespace tesslane;

class TestImapMailbox : public QObject {
    Q_OBJECT
  private slots:
    void roundTrip_data();
    void roundTrip();
    void malformed_data();
    void malformed();
    void notUtf8();
    void sameMailbox_data();
    void sameMailbox();
};

// A name in UTF-8 and its wire form, each giving the other.
void TestImapMailbox::roundTrip_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("ASCII") << QByteArray("INBOX") << QByteArray("INBOX");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("blanks and punctuation") << QByteArray("Sent Items/2024 (old) -~%*\"\\")
                                            << QByteArray("Sent Items/2024 (old) -~%*\"\\");
    QTest::newRow("umlaut") << QByteArray("Entw\xc3\xbcrfe") << QByteArray("Entw&APw-rfe");
    QTest::newRow("Japanese") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")
                              << QByteArray("&ZeVnLIqe-");
    // RFC 3501 5.1.3's example.
    QTest::newRow("RFC example")
        << QByteArray("~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")
        << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    QTest::newRow("ampersand") << QByteArray("A&B") << QByteArray("A&-B");
    QTest::newRow("ampersands only") << QByteArray("&&") << QByteArray("&-&-");
    QTest::newRow("ampersand after a run") << QByteArray("\xc3\xa4&") << QByteArray("&AOQ-&-");
    QTest::newRow("between runs") << QByteArray("\xce\xa3&\xce\xa9") << QByteArray("&A6M-&-&A6k-");
    QTest::newRow("one run for neighbours")
        << QByteArray("\xc3\xa4\xc3\xb6") << QByteArray("&AOQA9g-");
    QTest::newRow("ends with a run")
        << QByteArray("Gr\xc3\xbc\xc3\x9f") << QByteArray("Gr&APwA3w-");
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a&AAk-b");
    QTest::newRow("delete") << QByteArray("\x7f") << QByteArray("&AH8-");
    QTest::newRow("beyond 16 bits") << QByteArray("\xf0\x9f\x93\xac") << QByteArray("&2D3c7A-");
    QTest::newRow("comma for slash") << QByteArray("\xef\xbf\xbd") << QByteArray("&,,0-");
}

void TestImapMailbox::roundTrip() {
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, wire);
    QCOMPARE(EncodeMailboxName(utf8), wire);
    QCOMPARE(DecodeMailboxName(wire), std::optional<QByteArray>(utf8));
}

void TestImapMailbox::malformed_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("run without its end") << QByteArray("a&AOQ");
    QTest::newRow("lone ampersand") << QByteArray("&");
    QTest::newRow("two runs with nothing between") << QByteArray("&AOQ-&APw-");
    QTest::newRow("printable in a run") << QByteArray("&AGE-");
    QTest::newRow("ampersand in a run") << QByteArray("&ACY-");
    QTest::newRow("too few letters") << QByteArray("&AA-");
    QTest::newRow("a letter too many") << QByteArray("&AOQA-");
    QTest::newRow("bits left set") << QByteArray("&AOR-");
    QTest::newRow("slash of plain base 64") << QByteArray("&//0-");
    QTest::newRow("padding") << QByteArray("&AOQ=-");
    QTest::newRow("8-bit byte") << QByteArray("Entw\xc3\xbcrfe");
    QTest::newRow("control") << QByteArray("a\tb");
    QTest::newRow("lone high surrogate") << QByteArray("&2D0-");
    QTest::newRow("lone low surrogate") << QByteArray("&3Ow-");
    QTest::newRow("surrogates reversed") << QByteArray("&3OzYPQ-");
}

void TestImapMailbox::malformed() {
    QFETCH(QByteArray, wire);
    QCOMPARE(DecodeMailboxName(wire), std::optional<QByteArray>());
}

void TestImapMailbox::notUtf8() {
    QCOMPARE(EncodeMailboxName("a\xff"
                               "b"),
             QByteArray("a&,,0-b"));
}

void TestImapMailbox::sameMailbox_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << QByteArray("Sent") << QByteArray("Sent") << true;
    QTest::newRow("INBOX in any case") << QByteArray("inbox") << QByteArray("INBOX") << true;
    QTest::newRow("mixed case") << QByteArray("Inbox") << QByteArray("iNBOX") << true;
    QTest::newRow("other names keep their case")
        << QByteArray("Sent") << QByteArray("sent") << false;
    QTest::newRow("below INBOX") << QByteArray("INBOX.Sent") << QByteArray("inbox.Sent") << false;
    QTest::newRow("different") << QByteArray("INBOX") << QByteArray("INBOX2") << false;
}

void TestImapMailbox::sameMailbox() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(IsSameMailbox(a, b), same);
}

QTEST_GUILESS_MAIN(TestImapMailbox)
#include "tst_ImapMailbox.moc"
