#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "mail/MailSend.h"
#include "mail/SmtpSecure.h"
#include "mail/SmtpStages.h"
#include "mail/ui/MessageField.h"
#include "platform/Sockets.h"
#include "settings/SettingsStore.h"
#include "support/LoopbackClient.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/SendMailTexts.h"
#include "support/SmtpTlsPeer.h"
#include "support/TlsPeers.h"
#include "support/TypeText.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

const QByteArray kUser = "jane";
// The tests search the log for this text, so it has to be one that no ordinary log line contains.
const QByteArray kPassword = "p4ss-Wort";

// The whole program; the socket's own port is the given one, the server is set as secured.
struct TSendFixture : TMainFormFixture {
    TSendFixture(quint16 socketPort, const char* security, quint16 smtpPort, bool login,
                 TReplyLimits replyLimits = {}) {
        Start({0, 0, 0, socketPort}, replyLimits);
        TSettings& s = state->Settings;
        s.SMTPServer = "127.0.0.1";
        s.EMailAddress = kSender;
        s.SMTPSecurity = security;
        s.SMTPPort = smtpPort == 0 ? QByteArray() : QByteArray::number(smtpPort);
        s.SMTPAuth = login ? "1" : "0";
        s.SMTPUser = kUser;
        s.SMTPPasswd = kPassword;
        QObject::connect(sending->ProgressBar(), &QProgressBar::valueChanged,
                         [this](int v) { bar << v; });
        mainForm->Menus().SendEMail1->trigger();
    }
    void Send(const QString& subject = QStringLiteral("Secured"),
              const QString& message = QStringLiteral("Hello over TLS.")) {
        auto* to = sendMail->findChild<QComboBox*>(QStringLiteral("ToEditor"));
        QTest::keyClicks(to->lineEdit(), QString::fromLatin1(kRecipient));
        TypeText(sendMail->findChild<QLineEdit*>(QStringLiteral("SubjectEditor")), subject);
        TypeText(sendMail->findChild<TMessageField*>(QStringLiteral("MsgEditor")), message);
        // Every text the progress window shows, in order.
        QObject::connect(&progressPoll, &QTimer::timeout, [this] {
            const QString text = sending->TextProgress()->text();
            if (texts.isEmpty() || texts.back() != text) texts << text;
        });
        progressPoll.start(0);
        QTest::mouseClick(sendMail->findChild<QPushButton*>(QStringLiteral("OKBtn")),
                          Qt::LeftButton);
    }
    void WaitForEnd() {
        QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, 30000);
        progressPoll.stop();
    }
    QByteArray Log() const { return stat->Log().Text(); }
    // The bar's positions during the send, before its reset to 0 at the end.
    bool BarOnlyMovedForward() const {
        QList<int> during = bar;
        if (!during.isEmpty() && during.back() == 0) during.removeLast();
        for (qsizetype i = 1; i < during.size(); ++i)
            if (during[i] < during[i - 1]) return false;
        return true;
    }

    QList<int> bar;
    QStringList texts;
    // Declared last and so destroyed first: no timeout can write to texts once they are gone.
    QTimer progressPoll;
};

}  // namespace

class TestSendMailTls : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void startTlsAndLoginArrive();
    void implicitTlsAndLoginArrive();
    void loginMechanismWhenPlainIsNotOffered();
    void wrongPasswordIsRefused();
    void serverWithoutStartTls();
    void untrustedCertificates_data();
    void untrustedCertificates();
    void loginInTheClearIsNeverTried();
    void unreadablePasswordIsNotSent();
    void portSettingIsHonouredForThePlainDialogue();
    void startTlsRefusalSendsNothingElse();
    void silentHandshakeEndsWithinItsLimitAndBlocksNothing_data();
    void silentHandshakeEndsWithinItsLimitAndBlocksNothing();
    void unusableCertificatesStopBeforeConnecting_data();
    void unusableCertificatesStopBeforeConnecting();
    void textOutsideAsciiByWhatTheServerOffers_data();
    void textOutsideAsciiByWhatTheServerOffers();

  private:
    std::unique_ptr<TTestPki> pki_;
};

// When this fails Qt Test runs none of the test functions, so they may use *pki_ without checking
// it.
void TestSendMailTls::initTestCase() {
    pki_ = std::make_unique<TTestPki>();
    QVERIFY2(pki_->Ok(), pki_->Log().constData());
}

void TestSendMailTls::startTlsAndLoginArrive() {
    TAiosmtpd server(*pki_, "starttls", kUser, kPassword);
    QVERIFY(server.Port() != 0);
    // Security "2" goes with a "starttls" server, "1" with an "implicit" one and "0" with the
    // plain dialogue.
    TSendFixture f(1, "2", server.Port(), true);
    f.state->Settings.TLSCAFile = pki_->CA();
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
    const QByteArrayList messages = server.Messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.front().contains("Subject: Secured"));
    QVERIFY(messages.front().contains("Hello over TLS."));
    // EHLO in the clear, EHLO again once secured, everything else over TLS after the login.
    QCOMPARE(server.Record(), QByteArray("EHLO tesslane.invalid tls=0 auth=0\n"
                                         "EHLO tesslane.invalid tls=1 auth=0\n"
                                         "MAIL FROM:<me@example.org> tls=1 auth=1\n"
                                         "RCPT TO:<rcpt@example.org> tls=1 auth=1\n"
                                         "DATA tls=1 auth=1\n"));
    QVERIFY2(f.texts.contains(QStringLiteral("Securing connection...")),
             qPrintable(f.texts.join(u'|')));
    QVERIFY2(f.texts.contains(QStringLiteral("Logging in...")), qPrintable(f.texts.join(u'|')));
    // indexOf() gives -1 for a missing text, which would pass as earlier; the two contains()
    // checks above rule that out.
    QVERIFY(f.texts.indexOf(QStringLiteral("Securing connection...")) <
            f.texts.indexOf(QStringLiteral("Logging in...")));
    QVERIFY(f.BarOnlyMovedForward());
    QVERIFY(!f.Log().contains(kPassword));
    // "AUTH PLAIN " is 11 characters long, so mid(11) leaves just the encoded credentials. They
    // can be decoded by anyone, so they must stay out of the log as much as the password itself.
    QVERIFY(!f.Log().contains(QByteArray(AuthPlainCommand(kUser, kPassword)).mid(11)));
}

void TestSendMailTls::implicitTlsAndLoginArrive() {
    TAiosmtpd server(*pki_, "implicit", kUser, kPassword);
    QVERIFY(server.Port() != 0);
    TSendFixture f(1, "1", server.Port(), true);
    f.state->Settings.TLSCAFile = pki_->CA();
    f.Send();
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
    QCOMPARE(server.Messages().size(), 1);
    // There is one EHLO here, already with tls=1: the connection is secured before the first
    // command, so no second greeting is needed.
    QCOMPARE(server.Record(), QByteArray("EHLO tesslane.invalid tls=1 auth=0\n"
                                         "MAIL FROM:<me@example.org> tls=1 auth=1\n"
                                         "RCPT TO:<rcpt@example.org> tls=1 auth=1\n"
                                         "DATA tls=1 auth=1\n"));
    QVERIFY(f.BarOnlyMovedForward());
}

void TestSendMailTls::loginMechanismWhenPlainIsNotOffered() {
    // Runs the LOGIN mechanism once to success and once to refusal. Each round has its own server
    // and fixture, so the record and the boxes start empty.
    for (const QByteArray& password : {kPassword, QByteArray("wrong")}) {
        TAiosmtpd server(*pki_, "starttls", kUser, kPassword, "localhost", {"--login-only"});
        TSendFixture f(1, "2", server.Port(), true);
        f.state->Settings.TLSCAFile = pki_->CA();
        f.state->Settings.SMTPPasswd = password;
        f.Send();
        f.WaitForEnd();
        if (password == kPassword) {
            QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
            QCOMPARE(server.Messages().size(), 1);
            QVERIFY(server.Record().contains("MAIL FROM:<me@example.org> tls=1 auth=1\n"));
        } else {
            // Checked before the index below: QCOMPARE leaves the function on a mismatch, so [0]
            // is not read from an empty list.
            QCOMPARE(f.boxes.Texts().size(), 2);
            QVERIFY(f.boxes.Texts()[0].startsWith(QString::fromLatin1(kSmtpLoginRefusedText)));
            QVERIFY(!server.Record().contains("MAIL"));
        }
    }
}

void TestSendMailTls::wrongPasswordIsRefused() {
    TAiosmtpd server(*pki_, "starttls", kUser, kPassword);
    TSendFixture f(1, "2", server.Port(), true);
    f.state->Settings.TLSCAFile = pki_->CA();
    f.state->Settings.SMTPPasswd = "wrong";
    f.Send();
    f.WaitForEnd();
    // The box shows the fixed text followed by the server's reply line, and the general failure
    // text comes in a second box.
    const QString refusal = QString::fromLatin1(kSmtpLoginRefusedText) +
                            QStringLiteral("535 5.7.8 Authentication credentials invalid");
    QCOMPARE(f.boxes.Texts(), QStringList({refusal, kFailure}));
    QVERIFY(f.Log().contains(refusal.toLatin1() + "\r\n"));
    QVERIFY(!server.Record().contains("MAIL"));
    QVERIFY(server.Messages().isEmpty());
    // The window stays open after a failure, so the typed message is still there.
    QVERIFY(f.sendMail->isVisible());
}

void TestSendMailTls::serverWithoutStartTls() {
    TAiosmtpd server(*pki_, "plain", kUser, kPassword);
    TSendFixture f(1, "2", server.Port(), true);
    f.Send();
    f.WaitForEnd();
    const QString refusal =
        QString::fromLatin1(kSmtpStartTlsRefusedText) + QStringLiteral("454 TLS not available");
    QCOMPARE(f.boxes.Texts(), QStringList({refusal, kFailure}));
    QVERIFY(f.Log().contains(refusal.toLatin1()));
    // The record ends at the first EHLO: after the refusal neither the login nor the mail goes out
    // in the clear.
    QCOMPARE(server.Record(), QByteArray("EHLO tesslane.invalid tls=0 auth=0\n"));
}

void TestSendMailTls::untrustedCertificates_data() {
    QTest::addColumn<QByteArray>("cert");
    QTest::addColumn<bool>("withCA");
    QTest::addColumn<QByteArray>("host");  // SMTPServer
    QTest::addColumn<QString>("reason");
    QTest::newRow("no TLSCAFile") << QByteArray("localhost") << false << QByteArray("127.0.0.1")
                                  << "certificate verify failed";
    QTest::newRow("another name") << QByteArray("other") << true << QByteArray("127.0.0.1")
                                  << "certificate verify failed";
    QTest::newRow("the name in the common name only")
        << QByteArray("cnonly") << true << QByteArray("localhost")
        << "certificate verify failed: hostname mismatch";
}

void TestSendMailTls::untrustedCertificates() {
    QFETCH(QByteArray, cert);
    QFETCH(bool, withCA);
    QFETCH(QByteArray, host);
    QFETCH(QString, reason);
    for (const char* mode : {"starttls", "implicit"}) {
        TAiosmtpd server(*pki_, mode, kUser, kPassword, cert);
        TSendFixture f(1, QByteArray(mode) == "implicit" ? "1" : "2", server.Port(), true);
        f.state->Settings.SMTPServer = host;
        if (withCA) f.state->Settings.TLSCAFile = pki_->CA();
        f.Send();
        f.WaitForEnd();
        const QStringList texts = f.boxes.Texts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(QString::fromLatin1(kSmtpTlsFailedText)),
                 qPrintable(texts[0]));
        QVERIFY2(texts[0].contains(reason), qPrintable(texts[0]));
        QCOMPARE(texts[1], kFailure);
        QVERIFY(f.Log().contains(texts[0].toLocal8Bit()));
        QVERIFY(!server.Record().contains("MAIL"));
        QVERIFY(!server.Record().contains("tls=1"));
    }
}

void TestSendMailTls::loginInTheClearIsNeverTried() {
    P peer({P::Close()});
    // Port 0 leaves the setting empty, so the peer sits exactly where a send in the clear would
    // connect.
    TSendFixture f(peer.Port(), "0", 0, true);
    f.Send();
    // Compared without WaitForEnd(): the refusal has to come within the click, before a connection
    // is opened.
    QCOMPARE(f.boxes.Texts(), QStringList({QString::fromLatin1(kSmtpLoginNeedsTlsText), kFailure}));
    QVERIFY(!f.state->MailSendInProgress);
    // Gives a stray connection time to arrive; without the wait a count of 0 would prove nothing.
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 0);
}

void TestSendMailTls::unreadablePasswordIsNotSent() {
    P peer({P::Close()});
    TSendFixture f(1, "2", peer.Port(), true);
    f.state->Settings.SMTPPasswd.clear();
    f.state->Settings.UnreadableSMTPPasswd = "sealed with a key that is gone";
    f.Send();
    // A single box without kFailure: the send is stopped before it starts, so there is no failed
    // send to report.
    QCOMPARE(f.boxes.Texts(), QStringList(QString::fromLatin1(kUnreadableSmtpPasswordText)));
    QVERIFY(!f.state->MailSendInProgress);
    QVERIFY(f.sendMail->isVisible());
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 0);
}

void TestSendMailTls::portSettingIsHonouredForThePlainDialogue() {
    // The plain dialogue, byte for byte, on the port set instead of the socket's own.
    const QByteArray data = "To: " + kRecipient + "\r\nFrom: " + kSender +
                            "\r\nSubject: Secured\r\n\r\nHello over TLS.\r\n";
    // The data already ends in a line break and the closing sequence brings another, so an empty
    // line stands before the dot. Without a login or TLS the greeting is HELO, not EHLO.
    P peer({P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n"),
            P::Send("250 hello\r\n"), P::Expect("MAIL FROM:<" + kSender + ">\r\n"),
            P::Send("250 ok\r\n"), P::Expect("RCPT TO:<" + kRecipient + ">\r\n"),
            P::Send("250 ok\r\n"), P::Expect("DATA\r\n"), P::Send("354 go\r\n"),
            P::Expect(data + "\r\n.\r\n"), P::Send("250 queued\r\n"), P::Expect("QUIT\r\n")});
    // Holds the socket's own port to show that the first send leaves it alone.
    P unused({P::Close()});
    TSendFixture f(unused.Port(), "0", peer.Port(), false);
    f.Send();
    f.WaitForEnd();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
    QCOMPARE(unused.Connections(), 0);
    // The next send without a port of its own goes to the socket's port again.
    f.state->Settings.SMTPPort.clear();
    f.mainForm->Menus().SendEMail1->trigger();
    QTest::mouseClick(f.sendMail->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    f.WaitForEnd();
    // This peer closes without a greeting, so the second send can't succeed; only where it
    // connected is checked.
    QCOMPARE(unused.Connections(), 1);
}

void TestSendMailTls::startTlsRefusalSendsNothingElse() {
    // A server that answers STARTTLS with a go-ahead code of its own choosing is refused too;
    // nothing but the greeting, EHLO and STARTTLS passes in the clear.
    for (const QByteArray& answer : {QByteArray("250 sure\r\n"), QByteArray("502 no\r\n")}) {
        // The pause keeps the connection open after the answer, so anything the client still sent
        // would be received and show up below.
        P peer({P::Send("220 ready\r\n"), P::Expect("EHLO tesslane.invalid\r\n"),
                P::Send("250-mail.test\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n"),
                P::Expect("STARTTLS\r\n"), P::Send(answer), P::Pause(300)});
        TSendFixture f(1, "2", peer.Port(), true);
        f.Send();
        f.WaitForEnd();
        QCOMPARE(f.boxes.Texts(), QStringList({QString::fromLatin1(kSmtpStartTlsRefusedText) +
                                                   QString::fromLatin1(answer.trimmed()),
                                               kFailure}));
        // Received() is compared only once the script has ended, pause included.
        QTRY_VERIFY(peer.Finished());
        QCOMPARE(peer.Received(), QByteArray("EHLO tesslane.invalid\r\nSTARTTLS\r\n"));
    }
}

void TestSendMailTls::silentHandshakeEndsWithinItsLimitAndBlocksNothing_data() {
    QTest::addColumn<bool>("implicit");
    QTest::newRow("after STARTTLS") << false;
    QTest::newRow("TLS from the first byte") << true;
}

void TestSendMailTls::silentHandshakeEndsWithinItsLimitAndBlocksNothing() {
    QFETCH(bool, implicit);
    // The server gives the go-ahead, or takes the connection, then never answers the handshake.
    std::unique_ptr<P> peer;
    std::unique_ptr<TTlsFront> silent;
    if (implicit)
        silent = std::make_unique<TTlsFront>(false, TTlsFront::Then::Relay);
    else
        peer = std::make_unique<P>(
            QList<P::Step>{P::Send("220 ready\r\n"), P::Expect("EHLO tesslane.invalid\r\n"),
                           P::Send("250-mail.test\r\n250 STARTTLS\r\n"), P::Expect("STARTTLS\r\n"),
                           P::Send("220 go ahead\r\n"), P::Pause(60000)});
    TSendFixture f(1, implicit ? "1" : "2",
                   static_cast<quint16>(implicit ? silent->Port() : peer->Port()), true,
                   TReplyLimits::AtMost(5000));
    f.Send();
    if (implicit)
        QTRY_VERIFY(!silent->FromClient().isEmpty());
    else
        QTRY_COMPARE(f.core->MailSend().SMTPStage(), SmtpStageNumber(TSmtpStage::Handshake));
    // The finger service answers meanwhile.
    TLoopbackClient client(static_cast<quint16>(f.core->Sockets().ListeningPort()));
    QVERIFY(client.WaitConnected());
    client.Send("\r\n");
    QVERIFY(!client.ReadUntilClosed().isEmpty());
    QVERIFY(f.state->MailSendInProgress);
    f.WaitForEnd();
    // Told as a failed handshake, with the usual failure box.
    const QString failed = QString::fromLatin1(kSmtpTlsFailedText) +
                           QStringLiteral(
                               "the server did not complete the secure connection "
                               "within 5 seconds");
    QCOMPARE(f.boxes.Texts(), QStringList({failed, kFailure}));
    QVERIFY(f.Log().contains(failed.toLatin1() + "\r\n"));
    QVERIFY(!f.Log().contains("no answer"));
    // In clear only what comes before the upgrade, then the client's hello, a TLS handshake
    // record.
    const QByteArray clear = implicit ? QByteArray() : "EHLO tesslane.invalid\r\nSTARTTLS\r\n";
    const QByteArray received = implicit ? silent->FromClient() : peer->Received();
    QVERIFY(received.startsWith(clear));
    QVERIFY(received.mid(clear.size()).startsWith("\x16\x03"));
    QVERIFY(!received.contains("AUTH") && !received.contains("MAIL"));
}

// A trusted certificates file that cannot be used ends a secure send before it connects, with the
// system's reason and the boxes of a failed securing; the message stays in its window.
void TestSendMailTls::unusableCertificatesStopBeforeConnecting_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("reason");
    for (const char* security : {"1", "2"}) {
        const QByteArray mode = QByteArray(security) + ": ";
        QTest::newRow(mode + "missing") << QByteArray(security) << pki_->Path("none.pem")
                                        << QByteArray("No such file or directory");
        QTest::newRow(mode + "a key") << QByteArray(security) << pki_->Path("localhost.key")
                                      << QByteArray("no certificate in it");
    }
}

void TestSendMailTls::unusableCertificatesStopBeforeConnecting() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, reason);
    P peer({P::Send("220 ready\r\n"), P::Expect("EHLO tesslane.invalid\r\n")});
    TSendFixture f(peer.Port(), security.constData(), peer.Port(), true);
    f.state->Settings.TLSCAFile = file;
    f.Send();
    const QString failure = QString::fromLatin1(kSmtpTlsFailedText) +
                            QStringLiteral("cannot read the trusted certificates in ") +
                            Text(file) + QStringLiteral(": ") + Text(reason);
    QCOMPARE(f.boxes.Texts(), QStringList({failure, kFailure}));
    QVERIFY(f.Log().contains(failure.toLocal8Bit() + "\r\n"));
    QVERIFY(!f.state->MailSendInProgress);
    QVERIFY(f.sendMail->isVisible());
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 0);
}

void TestSendMailTls::textOutsideAsciiByWhatTheServerOffers_data() {
    QTest::addColumn<QByteArray>("extensions");  // the answer to EHLO, after its first line
    QTest::addColumn<QByteArray>("mailFrom");
    QTest::addColumn<QByteArray>("body");  // after the subject line, up to the end of data
    const QByteArray labels = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n";
    QTest::newRow("8BITMIME offered: as typed, and MAIL FROM says so")
        << QByteArray("250-8BITMIME\r\n250 SIZE 10240000\r\n")
        << "MAIL FROM:<" + kSender + "> BODY=8BITMIME"
        << labels +
               "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xc3\xbc\xc3\x9f"
               "e \xe2\x82\xac\r\n";
    QTest::newRow("8BITMIME not offered: quoted-printable")
        << QByteArray("250 SIZE 10240000\r\n") << "MAIL FROM:<" + kSender + ">"
        << labels +
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
               "Gr=C3=BC=C3=9Fe =E2=82=AC\r\n";
}

void TestSendMailTls::textOutsideAsciiByWhatTheServerOffers() {
    QFETCH(QByteArray, extensions);
    QFETCH(QByteArray, mailFrom);
    QFETCH(QByteArray, body);
    TOpensslServer server(*pki_, "localhost");
    QVERIFY(server.Port() != 0);
    TSendFixture f(1, "1", static_cast<quint16>(server.Port()), false);
    f.state->Settings.TLSCAFile = pki_->CA();
    const QString typed = QStringLiteral("Gr\u00fc\u00dfe \u20ac");
    f.Send(typed, typed);
    server.Send("220 ready\r\n");
    QVERIFY(server.WaitFor("EHLO tesslane.invalid\r\n"));
    server.Send("250-mail.test\r\n" + extensions);
    QVERIFY2(server.WaitFor(mailFrom + "\r\n"), server.Output().constData());
    server.Send("250 ok\r\n");
    QVERIFY(server.WaitFor("RCPT TO:<" + kRecipient + ">\r\n"));
    server.Send("250 ok\r\n");
    QVERIFY(server.WaitFor("DATA\r\n"));
    server.Send("354 go ahead\r\n");
    const QByteArray data = "To: " + kRecipient + "\r\nFrom: " + kSender +
                            "\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_=E2=82=AC?=\r\n" + body +
                            "\r\n.\r\n";
    QVERIFY2(server.WaitFor(data), server.Output().constData());
    server.Send("250 queued\r\n");
    f.WaitForEnd();
    QCOMPARE(f.boxes.Texts(), QStringList(kSuccess));
}

QTEST_MAIN(TestSendMailTls)
#include "tst_SendMailTls.moc"
