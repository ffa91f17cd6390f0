#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "mail/MailSend.h"
#include "mail/ui/MessageField.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/SendMailTexts.h"
#include "support/SmtpRefusalRows.h"
#include "support/TypeText.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// The server's side of a whole send; data is what must follow DATA, before the end marker.
QList<P::Step> Dialogue(const QByteArray& data, const QByteArray& greeting = "220 ready\r\n",
                        const QByteArray& recipient = kRecipient) {
    // The server's replies sit at the even indexes and the client's commands at the odd ones, from
    // the greeting at 0 to the answer to the data at 10 and QUIT at 11. The refusals,
    // replySplitAcrossPackets and repliesOfSeveralLines tests index into this order, so a step
    // added or removed here shifts them all.
    return {P::Send(greeting),
            P::Expect("HELO tesslane.invalid\r\n"),
            P::Send("250 hello\r\n"),
            P::Expect("MAIL FROM:<" + kSender + ">\r\n"),
            P::Send("250 sender ok\r\n"),
            P::Expect("RCPT TO:<" + recipient + ">\r\n"),
            P::Send("250 recipient ok\r\n"),
            P::Expect("DATA\r\n"),
            P::Send("354 go ahead\r\n"),
            P::Expect(data + "\r\n.\r\n"),
            P::Send("250 queued\r\n"),
            P::Expect("QUIT\r\n")};
}

// The empty line at the end closes the header block, so a test appends the message body directly
// to the result.
QByteArray Headers(const QByteArray& subject) {
    return "To: " + kRecipient + "\r\nFrom: " + kSender + "\r\nSubject: " + subject + "\r\n\r\n";
}

// The whole program with an SMTP server set, its SMTP port pointing at the peer, and the
// send-mail window opened from the tray menu.
struct TSendFixture : TMainFormFixture {
    explicit TSendFixture(const TScriptedServer& peer, TReplyLimits replyLimits = {}) {
        Start({0, 0, 0, peer.Port()}, replyLimits);
        state->Settings.SMTPServer = "127.0.0.1";
        state->Settings.EMailAddress = kSender;
        Open();
    }
    void Open() { mainForm->Menus().SendEMail1->trigger(); }

    // This and the next four accessors look widgets up by object name, so the names must match the
    // ones the window gives them; findChild returns null for an unknown name.
    QComboBox* To() const { return sendMail->findChild<QComboBox*>(QStringLiteral("ToEditor")); }
    QLineEdit* Subject() const {
        return sendMail->findChild<QLineEdit*>(QStringLiteral("SubjectEditor"));
    }
    TMessageField* Msg() const {
        return sendMail->findChild<TMessageField*>(QStringLiteral("MsgEditor"));
    }
    QPushButton* OKBtn() const {
        return sendMail->findChild<QPushButton*>(QStringLiteral("OKBtn"));
    }
    QPushButton* CancelBtn() const {
        return sendMail->findChild<QPushButton*>(QStringLiteral("CancelBtn"));
    }
    // These are the widgets that a running send disables and its end enables again, so tests check
    // them as a group.
    QList<QWidget*> Controls() const { return {To(), Subject(), Msg(), OKBtn(), CancelBtn()}; }

    // Types as a user does: a line break is the Enter key.
    static void Type(QWidget* field, const QString& text) {
        const QStringList parts = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) QTest::keyClick(field, Qt::Key_Return);
            TypeText(field, parts[i]);
        }
    }
    void Write(const QString& to, const QString& subject, const QString& message) {
        Type(To()->lineEdit(), to);
        Type(Subject(), subject);
        Type(Msg(), message);
    }
    void Send() { QTest::mouseClick(OKBtn(), Qt::LeftButton); }
    void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, 10000); }

    QString Progress() const { return sending->TextProgress()->text(); }
    int Bar() const { return sending->ProgressBar()->value(); }
    QByteArray Log() const { return stat->Log().Text(); }
};

}  // namespace

class TestSendMail : public QObject {
    Q_OBJECT
  private slots:
    void workedExampleArrivesExactly();
    void messagesArriveAsTyped_data();
    void messagesArriveAsTyped();
    void longLineWrapsIntoSeveral();
    void fullMessageArrivesComplete();
    void refusals_data();
    void refusals();
    void eventsDuringTheRefusalBoxEndNothingTwice();
    void unresolvableServer();
    void resetByTheServer();
    void serverClosingMidway();
    void silentServerEndsByTheLimit();
    void sendChecks_data();
    void sendChecks();
    void pastedLineBreaksNeverReachTheWire_data();
    void pastedLineBreaksNeverReachTheWire();
    void senderWithLineBreakIsRefused();
    void fieldLimits();
    void keys();
    void closeGuardAndCloseBoxDuringASend();
    void replySplitAcrossPackets_data();
    void replySplitAcrossPackets();
    void repliesOfSeveralLines_data();
    void repliesOfSeveralLines();
    void textOutsideAsciiIsLabelled_data();
    void textOutsideAsciiIsLabelled();
};

void TestSendMail::workedExampleArrivesExactly() {
    TScriptedServer peer(Dialogue(Headers("S") + "Hi\r\n..\r\n"));
    TSendFixture f(peer);
    QVERIFY(f.sendMail->isVisible());
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("Hi\n."));
    f.Send();
    QVERIFY(f.sending->isVisible());
    QCOMPARE(f.Progress(), QStringLiteral("Connecting to server..."));
    for (QWidget* control : f.Controls()) QVERIFY(!control->isEnabled());
    f.WaitForEnd();
    // QUIT is sent as the send ends; the server reads it in a later pass of the event loop.
    QTRY_VERIFY2(peer.Finished() || !peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    // The send ends once QUIT is written; the peer reads it on a later turn of the event loop.
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
    QCOMPARE(f.Log(), QByteArray("220 ready\r\n\r\n250 hello\r\n\r\n250 sender ok\r\n\r\n"
                                 "250 recipient ok\r\n\r\n354 go ahead\r\n\r\n250 queued\r\n\r\n"));
    QVERIFY(!f.sendMail->isVisible());
    QVERIFY(!f.sending->isVisible());
    QCOMPARE(f.Progress(), QStringLiteral("Done"));
    QCOMPARE(f.Bar(), 0);
    QCOMPARE(f.core->MailSend().SMTPStage(), 0);
    QTRY_VERIFY(peer.ClientClosed());
    QVERIFY(peer.Received().endsWith("QUIT\r\n"));
    // A send that has ended does not end again: no second box.
    f.core->MailSend().EndMailSend(false);
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));

    // Opened again, it shows the last message as it was.
    f.Open();
    QVERIFY(f.sendMail->isVisible());
    QCOMPARE(f.To()->currentText(), QString::fromLatin1(kRecipient));
    QCOMPARE(f.Subject()->text(), QStringLiteral("S"));
    QCOMPARE(f.Msg()->toPlainText(), QStringLiteral("Hi\n."));
    for (QWidget* control : f.Controls()) QVERIFY(control->isEnabled());
    QCOMPARE(f.To()->count(), 0);
}

// The body column is what stands between the headers and the end marker: each message line with a
// CRLF after it, and a full stop at the start of a line doubled. Full stops elsewhere in a line
// stay as they are.
void TestSendMail::messagesArriveAsTyped_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("greeting");
    const QByteArray ready = "220 ready\r\n";
    QTest::newRow("one full stop")
        << QStringLiteral("S") << QStringLiteral(".") << QByteArray("..\r\n") << ready;
    QTest::newRow("two full stops")
        << QStringLiteral("S") << QStringLiteral("..") << QByteArray("...\r\n") << ready;
    QTest::newRow("text after a full stop")
        << QStringLiteral("S") << QStringLiteral(".x") << QByteArray("..x\r\n") << ready;
    QTest::newRow("full stop at the end")
        << QStringLiteral("S") << QStringLiteral("a.") << QByteArray("a.\r\n") << ready;
    QTest::newRow("full stop inside")
        << QStringLiteral("S") << QStringLiteral("a.b") << QByteArray("a.b\r\n") << ready;
    // An empty message gives no body line at all, so the end marker's own CRLF follows the headers
    // directly.
    QTest::newRow("empty message")
        << QStringLiteral("S") << QStringLiteral("") << QByteArray() << ready;
    QTest::newRow("empty subject")
        << QStringLiteral("") << QStringLiteral("x") << QByteArray("x\r\n") << ready;
    // The last line break ends the line "b" and starts no further one: three lines go out, "a", an
    // empty one and "b".
    QTest::newRow("ends with a line break, empty lines inside")
        << QStringLiteral("S") << QStringLiteral("a\n\nb\n") << QByteArray("a\r\n\r\nb\r\n")
        << ready;
    QTest::newRow("greeting of several lines")
        << QStringLiteral("S") << QStringLiteral("x") << QByteArray("x\r\n")
        << QByteArray("220-welcome\r\n220 ready\r\n");
    // A first line whose code is followed by a hyphen announces more; the reply is whole at the
    // line whose code is followed by a blank (in two packets: repliesOfSeveralLines).
    QTest::newRow("greeting of three lines")
        << QStringLiteral("S") << QStringLiteral("x") << QByteArray("x\r\n")
        << QByteArray("220-welcome\r\n220-second\r\n220 ready\r\n");
}

void TestSendMail::messagesArriveAsTyped() {
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, greeting);
    TScriptedServer peer(Dialogue(Headers(subject.toLatin1()) + body, greeting));
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), subject, message);
    f.Send();
    f.WaitForEnd();
    // QUIT is sent as the send ends; the server reads it in a later pass of the event loop.
    QTRY_VERIFY2(peer.Finished() || !peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
}

void TestSendMail::longLineWrapsIntoSeveral() {
    TScriptedServer peer({});
    TSendFixture f(peer);
    const QString words = QStringLiteral("word ").repeated(40) + QStringLiteral("x").repeated(90);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), words);
    const QList<QByteArray> lines = f.sendMail->MessageLines();
    QVERIFY2(lines.size() > 2, QByteArray::number(lines.size()));
    QCOMPARE(lines.join(), words.toLatin1());
    for (const QByteArray& line : lines) QVERIFY(line.size() < words.size() / 2);
}

void TestSendMail::fullMessageArrivesComplete() {
    // Numbered short lines, so none wraps and the order can be seen at the server.
    QString message;
    for (int i = 0; message.size() < 1024; ++i)
        message += QStringLiteral("line %1 of many\n").arg(i, 3, 10, QLatin1Char('0'));
    message.truncate(1024);
    QByteArray body;
    for (const QString& line : message.split(QLatin1Char('\n'))) body += line.toLatin1() + "\r\n";
    TScriptedServer peer(Dialogue(Headers("S") + body));
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), message);
    QTest::keyClicks(f.Msg(), QStringLiteral("more"));
    QCOMPARE(f.Msg()->toPlainText(), message);
    f.Send();
    f.WaitForEnd();
    // QUIT is sent as the send ends; the server reads it in a later pass of the event loop.
    QTRY_VERIFY2(peer.Finished() || !peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
}

void TestSendMail::refusals_data() { AddSmtpRefusalRows(); }

void TestSendMail::refusals() {
    QFETCH(int, stage);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    QFETCH(QString, progress);
    QList<P::Step> script = Dialogue(Headers("S") + "x\r\n").mid(0, 2 * stage + 1);
    script.back() = P::Send(reply);
    TScriptedServer peer(script);
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    QString progressAtBox;
    int barAtBox = -1;
    int stageAtBox = -1;
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box& b) {
        if (b.text != box) return;
        progressAtBox = f.Progress();
        barAtBox = f.Bar();
        stageAtBox = f.core->MailSend().SMTPStage();
    });
    f.Send();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList({box, kFailure}));
    QCOMPARE(progressAtBox, progress);
    QCOMPARE(barAtBox, stage);
    QCOMPARE(stageAtBox, stage);
    QVERIFY(f.Log().endsWith(reply + "\r\n" + (stage == 0 ? "SMTP Error on connect\r\n" : "")));
    QVERIFY(!f.Log().contains("SMTP Error on connect") || stage == 0);
    QTRY_VERIFY(peer.ClientClosed());
    QVERIFY(!peer.Received().contains("QUIT"));
    // The window stays, ready for another try.
    QVERIFY(f.sendMail->isVisible());
    QVERIFY(!f.sending->isVisible());
    for (QWidget* control : f.Controls()) QVERIFY(control->isEnabled());
    QCOMPARE(f.To()->currentText(), QString::fromLatin1(kRecipient));
    QCOMPARE(f.Msg()->toPlainText(), QStringLiteral("x"));
}

void TestSendMail::eventsDuringTheRefusalBoxEndNothingTwice() {
    TScriptedServer peer({P::Send("421 closing\r\n"), P::Close()});
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.boxes.KeepOpenFor(300);
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(),
             QStringList({QStringLiteral("SMTP Server reported error on connect."), kFailure}));
    QCOMPARE(f.Log(), QByteArray("421 closing\r\n\r\nSMTP Error on connect\r\n"));
}

void TestSendMail::unresolvableServer() {
    TScriptedServer peer({});
    TSendFixture f(peer);
    f.state->Settings.SMTPServer = "nowhere.invalid";
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(),
             QStringList({QStringLiteral("SMTP Socket error: Host not found"), kFailure}));
    // The socket the send was to use, even though its server's name was never found.
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^SMTP Error: \"Host not found\": 11001 :\" on socket: [0-9]+\r\n$"))
            .match(QString::fromLatin1(f.Log()))
            .hasMatch(),
        f.Log().constData());
    QVERIFY(!f.sending->isVisible());
    QVERIFY(!f.state->MailSendInProgress);
    QVERIFY(f.sendMail->isVisible());
    for (QWidget* control : f.Controls()) QVERIFY(control->isEnabled());
    QTest::qWait(50);
    QCOMPARE(f.boxes.Texts().size(), 2);
}

void TestSendMail::resetByTheServer() {
    TScriptedServer peer(
        {P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n"), P::Reset()});
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList({QStringLiteral("Host reseted connection"), kFailure}));
    QCOMPARE(f.Log(), QByteArray("220 ready\r\n\r\n"));
    QVERIFY(!f.sending->isVisible());
}

void TestSendMail::serverClosingMidway() {
    TScriptedServer peer(
        {P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n"), P::Close()});
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(kFailure));
    QVERIFY(f.Log().contains("closed the connection"));
    QVERIFY(!f.sending->isVisible());
}

void TestSendMail::silentServerEndsByTheLimit() {
    TScriptedServer peer({P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n")});
    TSendFixture f(peer, TReplyLimits::AtMost(300));
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(kFailure));
    QVERIFY(f.Log().contains("no answer"));
    for (QWidget* control : f.Controls()) QVERIFY(control->isEnabled());
}

void TestSendMail::sendChecks_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("box");
    // The server is empty in this row too, so the box it expects shows that the "To" field is
    // checked before the server setting.
    QTest::newRow("empty") << QStringLiteral("") << QByteArray()
                           << QStringLiteral("\"To\" field can not be empty.");
    QTest::newRow("four characters") << QStringLiteral("a@bc") << QByteArray("127.0.0.1")
                                     << QStringLiteral("Invalid entry in \"To\" field.");
    QTest::newRow("no server") << QStringLiteral("a@b.c") << QByteArray()
                               << QStringLiteral(
                                      "You must first specify a SMTP server to use in setup");
}

void TestSendMail::sendChecks() {
    QFETCH(QString, to);
    QFETCH(QByteArray, server);
    QFETCH(QString, box);
    TScriptedServer peer({});
    TSendFixture f(peer);
    f.state->Settings.SMTPServer = server;
    f.Write(to, QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    QVERIFY(!f.state->MailSendInProgress);
    QVERIFY(!f.sending->isVisible());
    for (QWidget* control : f.Controls()) QVERIFY(control->isEnabled());
    QCOMPARE(f.To()->currentText(), to);
    QCOMPARE(f.Msg()->toPlainText(), QStringLiteral("x"));
    QTest::qWait(50);
    QCOMPARE(peer.Connections(), 0);
}

void TestSendMail::pastedLineBreaksNeverReachTheWire_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("box");
    QTest::newRow("To") << QStringLiteral("ToEditor")
                        << QStringLiteral("The \"To\" field can not contain a line break.");
    QTest::newRow("Subject") << QStringLiteral("SubjectEditor")
                             << QStringLiteral(
                                    "The \"Subject\" field can not contain a line break.");
}

void TestSendMail::pastedLineBreaksNeverReachTheWire() {
    QFETCH(QString, field);
    QFETCH(QString, box);
    TScriptedServer peer({});
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    QLineEdit* edit = field == QLatin1String("ToEditor") ? f.To()->lineEdit() : f.Subject();
    // The one-line fields take a pasted line break as it is.
    QGuiApplication::clipboard()->setText(QStringLiteral("\r\nRCPT TO:<other@example.org>"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(edit->text().contains(QLatin1Char('\n')));
    f.Send();
    QCOMPARE(f.boxes.Texts(), QStringList(box));
    QVERIFY(!f.state->MailSendInProgress);
    QVERIFY(!f.sending->isVisible());
    for (QWidget* control : f.Controls()) QVERIFY(control->isEnabled());
    QTest::qWait(50);
    QCOMPARE(peer.Connections(), 0);
}

void TestSendMail::senderWithLineBreakIsRefused() {
    TScriptedServer peer({});
    TSendFixture f(peer);
    f.state->Settings.EMailAddress = "me@example.org\r\nRCPT TO:<other@example.org>";
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    QCOMPARE(
        f.boxes.Texts(),
        QStringList(QStringLiteral("Your E-Mail address in setup can not contain a line break.")));
    QTest::qWait(50);
    QCOMPARE(peer.Connections(), 0);
}

void TestSendMail::fieldLimits() {
    TScriptedServer peer({});
    TSendFixture f(peer);
    const QString longText = QStringLiteral("y").repeated(120);
    f.Write(longText, longText, QString());
    QCOMPARE(f.To()->currentText().size(), 100);
    QCOMPARE(f.Subject()->text().size(), 100);
    // A paste keeps what fits; typing beyond the limit adds nothing; a pasted lone CR breaks
    // the line like any other line break.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\r.\rb\n") +
                                          QStringLiteral("z").repeated(2000));
    QTest::keyClick(f.Msg(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.Msg()->toPlainText().size(), 1024);
    QVERIFY(f.Msg()->toPlainText().startsWith(QStringLiteral("a\n.\nb\nzzz")));
    QTest::keyClick(f.Msg(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(f.Msg(), QStringLiteral("q"));
    QVERIFY(f.Msg()->toPlainText().startsWith(QStringLiteral("a\n.\nb\nzzz")));
    const QList<QByteArray> lines = f.sendMail->MessageLines();
    QCOMPARE(lines.mid(0, 3), QList<QByteArray>({"a", ".", "b"}));
    // Deleting makes room again.
    QTest::keyClick(f.Msg(), Qt::Key_Delete);
    QTest::keyClicks(f.Msg(), QStringLiteral("q"));
    QVERIFY(f.Msg()->toPlainText().startsWith(QStringLiteral("q\n.\nb")));
}

void TestSendMail::keys() {
    TScriptedServer peer({});
    TSendFixture f(peer);
    f.Write(QStringLiteral("abcd"), QStringLiteral("S"), QStringLiteral("one"));
    // Enter in the message field starts a new line and sends nothing.
    QTest::keyClick(f.Msg(), Qt::Key_Return);
    QTest::keyClicks(f.Msg(), QStringLiteral("two"));
    QCOMPARE(f.Msg()->toPlainText(), QStringLiteral("one\ntwo"));
    QVERIFY(f.boxes.Boxes().empty());
    // Enter in the To and Subject fields presses Send.
    QTest::keyClick(f.Subject(), Qt::Key_Return);
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Invalid entry in \"To\" field.")));
    QTest::keyClick(f.To()->lineEdit(), Qt::Key_Return);
    QCOMPARE(f.boxes.Texts().size(), 2);
    QCOMPARE(f.To()->count(), 0);
    // Esc does what Close does: the window hides and keeps its text.
    QTest::keyClick(f.Msg(), Qt::Key_Escape);
    QVERIFY(!f.sendMail->isVisible());
    f.Open();
    QCOMPARE(f.Msg()->toPlainText(), QStringLiteral("one\ntwo"));
    QTest::mouseClick(f.CancelBtn(), Qt::LeftButton);
    QVERIFY(!f.sendMail->isVisible());
    QCOMPARE(f.boxes.Texts().size(), 2);
}

void TestSendMail::closeGuardAndCloseBoxDuringASend() {
    TScriptedServer peer({P::Pause(300), P::Send("220 ready\r\n"),
                          P::Expect("HELO tesslane.invalid\r\n"), P::Send("554 no\r\n")});
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.sendMail->CancelBtnClick();
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Can not close when sending message !")));
    QVERIFY(f.sendMail->isVisible());
    // Esc presses a Close that cannot be pressed: nothing.
    QTest::keyClick(f.Msg(), Qt::Key_Escape);
    QVERIFY(f.sendMail->isVisible());
    QCOMPARE(f.boxes.Texts().size(), 1);
    // The close box hides the window; the send goes on to its end.
    f.sendMail->close();
    QVERIFY(!f.sendMail->isVisible());
    QVERIFY(f.state->MailSendInProgress);
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts().mid(1),
             QStringList({QStringLiteral("HELO didn't work:554 no\r\n"), kFailure}));
    QVERIFY(!f.sending->isVisible());
}

void TestSendMail::replySplitAcrossPackets_data() {
    QTest::addColumn<int>("step");  // the script's step that sends the reply
    QTest::addColumn<int>("at");
    const QList<P::Step> dialogue = Dialogue(Headers("S") + "x\r\n");
    // The greeting, the answer to HELO, 354 and the answer to the end of the data.
    for (const int step : {0, 2, 8, 10}) {
        const QByteArray reply = dialogue[step].bytes;
        // Both parts have at least one byte, so the 11 bytes of "220 ready\r\n" give 10 rows, one
        // of them cutting between CR and LF. The row names are percent-encoded to make those two
        // characters visible.
        for (int at = 1; at < reply.size(); ++at)
            QTest::addRow("%s | %s", reply.left(at).toPercentEncoding(" ").constData(),
                          reply.mid(at).toPercentEncoding(" ").constData())
                << step << at;
    }
}

void TestSendMail::replySplitAcrossPackets() {
    QFETCH(int, step);
    QFETCH(int, at);
    QList<P::Step> script = Dialogue(Headers("S") + "x\r\n");
    const QByteArray reply = script[step].bytes;
    script[step] = P::Send(reply.left(at));
    script.insert(step + 1, P::Pause(40));
    script.insert(step + 2, P::Send(reply.mid(at)));
    TScriptedServer peer(script);
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_VERIFY(peer.Finished());
    // Each reply whole, once: no command went out before the reply it waits for had come.
    QCOMPARE(f.Log(), QByteArray("220 ready\r\n\r\n250 hello\r\n\r\n250 sender ok\r\n\r\n"
                                 "250 recipient ok\r\n\r\n354 go ahead\r\n\r\n250 queued\r\n\r\n"));
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
}

void TestSendMail::repliesOfSeveralLines_data() {
    QTest::addColumn<QByteArrayList>("greeting");  // the packets of the greeting
    QTest::addColumn<QByteArray>("endOfData");     // the answer to the end of the data
    QTest::addColumn<QStringList>("boxes");
    const QByteArrayList whole{"220-mail.example.org\r\n220 ready\r\n"};
    const QByteArrayList split{"220-mail.example.org\r\n", "220 ready\r\n"};
    QTest::newRow("greeting in one packet")
        << whole << QByteArray("250 queued\r\n") << QStringList(kSuccess);
    QTest::newRow("greeting in two packets")
        << split << QByteArray("250 queued\r\n") << QStringList(kSuccess);
    // The message refused after a greeting in two packets: a failure, not a success.
    QTest::newRow("message refused")
        << split << QByteArray("550-no\r\n550 not this one\r\n")
        << QStringList({QStringLiteral("Something sucked..."), kFailure});
}

void TestSendMail::repliesOfSeveralLines() {
    QFETCH(QByteArrayList, greeting);
    QFETCH(QByteArray, endOfData);
    QFETCH(QStringList, boxes);
    QList<P::Step> script = Dialogue(Headers("S") + "x\r\n").mid(1);
    script[9] = P::Send(endOfData);
    if (endOfData.startsWith('5')) script.removeLast();  // no QUIT after a refusal
    for (qsizetype i = greeting.size() - 1; i >= 0; --i) {
        script.prepend(P::Send(greeting[i]));
        if (i > 0) script.prepend(P::Pause(40));
    }
    TScriptedServer peer(script);
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), QStringLiteral("S"), QStringLiteral("x"));
    f.Send();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QTRY_VERIFY(peer.Finished());
    QCOMPARE(f.boxes.Texts(), boxes);
    QVERIFY(f.Log().startsWith(greeting.join() + "\r\n250 hello\r\n"));
    QVERIFY(f.Log().contains(endOfData + "\r\n"));
    QTRY_VERIFY(peer.ClientClosed());
    QCOMPARE(peer.Received().endsWith("QUIT\r\n"), !endOfData.startsWith('5'));
}

void TestSendMail::textOutsideAsciiIsLabelled_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("headers");  // after the From line, the empty line included
    QTest::addColumn<QByteArray>("body");
    const QByteArray labels =
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    const QString greeting = QStringLiteral("Gr\u00fc\u00dfe \u20ac");
    QTest::newRow("subject") << greeting << QStringLiteral("Hi\n.")
                             << "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_=E2=82=AC?=\r\n" + labels
                             << QByteArray("Hi\r\n..\r\n");
    QTest::newRow("body") << QStringLiteral("S") << greeting + QStringLiteral("\n.a=b")
                          << "Subject: S\r\n" + labels
                          << QByteArray("Gr=C3=BC=C3=9Fe =E2=82=AC\r\n..a=3Db\r\n");
    // The field takes 100 characters, whatever their bytes; the subject folds into words of
    // whole characters.
    QByteArray folded = "Subject: =?UTF-8?Q?" + QByteArray("=C3=BC").repeated(9) + "?=\r\n";
    for (int i = 0; i < 9; ++i)
        folded += " =?UTF-8?Q?" + QByteArray("=C3=BC").repeated(10) + "?=\r\n";
    folded += " =?UTF-8?Q?=C3=BC?=\r\n";
    QTest::newRow("100 characters of subject")
        << QStringLiteral("\u00fc").repeated(101) << QStringLiteral("x") << folded + labels
        << QByteArray("x\r\n");
}

void TestSendMail::textOutsideAsciiIsLabelled() {
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, body);
    // The plain dialogue learns of no extension: quoted-printable, and MAIL FROM as always.
    TScriptedServer peer(
        Dialogue("To: " + kRecipient + "\r\nFrom: " + kSender + "\r\n" + headers + body));
    TSendFixture f(peer);
    f.Write(QString::fromLatin1(kRecipient), subject, message);
    f.Send();
    f.WaitForEnd();
    QTRY_VERIFY2(peer.Finished() || !peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
}

QTEST_MAIN(TestSendMail)
#include "tst_SendMail.moc"
