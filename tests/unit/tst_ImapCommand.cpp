#include <QtTest>

#include "mail/ImapCommand.h"
#include "mail/ImapMailbox.h"
#include "mail/ImapReply.h"

using namespace tesslane;

using Parts = QList<QByteArray>;

class TestImapCommand : public QObject {
    Q_OBJECT
  private slots:
    void tagsAreNew();
    void commands_data();
    void commands();
    void folderOnTheWire_data();
    void folderOnTheWire();
};

void TestImapCommand::tagsAreNew() {
    TImapTags tags;
    QCOMPARE(tags.Next(), QByteArray("A1"));
    QCOMPARE(tags.Next(), QByteArray("A2"));
    for (int i = 3; i < 10; ++i) tags.Next();
    QCOMPARE(tags.Next(), QByteArray("A10"));
    QCOMPARE(TImapTags().Next(), QByteArray("A1"));
}

namespace {

TImapCommand Compose(const QByteArray& name, const QByteArray& tag, const QByteArray& a,
                     const QByteArray& b) {
    if (name == "CAPABILITY") return CapabilityCommand(tag);
    if (name == "LOGOUT") return LogoutCommand(tag);
    if (name == "STARTTLS") return StartTlsCommand(tag);
    if (name == "IDLE") return IdleCommand(tag);
    if (name == "LOGIN") return LoginCommand(tag, a, b);
    if (name == "AUTHENTICATE") return AuthenticatePlainCommand(tag, a, b, false);
    if (name == "AUTHENTICATE SASL-IR") return AuthenticatePlainCommand(tag, a, b, true);
    if (name == "STATUS") return StatusCommand(tag, a);
    if (name == "EXAMINE") return ExamineCommand(tag, a);
    qFatal("no command %s", name.constData());
}

}  // namespace

// `parts`: what goes at once, then each piece that waits for the server's "+".
void TestImapCommand::commands_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<Parts>("parts");
    const QByteArray none;
    // RFC 3501 6.1.1, 6.1.3, 6.2.1, 6.2.3, 6.3.2 and 6.3.10's examples, and RFC 2177's.
    QTest::newRow("capability") << QByteArray("CAPABILITY") << QByteArray("abcd") << none << none
                                << Parts{"abcd CAPABILITY\r\n"};
    QTest::newRow("logout") << QByteArray("LOGOUT") << QByteArray("A023") << none << none
                            << Parts{"A023 LOGOUT\r\n"};
    QTest::newRow("starttls") << QByteArray("STARTTLS") << QByteArray("a002") << none << none
                              << Parts{"a002 STARTTLS\r\n"};
    QTest::newRow("idle") << QByteArray("IDLE") << QByteArray("A002") << none << none
                          << Parts{"A002 IDLE\r\n"};
    QTest::newRow("examine") << QByteArray("EXAMINE") << QByteArray("A932")
                             << QByteArray("blurdybloop") << none
                             << Parts{"A932 EXAMINE blurdybloop\r\n"};
    QTest::newRow("status") << QByteArray("STATUS") << QByteArray("A042")
                            << QByteArray("blurdybloop") << none
                            << Parts{"A042 STATUS blurdybloop (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("login") << QByteArray("LOGIN") << QByteArray("a001") << QByteArray("SMITH")
                           << QByteArray("SESAME") << Parts{"a001 LOGIN \"SMITH\" \"SESAME\"\r\n"};

    const QByteArray login = "LOGIN";
    const QByteArray tag = "A1";
    QTest::newRow("quote and backslash escaped")
        << login << tag << QByteArray("jd") << QByteArray("se\"c\\ret")
        << Parts{"A1 LOGIN \"jd\" \"se\\\"c\\\\ret\"\r\n"};
    QTest::newRow("blanks, braces and wildcards quoted")
        << login << tag << QByteArray("j d") << QByteArray("(%*{5}) ")
        << Parts{"A1 LOGIN \"j d\" \"(%*{5}) \"\r\n"};
    QTest::newRow("empty password")
        << login << tag << QByteArray("jd") << QByteArray() << Parts{"A1 LOGIN \"jd\" \"\"\r\n"};
    QTest::newRow("a tab can be quoted") << login << tag << QByteArray("jd") << QByteArray("a\tb")
                                         << Parts{"A1 LOGIN \"jd\" \"a\tb\"\r\n"};
    QTest::newRow("8-bit password as a literal")
        << login << tag << QByteArray("jd") << QByteArray("p\xc3\xa4ss")
        << Parts{"A1 LOGIN \"jd\" {5}\r\n", "p\xc3\xa4ss\r\n"};
    QTest::newRow("line end in the user name as a literal")
        << login << tag << QByteArray("a\r\nb") << QByteArray("pw")
        << Parts{"A1 LOGIN {4}\r\n", "a\r\nb \"pw\"\r\n"};
    QTest::newRow("lone LF") << login << tag << QByteArray("jd") << QByteArray("a\nb")
                             << Parts{"A1 LOGIN \"jd\" {3}\r\n", "a\nb\r\n"};
    QTest::newRow("both as literals")
        << login << tag << QByteArray("\xe9t\xe9") << QByteArray("a\0b", 3)
        << Parts{"A1 LOGIN {3}\r\n", "\xe9t\xe9 {3}\r\n", QByteArray("a\0b\r\n", 5)};

    // RFC 4616 4's example, without the authorisation identity.
    QTest::newRow("authenticate with SASL-IR")
        << QByteArray("AUTHENTICATE SASL-IR") << tag << QByteArray("tim")
        << QByteArray("tanstaaftanstaaf")
        << Parts{"A1 AUTHENTICATE PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"};
    QTest::newRow("authenticate after the challenge")
        << QByteArray("AUTHENTICATE") << tag << QByteArray("tim") << QByteArray("tanstaaftanstaaf")
        << Parts{"A1 AUTHENTICATE PLAIN\r\n", "AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n"};
    QTest::newRow("authenticate carries any byte")
        << QByteArray("AUTHENTICATE SASL-IR") << tag << QByteArray("j\"d")
        << QByteArray("p\xc3\xa4\r\n") << Parts{"A1 AUTHENTICATE PLAIN AGoiZABww6QNCg==\r\n"};

    const QByteArray status = "STATUS";
    QTest::newRow("mailbox with a blank quoted")
        << status << tag << QByteArray("Sent Items") << none
        << Parts{"A1 STATUS \"Sent Items\" (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("mailbox with specials quoted")
        << status << tag << QByteArray("a\"b\\c(%*){") << none
        << Parts{"A1 STATUS \"a\\\"b\\\\c(%*){\" (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("a wildcard needs quoting")
        << status << tag << QByteArray("Work*") << none
        << Parts{"A1 STATUS \"Work*\" (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("a bracket is an atom's")
        << status << tag << QByteArray("[Gmail]/Sent") << none
        << Parts{"A1 STATUS [Gmail]/Sent (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("empty mailbox name")
        << status << tag << QByteArray() << none << Parts{"A1 STATUS \"\" (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("8-bit mailbox as a literal")
        << status << tag << QByteArray("\xe9t\xe9") << none
        << Parts{"A1 STATUS {3}\r\n", "\xe9t\xe9 (MESSAGES UIDNEXT)\r\n"};
    QTest::newRow("examine quoted") << QByteArray("EXAMINE") << tag << QByteArray("My Mail") << none
                                    << Parts{"A1 EXAMINE \"My Mail\"\r\n"};
}

void TestImapCommand::commands() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(Parts, parts);
    const TImapCommand composed = Compose(command, tag, a, b);
    QCOMPARE(composed.parts, parts);
    QCOMPARE(composed.tag, tag);
    QCOMPARE(composed.Text(), parts.join());

    // Read with the framing a server reads with (the same as its responses'), the command is
    // one line whose literals are each the start of the part that waited for them. A SASL
    // answer is a line of its own, outside the command's syntax.
    const Parts commandParts = command.startsWith("AUTHENTICATE") ? parts.first(1) : parts;
    TImapReplyReader reader;
    QVERIFY(reader.Add(commandParts.join()));
    const std::optional<TImapResponse> read = reader.Take();
    QVERIFY(read);
    QVERIFY(reader.IsEmpty());
    QCOMPARE(read->tag, tag);
    QCOMPARE(read->literals.size(), commandParts.size() - 1);
    for (qsizetype i = 0; i < read->literals.size(); ++i)
        QVERIFY(commandParts[i + 1].startsWith(read->literals[i]));
}

// The folder as the setting holds it, in UTF-8, to the STATUS command.
void TestImapCommand::folderOnTheWire_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("inbox") << QByteArray("INBOX")
                           << QByteArray("A1 STATUS INBOX (MESSAGES UIDNEXT)\r\n");
    QTest::newRow("non-ASCII") << QByteArray("Entw\xc3\xbcrfe")
                               << QByteArray("A1 STATUS Entw&APw-rfe (MESSAGES UIDNEXT)\r\n");
    QTest::newRow("Japanese") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")
                              << QByteArray("A1 STATUS &ZeVnLIqe- (MESSAGES UIDNEXT)\r\n");
    QTest::newRow("ampersand") << QByteArray("A&B")
                               << QByteArray("A1 STATUS A&-B (MESSAGES UIDNEXT)\r\n");
    QTest::newRow("blank needs quoting")
        << QByteArray("Gel\xc3\xb6schte Elemente")
        << QByteArray("A1 STATUS \"Gel&APY-schte Elemente\" (MESSAGES UIDNEXT)\r\n");
}

void TestImapCommand::folderOnTheWire() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, command);
    QCOMPARE(StatusCommand("A1", EncodeMailboxName(folder)).parts, Parts{command});
}

QTEST_GUILESS_MAIN(TestImapCommand)
#include "tst_ImapCommand.moc"
