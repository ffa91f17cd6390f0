// The POP server's security and port on the setup dialog's "E-Mail Notify" page: the controls,
// where they stand, what they show and set, and what OK says of a port that is none.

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
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/SetupDialogFixture.h"

using namespace tesslane;
using namespace tesslane::test;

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

// Mail notify is on and server, user and password are filled in, which leaves the port as the one
// POP value a test gets wrong. The values go straight into the settings in memory, so a test can
// add its own between building the fixture and calling Open().
struct TSetupFixture : TSetupDialogFixture {
    TSetupFixture() : TSetupDialogFixture(kHive) {
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "pop.example.invalid";
        s.POPUser = "jd";
        s.POPPasswd = "pw";
    }
    QComboBox* Security() const { return Control<QComboBox>("POP3SecurityCombo"); }
    QLineEdit* Port() const { return Control<QLineEdit>("POP3PortEditor"); }
};

// Searches everything below the control's parent for a label with exactly this text. The control
// must have a parent, and the label's position is not looked at.
bool Labelled(QWidget* control, const QString& text) {
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

}  // namespace

// Each test builds its own fixture, so no settings, hive or open dialog carry over from one test
// or data row to the next. A slot ending in _data feeds its rows to the slot of the same name
// without the ending.
class TestSetupPopSecurity : public QObject {
    Q_OBJECT
  private slots:
    void controlsOnTheNotifyPage();
    void inTheTabOrderAfterThePassword();
    void fitTheFixedClientArea();
    void showAndSet_data();
    void showAndSet();
    void badPortStopsBeforeSaving_data();
    void badPortStopsBeforeSaving();
    void dissabledNotifyKeepsThem();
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
    // The page has to be the current one, because a control on a hidden page cannot take the
    // focus.
    f.Control<QTabWidget>("PageControl1")->setCurrentIndex(2);
    QWidget* password = f.Control<QLineEdit>("POP3PasswdEditor");
    password->setFocus(Qt::TabFocusReason);
    // Focus may arrive only once the window is active, so this waits for it instead of checking
    // once.
    QTRY_COMPARE(QApplication::focusWidget(), password);
    QStringList order;
    for (int i = 0; i < 3; ++i) {
        // Each Tab goes to whichever control has the focus by then, so the three names recorded
        // are the real path from the password onwards.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, QStringList({QStringLiteral("POP3SecurityCombo"),
                                 QStringLiteral("POP3PortEditor"), QStringLiteral("SpinEdit")}));
}

// The page keeps the dialog's size, each control wholly inside its group, none over another,
// rows top to bottom in the order of the fields.
void TestSetupPopSecurity::fitTheFixedClientArea() {
    TSetupFixture f;
    f.Open();
    auto* pages = f.Control<QTabWidget>("PageControl1");
    // Without this the controls would count as not visible, the list below would stay empty and
    // its loops would check nothing.
    pages->setCurrentIndex(2);
    QCOMPARE(f.setup->size(), QSize(353, 357));
    auto* group = pages->widget(2)->findChild<QGroupBox*>();
    QList<QWidget*> controls;
    // Only direct children are taken: their geometry is in the group's own coordinates, as
    // contentsRect() is, and the inner parts of a compound control do not count as overlapping it.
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
    // The middles are compared, not the tops, so the two may differ in height and still stand on
    // one row.
    QCOMPARE(f.Port()->y() + f.Port()->height() / 2,
             f.Security()->y() + f.Security()->height() / 2);
    QVERIFY(f.Port()->x() > f.Security()->x() + f.Security()->width());
    QVERIFY(f.Control<TSpinEdit>("SpinEdit")->y() > f.Security()->y() + f.Security()->height());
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

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSetupPopSecurity)
#include "tst_SetupPopSecurity.moc"
