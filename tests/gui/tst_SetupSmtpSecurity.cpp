#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <optional>

#include "platform/OpenDialog.h"
#include "settings/SettingsStore.h"
#include "shell/SetupApply.h"
#include "shell/ui/SetupPages.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/SendMailTexts.h"
#include "support/SetupDialogFixture.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// The send page's controls in their tab order.
const char* const kSendPage[] = {"SMTPServerEditor", "SMTPEMailEditor", "SMTPSecurityBox",
                                 "SMTPPortEditor",   "SMTPAuthBox",     "SMTPUserEditor",
                                 "SMTPPasswdEditor", "TLSCAFileEditor", "TLSCAFileBtn"};

struct TSetupFixture : TSetupDialogFixture {
    using TSetupDialogFixture::TSetupDialogFixture;
    void Open() {
        TSetupDialogFixture::Open();
        Control<QTabWidget>("PageControl1")->setCurrentIndex(3);
    }
    QComboBox* Security() const { return Control<QComboBox>("SMTPSecurityBox"); }
    QCheckBox* Auth() const { return Control<QCheckBox>("SMTPAuthBox"); }
    // A message to the recipient from the send-mail window, to its end.
    void SendMail() {
        mainForm->Menus().SendEMail1->trigger();
        sendMail->findChild<QComboBox*>(QStringLiteral("ToEditor"))
            ->lineEdit()
            ->setText(QString::fromLatin1(kRecipient));
        sendMail->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, 10000);
    }
};

}  // namespace

class TestSetupSmtpSecurity : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void securityChoicesAndPasswordStars();
    void fitTheClientAreaInTabOrder();
    void filledFromTheStoreAndSavedOnOk();
    void okRefuses_data();
    void okRefuses();
    void withoutLoginTheLoginValuesStay();
    void browseCertificates();
    void refusedOkLeavesNothingInClear_data();
    void refusedOkLeavesNothingInClear();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestSetupSmtpSecurity::controlsAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");   // label of an edit box or drop-down, caption of a button
    QTest::addColumn<int>("maxLength");  // edit boxes only
    // The control's object name doubles as the row's tag, so a failure names the control. Rows
    // that are not edit boxes pass -1, which is never compared.
    const auto row = [](const char* name, const char* text, int maxLength) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << maxLength;
    };
    row("SMTPSecurityBox", "Security:", -1);
    row("SMTPPortEditor", "Port:", 5);
    row("SMTPAuthBox", "&Log in to the SMTP server", -1);
    row("SMTPUserEditor", "SMTP User Name:", 100);
    row("SMTPPasswdEditor", "SMTP Password", 100);
    row("TLSCAFileEditor", "Trusted certificates:", 255);
    row("TLSCAFileBtn", "&Browse", -1);
}

void TestSetupSmtpSecurity::controlsAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    TSetupFixture f;
    f.Open();
    auto* control = f.setup->findChild<QWidget*>(name);
    QVERIFY(control);
    QVERIFY2(!control->toolTip().isEmpty(), "no hint");
    QWidget* sheet = control->parentWidget();
    // Climbs from the control to the nearest ancestor named as a tab sheet; a control outside the
    // sheets ends the walk at null and fails the check after it.
    while (sheet != nullptr && !sheet->objectName().startsWith(QLatin1String("TabSheet")))
        sheet = sheet->parentWidget();
    QVERIFY(sheet);
    QCOMPARE(sheet->objectName(), QStringLiteral("TabSheet4"));
    // Check boxes and push buttons are both QAbstractButton and carry their own caption, ampersand
    // included, so they need no separate label and leave here.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QCOMPARE(button->text(), text);
        return;
    }
    bool labelled = false;
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
        labelled = labelled || label->text() == text;
    QVERIFY2(labelled, "label missing");
    // The drop-down gets this far too, but it has no length limit to compare.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->maxLength(), maxLength);
}

void TestSetupSmtpSecurity::securityChoicesAndPasswordStars() {
    TSetupFixture f;
    f.state->Settings.SMTPPasswd = "smtp-secret";
    f.Open();
    QStringList items;
    for (int i = 0; i < f.Security()->count(); ++i) items << f.Security()->itemText(i);
    // The order matters beyond the display: the index is the number kept in the store, so 1 there
    // selects SSL/TLS and choosing STARTTLS saves 2.
    QCOMPARE(items, (QStringList{QStringLiteral("None"), QStringLiteral("SSL/TLS"),
                                 QStringLiteral("STARTTLS")}));
    QCOMPARE(f.Security()->currentIndex(), 0);
    QLineEdit* password = f.Edit("SMTPPasswdEditor");
    QCOMPARE(password->text(), QStringLiteral("smtp-secret"));
    // The seeded password has 11 characters, so 11 stars are drawn while text() still returns the
    // clear value.
    QCOMPARE(password->displayText(), QString(11, QLatin1Char('*')));
}

void TestSetupSmtpSecurity::fitTheClientAreaInTabOrder() {
    TSetupFixture f;
    f.Open();
    // Positions and visibility are settled once the window is exposed, so the measuring waits for
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(f.setup.get()));
    auto* group = f.Control<QTabWidget>("PageControl1")->widget(3)->findChild<QGroupBox*>();
    QVERIFY(group);
    // The dialog keeps its size: the added rows share the page with the two of before.
    QCOMPARE(f.setup->minimumSize(), f.setup->maximumSize());
    QList<QRect> taken;
    for (const char* name : kSendPage) {
        auto* control = f.setup->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(control && control->isVisible(), name);
        // Controls may sit in different parents; mapping them all to the group box makes their
        // rectangles comparable.
        const QRect r(control->mapTo(group, QPoint(0, 0)), control->size());
        QVERIFY2(group->contentsRect().contains(r), name);
        QVERIFY2(control->height() >= control->minimumSizeHint().height(), name);
        // Comparing with the earlier rectangles covers each pair once: nine controls give 36
        // comparisons.
        for (const QRect& other : taken) QVERIFY2(!other.intersects(r), name);
        taken << r;
    }
    QStringList wanted;
    for (const char* name : kSendPage) wanted << QLatin1String(name);
    QStringList order;
    QWidget* w = f.Edit("SMTPServerEditor");
    // The focus chain is a ring that also holds labels and containers. The walk starts at the
    // first name in kSendPage, so the order needs no rotating, and the step limit ends it when a
    // control is missing from the ring.
    for (int steps = 0; steps < 500 && order.size() < wanted.size(); ++steps) {
        // A control that does not take Tab is left out of the order, which makes the final
        // comparison fail.
        if (wanted.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus) &&
            !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    }
    QCOMPARE(order, wanted);
}

void TestSetupSmtpSecurity::filledFromTheStoreAndSavedOnOk() {
    TSetupFixture f(kUserKey +
                    "\"SMTPServer\"=\"smtp.example.org\"\r\n"
                    "\"SMTPSecurity\"=\"1\"\r\n\"SMTPPort\"=\"4650\"\r\n\"SMTPAuth\"=\"1\"\r\n"
                    "\"SMTPUser\"=\"jane\"\r\n\"SMTPPasswd\"=\"clear-pw\"\r\n"
                    "\"TLSCAFile\"=\"" +
                    pki_->CA() + "\"\r\n");
    f.Open();
    QCOMPARE(f.Security()->currentIndex(), 1);
    QCOMPARE(f.Edit("SMTPPortEditor")->text(), QStringLiteral("4650"));
    QVERIFY(f.Auth()->isChecked());
    QCOMPARE(f.Edit("SMTPUserEditor")->text(), QStringLiteral("jane"));
    QCOMPARE(f.Edit("SMTPPasswdEditor")->text(), QStringLiteral("clear-pw"));
    QCOMPARE(f.Edit("TLSCAFileEditor")->text(), Text(pki_->CA()));

    f.Security()->setCurrentIndex(2);
    f.Edit("SMTPPortEditor")->clear();
    QTest::keyClicks(f.Edit("SMTPPortEditor"), QStringLiteral("587"));
    f.Edit("SMTPUserEditor")->setText(QStringLiteral("jane@example.org"));
    f.Edit("SMTPPasswdEditor")->setText(QStringLiteral("new-secret"));
    f.Ok();
    QVERIFY(f.boxes.Texts().isEmpty());
    QVERIFY(!f.setup->isVisible());
    const TSettings stored = f.Stored();
    QCOMPARE(stored.SMTPSecurity, QByteArray("2"));
    QCOMPARE(stored.SMTPPort, QByteArray("587"));
    QCOMPARE(stored.SMTPAuth, QByteArray("1"));
    QCOMPARE(stored.SMTPUser, QByteArray("jane@example.org"));
    QCOMPARE(stored.SMTPPasswd, QByteArray("new-secret"));
    QCOMPARE(stored.TLSCAFile, pki_->CA());
    QCOMPARE(f.state->Settings.SMTPPasswd, QByteArray("new-secret"));
    QVERIFY(!f.Hive().contains("new-secret"));
    QVERIFY(!f.Hive().contains("clear-pw"));
}

void TestSetupSmtpSecurity::okRefuses_data() {
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("auth");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("certificates");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, int security, const char* port, bool auth,
                        const char* user, const char* password, const QString& certificates,
                        const QString& message) {
        QTest::newRow(name) << security << QString::fromLatin1(port) << auth
                            << QString::fromLatin1(user) << QString::fromLatin1(password)
                            << certificates << message;
    };
    const QString port = QString::fromLatin1(kSmtpPortRefusal);
    const QString unusable = QString::fromLatin1(kUnusableCertificates);
    const QString none;
    row("port 0", 2, "0", false, "", "", none, port);
    row("port 65536", 2, "65536", false, "", "", none, port);
    row("port with letters", 0, "25x", false, "", "", none, port);
    row("login in the clear", 0, "", true, "u", "p", none, QString::fromLatin1(kSmtpLoginNeedsTls));
    row("login without a user", 1, "", true, "", "p", none, QString::fromLatin1(kNoSmtpUser));
    row("login without a password", 2, "", true, "u", "", none,
        QString::fromLatin1(kNoSmtpPassword));
    // The trusted certificates come after the port, before the login.
    row("no certificates file", 2, "", true, "", "", Text(pki_->Path("none.pem")),
        unusable + QStringLiteral("No such file or directory"));
    row("a folder for certificates", 1, "", false, "", "", Text(pki_->Path("")),
        unusable + QStringLiteral("Is a directory"));
    row("a key for certificates", 1, "", false, "", "", Text(pki_->Path("localhost.key")),
        unusable + QStringLiteral("no certificate in it"));
    row("port before certificates", 1, "x", false, "", "", Text(pki_->Path("none.pem")), port);
}

void TestSetupSmtpSecurity::okRefuses() {
    QFETCH(int, security);
    QFETCH(QString, port);
    QFETCH(bool, auth);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, certificates);
    QFETCH(QString, message);
    TSetupFixture f(kUserKey + "\"RealName\"=\"Jane Doe\"\r\n");
    const QByteArray before = f.Hive();
    f.Open();
    f.Edit("SMTPServerEditor")->setText(QStringLiteral("smtp.example.org"));
    f.Security()->setCurrentIndex(security);
    QTest::keyClicks(f.Edit("SMTPPortEditor"), port);
    f.Auth()->setChecked(auth);
    f.Edit("SMTPUserEditor")->setText(user);
    f.Edit("SMTPPasswdEditor")->setText(password);
    f.Edit("TLSCAFileEditor")->setText(certificates);
    f.Ok();
    QCOMPARE(f.boxes.Texts(), QStringList(message));
    QVERIFY(f.setup->isVisible());
    QCOMPARE(f.Hive(), before);
    // As with an empty POP value: what came before the page's own values is in effect already;
    // none of those is until all of them pass.
    QCOMPARE(f.state->Settings.SMTPServer, QByteArray("smtp.example.org"));
    QCOMPARE(f.state->Settings.SMTPSecurity, QByteArray("0"));
    QCOMPARE(f.state->Settings.SMTPPort, QByteArray());
    QCOMPARE(f.state->Settings.TLSCAFile, QByteArray());
    QCOMPARE(f.state->Settings.SMTPAuth, QByteArray("0"));
}

void TestSetupSmtpSecurity::withoutLoginTheLoginValuesStay() {
    TSetupFixture f;
    f.state->Settings.SMTPUser = "kept";
    f.state->Settings.SMTPPasswd = "kept-pw";
    f.Open();
    f.Edit("SMTPUserEditor")->clear();
    f.Edit("SMTPPasswdEditor")->clear();
    f.Ok();
    QVERIFY(f.boxes.Texts().isEmpty());
    QCOMPARE(f.Stored().SMTPUser, QByteArray("kept"));
    QCOMPARE(f.Stored().SMTPPasswd, QByteArray("kept-pw"));
    QCOMPARE(f.Stored().SMTPSecurity, QByteArray("0"));
    QCOMPARE(f.Stored().SMTPAuth, QByteArray("0"));
}

void TestSetupSmtpSecurity::browseCertificates() {
    TSetupFixture f;
    f.Open();
    f.Edit("TLSCAFileEditor")->setText(QStringLiteral("/old.pem"));
    f.Control<QPushButton>("TLSCAFileBtn")->click();  // cancelled
    QCOMPARE(f.Edit("TLSCAFileEditor")->text(), QStringLiteral("/old.pem"));
    const QString picked = f.dir.filePath(QStringLiteral("my ca.pem"));
    QVERIFY(QFile::copy(Text(pki_->CA()), picked));
    f.openDialog.answer = picked;
    f.Control<QPushButton>("TLSCAFileBtn")->click();
    QCOMPARE(f.Edit("TLSCAFileEditor")->text(), picked);
    QCOMPARE(f.openDialog.filters, QStringList(2, QString::fromLatin1(kCertificatesFilter)));
    f.Ok();
    QCOMPARE(f.Stored().TLSCAFile, picked.toLocal8Bit());
}

// With SSL/TLS or STARTTLS in effect, None is chosen and OK is refused for another value of the
// page; after Cancel the next send still secures its connection, so the server on its port hears
// nothing of the message in clear.
void TestSetupSmtpSecurity::refusedOkLeavesNothingInClear_data() {
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("typedPort");
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("certificates");
    QTest::addColumn<QString>("message");
    const QString none;
    QTest::newRow("SSL/TLS, a port that is none")
        << 1 << QStringLiteral("abc") << false << none << QString::fromLatin1(kSmtpPortRefusal);
    QTest::newRow("STARTTLS, a port that is none")
        << 2 << QStringLiteral("abc") << false << none << QString::fromLatin1(kSmtpPortRefusal);
    QTest::newRow("SSL/TLS, a login")
        << 1 << none << true << none << QString::fromLatin1(kSmtpLoginNeedsTls);
    QTest::newRow("SSL/TLS, no certificates file")
        << 1 << none << false << Text(pki_->Path("none.pem"))
        << QString::fromLatin1(kUnusableCertificates) + QStringLiteral("No such file or directory");
}

void TestSetupSmtpSecurity::refusedOkLeavesNothingInClear() {
    QFETCH(int, security);
    QFETCH(QString, typedPort);
    QFETCH(bool, login);
    QFETCH(QString, certificates);
    QFETCH(QString, message);
    // A plain SMTP server, on the port set and the program's own SMTP port.
    P server({P::Send("220 ready\r\n"), P::Expect("HELO tesslane.invalid\r\n"),
              P::Send("250 hello\r\n"), P::Expect("MAIL FROM:<" + kSender + ">\r\n"),
              P::Send("250 ok\r\n"), P::Expect("RCPT TO:<" + kRecipient + ">\r\n"),
              P::Send("250 ok\r\n"), P::Expect("DATA\r\n"), P::Send("354 go\r\n")});
    TSetupFixture f(kUserKey + "\"RealName\"=\"Jane Doe\"\r\n", {0, 0, 0, server.Port()});
    TSettings& s = f.state->Settings;
    s.SMTPServer = "127.0.0.1";
    s.EMailAddress = kSender;
    s.SMTPSecurity = QByteArray::number(security);
    s.SMTPPort = QByteArray::number(server.Port());
    f.Open();
    f.Security()->setCurrentIndex(0);
    if (!typedPort.isNull()) f.Edit("SMTPPortEditor")->setText(typedPort);
    if (login) {
        f.Auth()->setChecked(true);
        f.Edit("SMTPUserEditor")->setText(QStringLiteral("jd"));
        f.Edit("SMTPPasswdEditor")->setText(QStringLiteral("Smtp-secret-4711"));
    }
    if (!certificates.isNull()) f.Edit("TLSCAFileEditor")->setText(certificates);
    f.Ok();
    QCOMPARE(f.boxes.Texts(), QStringList(message));
    f.Button("Button2")->click();
    QVERIFY(f.setup->isHidden());
    QCOMPARE(s.SMTPSecurity, QByteArray::number(security));

    f.SendMail();
    QCOMPARE(server.Connections(), 1);
    QVERIFY2(!server.Received().contains("HELO"), server.Received().constData());
    QVERIFY(!server.Received().contains("MAIL"));
    QVERIFY(!server.Received().contains(kRecipient));
}

QTEST_MAIN(TestSetupSmtpSecurity)
#include "tst_SetupSmtpSecurity.moc"
