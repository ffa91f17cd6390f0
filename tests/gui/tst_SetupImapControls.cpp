// The IMAP controls of the setup dialog's "E-Mail Notify" page: the protocol, the folder and the
// waiting for news; what they show and set, when they are enabled, the port that follows the
// protocol, where they stand in the tab order and on the page, and that at their defaults OK
// writes the settings file as it was written before they existed.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/SetupDialogFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

const QByteArray kHive =
    "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
    "\"RealName\"=\"Jane Doe\"\r\n";

struct TSetupFixture : TSetupDialogFixture {
    TSetupFixture() : TSetupDialogFixture(kHive) {
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "mail.example.invalid";
        s.POPUser = "jd";
        s.POPPasswd = "pw";
    }
    void OpenOnThePage() {
        Open();
        Control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    }
    QComboBox* Protocol() const { return Control<QComboBox>("MailProtocolCombo"); }
    QLineEdit* Folder() const { return Edit("IMAPFolderEditor"); }
    QCheckBox* Idle() const { return Check("IMAPIdleBox"); }
    QComboBox* Security() const { return Control<QComboBox>("POP3SecurityCombo"); }
    QLineEdit* Port() const { return Edit("POP3PortEditor"); }
};

bool Labelled(QWidget* control, const QString& text) {
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

// The names of the controls Tab reaches from `from`, `steps` times.
QStringList Tabbed(QWidget* from, int steps) {
    from->setFocus(Qt::TabFocusReason);
    QStringList order;
    if (!QTest::qWaitFor([from] { return QApplication::focusWidget() == from; }))
        return {QStringLiteral("no focus")};
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    return order;
}

}  // namespace

class TestSetupImapControls : public QObject {
    Q_OBJECT
  private slots:
    void controlsOnTheNotifyPage();
    void showAndSet_data();
    void showAndSet();
    void folderAndWaitingForImapOnly();
    void portFollowsTheProtocol_data();
    void portFollowsTheProtocol();
    void filledPortIsKept();
    void inTheTabOrder();
    void fitThePage();
    void dissabledNotifyKeepsThem();
    void defaultsLeaveTheFileAsItWas();
};

void TestSetupImapControls::controlsOnTheNotifyPage() {
    TSetupFixture f;
    f.Open();
    auto* page = f.Control<QTabWidget>("PageControl1")->widget(2);
    QStringList items;
    for (int i = 0; i < f.Protocol()->count(); ++i) items << f.Protocol()->itemText(i);
    QCOMPARE(items, QStringList({QStringLiteral("POP3"), QStringLiteral("IMAP")}));
    QVERIFY(!f.Protocol()->isEditable());
    QVERIFY(Labelled(f.Protocol(), QStringLiteral("Protocol:")));
    QVERIFY(Labelled(f.Folder(), QStringLiteral("Folder:")));
    QCOMPARE(f.Idle()->text(), QStringLiteral("&Wait for new mail"));
    for (QWidget* w : {static_cast<QWidget*>(f.Protocol()), static_cast<QWidget*>(f.Folder()),
                       static_cast<QWidget*>(f.Idle())}) {
        QVERIFY2(page->isAncestorOf(w), qPrintable(w->objectName()));
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(f.Folder()->maxLength(), 255);
}

void TestSetupImapControls::showAndSet_data() {
    QTest::addColumn<QByteArray>("protocol");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("idle");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("typed");  // null: the folder box left as filled
    QTest::addColumn<bool>("wait");
    QTest::newRow("POP3 to IMAP, the defaults otherwise")
        << QByteArray("0") << QByteArray("INBOX") << QByteArray("1") << 1 << QString() << true;
    QTest::newRow("IMAP, another folder, no waiting")
        << QByteArray("1") << QByteArray("INBOX") << QByteArray("1") << 1
        << QStringLiteral("Lists/Qt dev") << false;
    QTest::newRow("IMAP back to POP3 keeps the IMAP values")
        << QByteArray("1")
        << QByteArray(
               "Archiv/Gr\xc3\xbc\xc3\x9f"
               "e")
        << QByteArray("0") << 0 << QString() << false;
    QTest::newRow("waiting on again") << QByteArray("1") << QByteArray("Work") << QByteArray("0")
                                      << 1 << QStringLiteral("Work") << true;
}

void TestSetupImapControls::showAndSet() {
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, idle);
    QFETCH(int, chosen);
    QFETCH(QString, typed);
    QFETCH(bool, wait);
    TSetupFixture f;
    TSettings& s = f.state->Settings;
    s.MailProtocol = protocol;
    s.IMAPFolder = folder;
    s.IMAPIdle = idle;
    f.OpenOnThePage();
    QCOMPARE(f.Protocol()->currentIndex(), protocol.toInt());
    QCOMPARE(f.Folder()->text(), QString::fromUtf8(folder));
    QCOMPARE(f.Idle()->isChecked(), idle == "1");

    f.Protocol()->setCurrentIndex(chosen);
    if (!typed.isNull()) {
        f.Folder()->clear();
        QTest::keyClicks(f.Folder(), typed);
    }
    if (f.Idle()->isChecked() != wait) QTest::mouseClick(f.Idle(), Qt::LeftButton);
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    const QByteArray wantFolder = typed.isNull() ? folder : typed.toUtf8();
    const QByteArray wantIdle = wait ? "1" : "0";
    const QByteArray wantProtocol = QByteArray::number(chosen);
    QCOMPARE(s.MailProtocol, wantProtocol);
    QCOMPARE(s.IMAPFolder, wantFolder);
    QCOMPARE(s.IMAPIdle, wantIdle);
    const TSettings stored = f.Stored();
    QCOMPARE(stored.MailProtocol, wantProtocol);
    QCOMPARE(stored.IMAPFolder, wantFolder);
    QCOMPARE(stored.IMAPIdle, wantIdle);
}

// The folder and the waiting are IMAP's: a POP3 user can neither change them nor tab onto them.
void TestSetupImapControls::folderAndWaitingForImapOnly() {
    TSetupFixture f;
    f.state->Settings.MailProtocol = "1";
    f.OpenOnThePage();
    QVERIFY(f.Folder()->isEnabled());
    QVERIFY(f.Idle()->isEnabled());
    f.Protocol()->setCurrentIndex(0);
    QVERIFY(!f.Folder()->isEnabled());
    QVERIFY(!f.Idle()->isEnabled());
    f.Protocol()->setCurrentIndex(1);
    QVERIFY(f.Folder()->isEnabled());
    QVERIFY(f.Idle()->isEnabled());
    // Filled as POP3 the next time, also after IMAP was shown.
    f.Button("Button2")->click();
    f.state->Settings.MailProtocol = "0";
    f.OpenOnThePage();
    QVERIFY(!f.Folder()->isEnabled());
    QVERIFY(!f.Idle()->isEnabled());
    QVERIFY(f.Protocol()->isEnabled());
}

// A port box holding the standard port of the protocol left, for the security chosen, gets the
// standard port of the protocol chosen; any other port is the user's and stays.
void TestSetupImapControls::portFollowsTheProtocol_data() {
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("imapPort");  // after choosing IMAP; choosing POP3 again gives `port`
    const auto row = [](const char* name, int security, const char* port, const char* imap) {
        QTest::newRow(name) << security << QString::fromLatin1(port) << QString::fromLatin1(imap);
    };
    row("SSL/TLS, 995", 1, "995", "993");
    row("None, 110", 0, "110", "143");
    row("STARTTLS, 110", 2, "110", "143");
    row("empty stays empty", 1, "", "");
    row("an own port stays", 1, "1995", "1995");
    row("SSL/TLS, 110 is not its standard", 1, "110", "110");
    row("None, 995 is not its standard", 0, "995", "995");
}

void TestSetupImapControls::portFollowsTheProtocol() {
    QFETCH(int, security);
    QFETCH(QString, port);
    QFETCH(QString, imapPort);
    TSetupFixture f;
    f.OpenOnThePage();
    f.Security()->setCurrentIndex(security);
    f.Port()->setText(port);
    f.Protocol()->setCurrentIndex(1);
    QCOMPARE(f.Port()->text(), imapPort);
    f.Protocol()->setCurrentIndex(0);
    QCOMPARE(f.Port()->text(), port);
    // What OK stores is what the box shows.
    f.Protocol()->setCurrentIndex(1);
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.Stored().POPPort, imapPort.toLatin1());
    QCOMPARE(f.Stored().MailProtocol, QByteArray("1"));
}

// Filling the dialog is no choice of the user's: a stored IMAP account on POP3's port keeps it.
void TestSetupImapControls::filledPortIsKept() {
    TSetupFixture f;
    TSettings& s = f.state->Settings;
    s.MailProtocol = "1";
    s.POPSecurity = "1";
    s.POPPort = "995";
    f.OpenOnThePage();
    QCOMPARE(f.Protocol()->currentIndex(), 1);
    QCOMPARE(f.Port()->text(), QStringLiteral("995"));
    f.Button("Button2")->click();
    s.MailProtocol = "0";
    s.POPPort = "993";
    f.OpenOnThePage();
    QCOMPARE(f.Port()->text(), QStringLiteral("993"));
}

// With POP3 the page's tab order is as it was: server, user name, password; the folder comes in
// after the server once it is enabled; the protocol and the waiting close the page's order.
void TestSetupImapControls::inTheTabOrder() {
    TSetupFixture f;
    f.OpenOnThePage();
    QCOMPARE(Tabbed(f.Edit("POP3ServerEditor"), 2),
             QStringList({QStringLiteral("POP3UserEditor"), QStringLiteral("POP3PasswdEditor")}));
    QCOMPARE(Tabbed(f.Check("NotifyDesktopBox"), 1),
             QStringList(QStringLiteral("MailProtocolCombo")));
    f.Protocol()->setCurrentIndex(1);
    QCOMPARE(Tabbed(f.Edit("POP3ServerEditor"), 2),
             QStringList({QStringLiteral("IMAPFolderEditor"), QStringLiteral("POP3UserEditor")}));
    QCOMPARE(Tabbed(f.Check("NotifyDesktopBox"), 2),
             QStringList({QStringLiteral("MailProtocolCombo"), QStringLiteral("IMAPIdleBox")}));
}

// Run by the suite at the usual font and with the desktop's font at 192 dots per inch: the new
// controls show whole inside the page's group, over no other control; at the usual font the
// dialog keeps its designed size.
void TestSetupImapControls::fitThePage() {
    TSetupFixture f;
    f.OpenOnThePage();
    QVERIFY(QTest::qWaitForWindowExposed(f.setup.get()));
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) QCOMPARE(f.setup->size(), QSize(353, 357));
    auto* group = f.Control<QTabWidget>("PageControl1")->widget(2)->findChild<QGroupBox*>();
    QList<QWidget*> controls;
    for (QWidget* w : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) controls << w;
    for (QWidget* w : {static_cast<QWidget*>(f.Protocol()), static_cast<QWidget*>(f.Folder()),
                       static_cast<QWidget*>(f.Idle())}) {
        QVERIFY2(controls.contains(w), qPrintable(w->objectName()));
        QVERIFY2(group->contentsRect().contains(w->geometry()), qPrintable(w->objectName()));
        QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
        QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(w->objectName()));
        for (QWidget* other : controls)
            if (other != w)
                QVERIFY2(!w->geometry().intersects(other->geometry()),
                         qPrintable(w->objectName() + QLatin1String(" over ") +
                                    (other->objectName().isEmpty()
                                         ? QString::fromLatin1(other->metaObject()->className())
                                         : other->objectName())));
    }
    // The folder beside the server; the protocol and the waiting in the last rows.
    QCOMPARE(f.Folder()->y(), f.Edit("POP3ServerEditor")->y());
    QVERIFY(f.Folder()->x() > f.Edit("POP3ServerEditor")->geometry().right());
    QVERIFY(f.Protocol()->y() > f.Edit("WAVPathEditor")->geometry().bottom());
    QVERIFY(f.Idle()->y() > f.Protocol()->geometry().bottom());
}

// With mail notify off the mail values stay as they were, these with them.
void TestSetupImapControls::dissabledNotifyKeepsThem() {
    TSetupFixture f;
    f.OpenOnThePage();
    f.Check("DissableNotifyBox")->setChecked(true);
    f.Protocol()->setCurrentIndex(1);
    f.Folder()->setText(QStringLiteral("Other"));
    f.Idle()->setChecked(false);
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    const TSettings stored = f.Stored();
    QCOMPARE(stored.MailProtocol, QByteArray("0"));
    QCOMPARE(stored.IMAPFolder, QByteArray("INBOX"));
    QCOMPARE(stored.IMAPIdle, QByteArray("1"));
    QVERIFY(!f.Hive().contains("MailProtocol"));
}

// OK with every new control at its default writes the same bytes as the store writes for the
// settings without them, and names none of the added values.
void TestSetupImapControls::defaultsLeaveTheFileAsItWas() {
    TSetupDialogFixture f(kHive);
    f.state->Settings.POPDissabled = false;
    f.state->Settings.POPServer = "mail.example.invalid";
    f.state->Settings.POPUser = "jd";
    f.state->Settings.POPPasswdCommand = "printf pw";  // no sealed password, so no new seal
    // The store's file for these settings, as it is written without the dialog.
    const QString expectedFile = f.dir.filePath(QStringLiteral("expected.hive"));
    WriteHiveFile(expectedFile, kHive);
    SaveSettings(f.state->Settings, f.state->LoginName, {expectedFile, &f.protection, {}});
    f.Open();
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    QCOMPARE(f.Hive(), ReadFileBytes(expectedFile));
    for (const char* added :
         {"MailProtocol", "IMAPFolder", "IMAPIdle", "POPAuth", "SMTPAuth", "SMTPPasswdCommand"})
        QVERIFY2(!f.Hive().contains(added), added);
}

QTEST_MAIN(TestSetupImapControls)
#include "tst_SetupImapControls.moc"
