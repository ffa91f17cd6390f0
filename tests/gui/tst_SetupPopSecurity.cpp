// The POP server's security, port and trusted certificates on the setup dialog's "E-Mail Notify"
// page: the controls, where they stand, what they show and set, what OK says of a port that is
// none, and that a refused OK leaves the next check as secure as it was.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "platform/ui/SpinEdit.h"
#include "settings/SettingsStore.h"
#include "shell/SetupApply.h"
#include "shell/ui/SetupPages.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/SetupDialogFixture.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// The seeded user key holds a real name and nothing about POP, so the POP values a test starts
// from are the ones it puts into the settings itself.
const QByteArray kHive =
    "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
    "\"RealName\"=\"Jane Doe\"\r\n";
// Compared whole with the text of the message box, so a change of wording in the dialog has to be
// made here too.
const QString kBadPort = QStringLiteral(
    "The POP port must be a number from 1 to 65535, or empty for the standard port.");

struct TSetupFixture : TSetupDialogFixture {
    explicit TSetupFixture(TPorts ports = {0, 0, 0, 0}) : TSetupDialogFixture(kHive, ports) {
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "pop.example.invalid";
        s.POPUser = "jd";
        s.POPPasswd = "pw";
    }
    QComboBox* Security() const { return Control<QComboBox>("POP3SecurityCombo"); }
    QLineEdit* Port() const { return Control<QLineEdit>("POP3PortEditor"); }
    QLineEdit* Certificates() const { return Control<QLineEdit>("POP3TLSCAFileEditor"); }
};

// Searches everything below the control's parent for a label with exactly this text. The control
// must have a parent, and the label's position is not looked at.
bool Labelled(QWidget* control, const QString& text) {
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

}  // namespace

class TestSetupPopSecurity : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        pki_ = std::make_unique<TTestPki>();
        QVERIFY2(pki_->Ok(), pki_->Log().constData());
    }
    void controlsOnTheNotifyPage();
    void inTheTabOrderAfterThePassword();
    void fitTheFixedClientArea();
    void showAndSet_data();
    void showAndSet();
    void badPortStopsBeforeSaving_data();
    void badPortStopsBeforeSaving();
    void dissabledNotifyKeepsThem();
    void certificatesOnBothMailPages();
    void refusedOkLeavesNothingInClear_data();
    void refusedOkLeavesNothingInClear();

  private:
    std::unique_ptr<TTestPki> pki_;
};

void TestSetupPopSecurity::controlsOnTheNotifyPage() {
    TSetupFixture f;
    f.Open();
    QComboBox* security = f.Security();
    QStringList items;
    // The order matters as much as the texts: the index of the chosen item is the number that gets
    // saved, so SSL/TLS must stay at 1 and STARTTLS at 2.
    for (int i = 0; i < security->count(); ++i) items << security->itemText(i);
    QCOMPARE(items, QStringList({QStringLiteral("None"), QStringLiteral("SSL/TLS"),
                                 QStringLiteral("STARTTLS")}));
    QVERIFY(!security->isEditable());
    QVERIFY(Labelled(security, QStringLiteral("Security:")));
    QVERIFY(Labelled(f.Port(), QStringLiteral("Port:")));
    QVERIFY(!security->toolTip().isEmpty());
    QVERIFY(!f.Port()->toolTip().isEmpty());
    // Five characters are just enough for 65535.
    QCOMPARE(f.Port()->maxLength(), 5);
    auto* pages = f.Control<QTabWidget>("PageControl1");
    QVERIFY(pages->widget(2)->isAncestorOf(security));
    QVERIFY(pages->widget(2)->isAncestorOf(f.Port()));
    QCOMPARE(pages->widget(2)->objectName(), QStringLiteral("TabSheet3"));
}

void TestSetupPopSecurity::inTheTabOrderAfterThePassword() {
    TSetupFixture f;
    f.Open();
    f.Control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    QWidget* password = f.Control<QLineEdit>("POP3PasswdEditor");
    password->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), password);
    QStringList order;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
             QStringList({QStringLiteral("POP3SecurityCombo"), QStringLiteral("POP3PortEditor"),
                          QStringLiteral("POP3TLSCAFileEditor"), QStringLiteral("POP3TLSCAFileBtn"),
                          QStringLiteral("SpinEdit")}));
}

// The page keeps the dialog's size, each control wholly inside its group, none over another,
// rows top to bottom in the order of the fields.
void TestSetupPopSecurity::fitTheFixedClientArea() {
    TSetupFixture f;
    f.Open();
    auto* pages = f.Control<QTabWidget>("PageControl1");
    pages->setCurrentIndex(2);
    QCOMPARE(f.setup->size(), QSize(353, 357));
    auto* group = pages->widget(2)->findChild<QGroupBox*>();
    QList<QWidget*> controls;
    for (QWidget* w : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) controls << w;
    for (QWidget* w : controls) {
        QVERIFY2(group->contentsRect().contains(w->geometry()), qPrintable(w->objectName()));
        for (QWidget* other : controls)
            if (other != w)
                QVERIFY2(
                    !w->geometry().intersects(other->geometry()),
                    qPrintable(w->objectName() + QLatin1String(" over ") + other->objectName()));
    }
    QWidget* password = f.Control<QLineEdit>("POP3PasswdEditor");
    QVERIFY(f.Security()->y() > password->y());
    QCOMPARE(f.Port()->y() + f.Port()->height() / 2,
             f.Security()->y() + f.Security()->height() / 2);
    QVERIFY(f.Port()->x() > f.Security()->x() + f.Security()->width());
    QVERIFY(f.Control<TSpinEdit>("SpinEdit")->y() > f.Security()->y() + f.Security()->height());
    // The trusted certificates between how the server is reached and the interval.
    QVERIFY(f.Certificates()->y() > f.Security()->y() + f.Security()->height());
    QVERIFY(f.Control<TSpinEdit>("SpinEdit")->y() >
            f.Certificates()->y() + f.Certificates()->height());
    QVERIFY(f.Port()->width() >=
            f.Port()->fontMetrics().horizontalAdvance(QStringLiteral("65535")));
}

// The first two columns are the settings before the dialog opens and shownIndex is what it must
// then show. chosenIndex and typed are entered, and savedPort is what OK must leave behind.
void TestSetupPopSecurity::showAndSet_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("chosenIndex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("savedPort");
    // An empty port is saved as empty, not replaced by a number.
    QTest::newRow("none to SSL/TLS, standard port")
        << QByteArray("0") << QByteArray() << 0 << 1 << QString() << QByteArray();
    QTest::newRow("SSL/TLS to STARTTLS on 1110") << QByteArray("1") << QByteArray("995") << 1 << 2
                                                 << QStringLiteral("1110") << QByteArray("1110");
    // The port is saved as a plain number: the blank and the zero in front are dropped, giving
    // 110.
    QTest::newRow("STARTTLS to none, blanks around the port")
        << QByteArray("2") << QByteArray("110") << 2 << 0 << QStringLiteral(" 0110 ")
        << QByteArray("110");
    QTest::newRow("highest port") << QByteArray("0") << QByteArray() << 0 << 0
                                  << QStringLiteral("65535") << QByteArray("65535");
}

void TestSetupPopSecurity::showAndSet() {
    QFETCH(QByteArray, security);
    QFETCH(QByteArray, port);
    QFETCH(int, shownIndex);
    QFETCH(int, chosenIndex);
    QFETCH(QString, typed);
    QFETCH(QByteArray, savedPort);
    TSetupFixture f;
    // Set before Open(), since the controls are checked against these values straight after it.
    f.state->Settings.POPSecurity = security;
    f.state->Settings.POPPort = port;
    f.Open();
    QCOMPARE(f.Security()->currentIndex(), shownIndex);
    QCOMPARE(f.Port()->text(), QString::fromLatin1(port));
    f.Security()->setCurrentIndex(chosenIndex);
    f.Port()->setText(typed);
    f.Ok();
    // No message and a hidden dialog together mean that OK was accepted.
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    const QByteArray chosen = QByteArray::number(chosenIndex);
    // The result is checked twice, in the settings in memory and in what Stored() gives back.
    QCOMPARE(f.state->Settings.POPSecurity, chosen);
    QCOMPARE(f.state->Settings.POPPort, savedPort);
    QCOMPARE(f.Stored().POPSecurity, chosen);
    QCOMPARE(f.Stored().POPPort, savedPort);
}

// 0 and 65536 lie just outside the range at either end. The blank in "1 2" is inside the text, so
// trimming the ends cannot make it a number. Keep new rows to five characters, as the editor holds
// no more and its text is compared with the typed one.
void TestSetupPopSecurity::badPortStopsBeforeSaving_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("0") << QStringLiteral("0");
    QTest::newRow("65536") << QStringLiteral("65536");
    QTest::newRow("a name") << QStringLiteral("pop3");
    QTest::newRow("a sign") << QStringLiteral("-1");
    QTest::newRow("two numbers") << QStringLiteral("1 2");
}

void TestSetupPopSecurity::badPortStopsBeforeSaving() {
    QFETCH(QString, typed);
    TSetupFixture f;
    // Taken before the dialog opens, to show later that the refused OK wrote nothing to the file.
    const QByteArray hive = ReadFileBytes(f.paths.hiveFile);
    f.Open();
    f.Control<QLineEdit>("POP3ServerEditor")->setText(QStringLiteral("pop.new.invalid"));
    f.Security()->setCurrentIndex(1);
    f.Port()->setText(typed);
    // Differs from the 10 expected below, so an interval taken too early would show.
    f.Control<TSpinEdit>("SpinEdit")->setValue(55);
    f.Ok();
    QCOMPARE(f.boxes.Texts(), QStringList(kBadPort));
    QVERIFY(f.setup->isVisible());
    // The dialog stays open with the wrong text still in place, ready to be corrected.
    QCOMPARE(f.Port()->text(), typed);
    QCOMPARE(ReadFileBytes(f.paths.hiveFile), hive);
    // As with an empty POP value: the values before are taken, the later ones not.
    QCOMPARE(f.state->Settings.POPServer, QByteArray("pop.new.invalid"));
    QCOMPARE(f.state->Settings.POPPort, QByteArray());
    // The interval comes after the port, so the refused port keeps it at 10 although 55 was
    // entered.
    QCOMPARE(f.state->Settings.POPInterval, std::uint16_t{10});
    // Put right, OK goes through.
    f.boxes.Clear();
    // Only the port is entered again; the SSL/TLS choice made before the refused OK is still in
    // the dialog and is saved as 1 below.
    f.Port()->setText(QStringLiteral("995"));
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    QCOMPARE(f.Stored().POPPort, QByteArray("995"));
    QCOMPARE(f.Stored().POPSecurity, QByteArray("1"));
}

// With mail notify off, how the server is reached stays as it was, like the server itself.
void TestSetupPopSecurity::dissabledNotifyKeepsThem() {
    TSetupFixture f;
    // Both values differ from what is entered below, so a saved change could not go unnoticed.
    f.state->Settings.POPSecurity = "2";
    f.state->Settings.POPPort = "110";
    f.Open();
    f.Control<QCheckBox>("DissableNotifyBox")->setChecked(true);
    f.Security()->setCurrentIndex(0);
    // With mail notify on this text would be refused; here OK must pass over it without a message.
    f.Port()->setText(QStringLiteral("no port"));
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    QCOMPARE(f.Stored().POPSecurity, QByteArray("2"));
    QCOMPARE(f.Stored().POPPort, QByteArray("110"));
}

// One value on both mail pages: filled into both, what either is given shows in the other, and
// OK takes it from either, with mail notify off too (it is the send page's as well).
void TestSetupPopSecurity::certificatesOnBothMailPages() {
    TSetupFixture f;
    f.state->Settings.TLSCAFile = pki_->CA();
    f.Open();
    QLineEdit* pop = f.Certificates();
    QLineEdit* send = f.Edit("TLSCAFileEditor");
    QVERIFY(Labelled(pop, QStringLiteral("Trusted certificates:")));
    QCOMPARE(pop->maxLength(), 255);
    QCOMPARE(pop->toolTip(), send->toolTip());
    QCOMPARE(pop->text(), QString::fromLocal8Bit(pki_->CA()));
    QCOMPARE(send->text(), pop->text());

    pop->clear();
    QTest::keyClicks(pop, QStringLiteral("/srv/x"));
    QCOMPARE(send->text(), QStringLiteral("/srv/x"));
    QTest::keyClicks(send, QStringLiteral(".pem"));
    QCOMPARE(pop->text(), QStringLiteral("/srv/x.pem"));

    const QString picked = QString::fromLocal8Bit(pki_->Path("localhost.pem"));
    f.openDialog.answer = picked;
    auto* browse = f.Control<QPushButton>("POP3TLSCAFileBtn");
    QCOMPARE(browse->text(), QStringLiteral("B&rowse"));
    browse->click();
    QCOMPARE(f.openDialog.filters, QStringList(QString::fromLatin1(kCertificatesFilter)));
    QCOMPARE(pop->text(), picked);
    QCOMPARE(send->text(), picked);

    f.Check("DissableNotifyBox")->setChecked(true);
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.Stored().TLSCAFile, picked.toLocal8Bit());
}

// With SSL/TLS or STARTTLS in effect, None is chosen and OK is refused for another value of the
// dialog; after Cancel the next check still secures its connection, so the server listening on
// the port a plain check would use hears neither the user name nor the password.
void TestSetupPopSecurity::refusedOkLeavesNothingInClear_data() {
    QTest::addColumn<QByteArray>("security");
    QTest::addColumn<bool>("ownPort");  // the server's port given as the POP port
    QTest::addColumn<QString>("typedPort");
    QTest::addColumn<QString>("certificates");
    QTest::addColumn<QString>("smtpPort");
    QTest::addColumn<QString>("message");
    const QString none;
    QTest::newRow("SSL/TLS, a port that is none")
        << QByteArray("1") << true << QStringLiteral("abc") << none << none << kBadPort;
    QTest::newRow("STARTTLS, a port that is none")
        << QByteArray("2") << false << QStringLiteral("abc") << none << none << kBadPort;
    QTest::newRow("SSL/TLS, no certificates file")
        << QByteArray("1") << true << none << Text(pki_->Path("none.pem")) << none
        << QString::fromLatin1(kUnusableCertificates) + QStringLiteral("No such file or directory");
    QTest::newRow("STARTTLS, the send page refused")
        << QByteArray("2") << false << none << none << QStringLiteral("25x")
        << QString::fromLatin1(kSmtpPortRefusal);
}

void TestSetupPopSecurity::refusedOkLeavesNothingInClear() {
    QFETCH(QByteArray, security);
    QFETCH(bool, ownPort);
    QFETCH(QString, typedPort);
    QFETCH(QString, certificates);
    QFETCH(QString, smtpPort);
    QFETCH(QString, message);
    const QByteArray password = "Pop-secret-4711";
    // A plain mailbox server, on the POP3 port of the program.
    P server({P::Send("+OK ready\r\n"), P::Expect("USER jd\r\n"), P::Send("+OK\r\n"),
              P::Expect("PASS " + password + "\r\n"), P::Send("+OK\r\n"), P::Expect("STAT\r\n"),
              P::Send("+OK 0 0\r\n"), P::Expect("QUIT\r\n")});
    TSetupFixture f({0, 0, server.Port(), 0});
    TSettings& s = f.state->Settings;
    s.POPServer = "127.0.0.1";
    s.POPPasswd = password;
    s.POPSecurity = security;
    if (ownPort) s.POPPort = QByteArray::number(server.Port());
    f.Open();
    f.Security()->setCurrentIndex(0);
    if (!typedPort.isNull()) f.Port()->setText(typedPort);
    if (!certificates.isNull()) f.Certificates()->setText(certificates);
    if (!smtpPort.isNull()) f.Edit("SMTPPortEditor")->setText(smtpPort);
    f.Ok();
    QCOMPARE(f.boxes.Texts(), QStringList(message));
    f.Button("Button2")->click();
    QVERIFY(f.setup->isHidden());
    QCOMPARE(s.POPSecurity, security);

    f.mainForm->Menus().CheckMail1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!f.state->MailCheckInProgress, 10000);
    QCOMPARE(server.Connections(), 1);
    QVERIFY2(!server.Received().contains("USER"), server.Received().constData());
    QVERIFY(!server.Received().contains("PASS"));
    QVERIFY(!server.Received().contains(password));
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSetupPopSecurity)
#include "tst_SetupPopSecurity.moc"
