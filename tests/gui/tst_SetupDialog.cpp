#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <optional>

#include "platform/OpenDialog.h"
#include "platform/Sockets.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/TrayIcon.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/LoopbackClient.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/SetupDialogFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// The controls and the settings they stand for, as the user sees them.
struct TTextRow {
    // The object name that findChild() looks for. It is also the message when a check on the row
    // fails, and Second() builds the row's test value from it.
    const char* name;
    QByteArray TSettings::*setting;
};
const TTextRow kTexts[] = {
    {"RealNameEditor", &TSettings::RealName},      {"HomePhoneEditor", &TSettings::HPhone},
    {"OfficePhoneEditor", &TSettings::OPhone},     {"PlanEditor", &TSettings::Plan},
    {"ProjectEditor", &TSettings::Project},        {"POP3ServerEditor", &TSettings::POPServer},
    {"POP3UserEditor", &TSettings::POPUser},       {"POP3PasswdEditor", &TSettings::POPPasswd},
    {"WAVPathEditor", &TSettings::POPSoundPath},   {"SMTPServerEditor", &TSettings::SMTPServer},
    {"SMTPEMailEditor", &TSettings::EMailAddress}, {"WWWEditor", &TSettings::ProgramsWWW},
    {"MailEditor", &TSettings::ProgramsMail},      {"NewsEditor", &TSettings::ProgramsNews},
    {"TalkEditor", &TSettings::ProgramsTalk},      {"FTPEditor", &TSettings::ProgramsFTP},
    {"IRCEditor", &TSettings::ProgramsIRC},
};
struct TCheckRow {
    const char* name;
    bool TSettings::*setting;
};
const TCheckRow kChecks[] = {
    {"FingerBox", &TSettings::Enable},
    {"InfoBox", &TSettings::EnableInfo},
    {"UserLBox", &TSettings::EnableList},
    {"UserInfoBox", &TSettings::EnableUserInfo},
    {"CheckBox1", &TSettings::EnableDayTime},
    {"CheckBox2", &TSettings::Beep},
    {"ShowMailCheckBox", &TSettings::ShowMailChecked},
    {"DissableNotifyBox", &TSettings::POPDissabled},
    {"ShowProgramsIcon", &TSettings::ProgramsTIcon},
    {"IntervalBox", &TSettings::POPIntChecking},
    {"StartupBox", &TSettings::POPStartCheck},
    {"DialogBox", &TSettings::POPNDialog},
    {"SoundBox", &TSettings::POPSound},
    {"TrayIconBox", &TSettings::POPTrayIcon},
    {"NotifyDesktopBox", &TSettings::NotifyDesktop},
};

// Two records that differ in every member, mail notify on in both so the POP boxes are taken.
TSettings First() {
    TSettings s;
    s.Enable = true;
    s.EnableList = false;
    s.EnableInfo = true;
    s.EnableUserInfo = false;
    s.EnableDayTime = true;
    s.Beep = false;
    s.RealName = "Ann Able";
    s.HPhone = "111";
    s.OPhone = "222";
    s.Plan = "/a/plan.txt";
    s.Project = "/a/project.txt";
    // No control shows this value, so OK has to leave it as it is.
    s.MLChecked = "03.12.96 16:05:00";
    s.POPServer = "pop.a.invalid";
    s.POPUser = "ann";
    s.POPPasswd = "pw-a";
    s.POPIntChecking = true;
    s.POPStartCheck = false;
    // Within the number box's range of 5 to 999, and neither the default 10 nor the 999 of the
    // second record, so a value that was not carried over is noticed.
    s.POPInterval = 17;
    s.POPNDialog = true;
    s.POPSound = false;
    s.POPTrayIcon = true;
    s.POPSoundPath = "/a/ding.wav";
    s.POPDissabled = false;
    s.ShowMailChecked = true;
    s.SMTPServer = "smtp.a.invalid";
    s.EMailAddress = "ann@a.invalid";
    s.ProgramsWWW = "/a/www";
    s.ProgramsMail = "/a/mail";
    s.ProgramsNews = "/a/news";
    s.ProgramsIRC = "/a/irc";
    s.ProgramsFTP = "/a/ftp";
    s.ProgramsTalk = "/a/talk";
    s.ProgramsTIcon = false;
    return s;
}

TSettings Second() {
    // Starts from the first record, flips each box and gives each text "b-" and its control's
    // name: HPhone becomes "b-HomePhoneEditor". As no two texts are alike, two mixed up fields
    // show at once. MLChecked is in neither table and keeps its value.
    TSettings s = First();
    for (const TCheckRow& c : kChecks) s.*c.setting = !(s.*c.setting);
    // The loop above has just turned this to true. With notify off OK would skip the POP edit
    // boxes, so it is set back.
    s.POPDissabled = false;
    for (const TTextRow& t : kTexts) s.*t.setting = "b-" + QByteArray(t.name);
    s.POPInterval = 999;
    return s;
}

struct TSetupFixture : TSetupDialogFixture {
    using TSetupDialogFixture::TSetupDialogFixture;
    quint16 DaytimePort() { return static_cast<quint16>(core->Sockets1().ListeningPort()); }
    quint16 FingerPort() { return static_cast<quint16>(core->Sockets().ListeningPort()); }
};

// A connection to a port nothing listens on is refused at once on loopback.
bool Refused(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A connection that is neither made nor refused within 2 seconds counts as refused too.
    return !socket.waitForConnected(2000);
}

// Reads until the server closes the connection, so it suits services that hang up after their
// answer. The text for a failed connection differs from an empty reply, and the contains() checks
// of the callers fail on it.
QByteArray Ask(quint16 port, const QByteArray& query) {
    TLoopbackClient client(port);
    if (!client.WaitConnected()) return "<no connection>";
    client.Send(query);
    return client.ReadUntilClosed();
}

// Enter as the keyboard gives it: to the control that has the focus.
void PressEnterOn(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    // Focus arrives through the event loop, hence the wait. If it does not come the macro leaves
    // this helper and no key is sent.
    QTRY_COMPARE(QApplication::focusWidget(), control);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// Has no REGEDIT4 header: the fixture takes the bare sections, which is why the sealed password
// test cuts the header off before it passes a hive on.
const QByteArray kHive =
    "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
    "\"RealName\"=\"Jane Doe\"\r\n";

}  // namespace

// Qt Test calls a slot whose name ends in _data to fill the table for the test of the same name,
// which then runs once per row. Each run builds its own fixture, so the tests don't depend on
// their order.
class TestSetupDialog : public QObject {
    Q_OBJECT
  private slots:
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void windowPagesAndButtons();
    void passwordStarsAndReadOnlyLogin();
    void spinEditTakesArrowsOnly();
    void programsTabOrder();
    void everyControlShowsAndSetsItsSetting();
    void storedValuesComeBackWhole();
    void dissabledNotifyKeepsPopValuesAndSaves();
    void emptyPopValueStopsBeforeSaving_data();
    void emptyPopValueStopsBeforeSaving();
    void daytimeListenerFollowsTheBox();
    void fingerListenerFollowsTheBox();
    void intervalIsCountedAfreshFromOk();
    void cancelledEditsAreDropped_data();
    void cancelledEditsAreDropped();
    void openingAgainRefills();
    void realNameReachesFingerAndHive();
    void browseButtons_data();
    void browseButtons();
    void failedSaveKeepsTheDialogOpen();
    void unreadablePasswordStaysUntilANewOneIsTyped();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
};

void TestSetupDialog::controlsAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");   // label of an edit box, caption of a button or box
    QTest::addColumn<int>("maxLength");  // edit boxes only; 32767: no limit of its own
    QTest::addColumn<QString>("hint");
    const auto row = [](const char* name, const char* page, const char* text, int maxLength,
                        const char* hint) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(page)
                            << QString::fromLatin1(text) << maxLength << QString::fromLatin1(hint);
    };
    row("LoginName", "TabSheet1", "Login Name:", 32767,
        "Shows the name that you used to log in to the system, i can't change this");
    row("RealNameEditor", "TabSheet1", "Real Name:", 100, "Type your real name here");
    row("HomePhoneEditor", "TabSheet1", "Home Phone:", 50, "Type your home phone number here");
    row("OfficePhoneEditor", "TabSheet1", "Office Phone:", 50, "Type your office number here");
    row("PlanEditor", "TabSheet1", "Plan:", 255, "Give a path to your \".plan\" file");
    row("PlanBtn", "TabSheet1", "&Browse", -1, "Browse a plan");
    row("ProjectEditor", "TabSheet1", "Project:", 255, "Give a path to your \".project\" file");
    row("ProjectBtn", "TabSheet1", "B&rowse", -1, "Browse a project ");
    row("FingerBox", "TabSheet2", "Enable &finger", -1, "Check to enable finger");
    row("InfoBox", "TabSheet2", "Enable &information", -1, "Check to enable computer information ");
    row("UserLBox", "TabSheet2", "Enable user &list", -1, "Check to enable user list");
    row("UserInfoBox", "TabSheet2", "Enable &user information", -1,
        "Check to enable user information");
    row("CheckBox1", "TabSheet2", "Enable &daytime service", -1, "Check to enable daytime service");
    row("CheckBox2", "TabSheet2", "&Beep on incoming query", -1,
        "Make noise when somebody fingers you");
    row("ShowMailCheckBox", "TabSheet2", "&Show mail last checked", -1,
        "Show when mail was last checked on finger reply");
    row("DissableNotifyBox", "TabSheet2", "&Dissable Mail Notify", -1,
        "Check to dissable Mail notify");
    row("ShowProgramsIcon", "TabSheet2", "Show Programs &Tray Icon", -1, "");
    row("POP3ServerEditor", "TabSheet3", "POP3 Server:", 100,
        "Type the internet address of your POP server here");
    row("POP3UserEditor", "TabSheet3", "POP User Name:", 100, "Type your POP username here");
    row("POP3PasswdEditor", "TabSheet3", "POP Password", 100, "Type your POP password here");
    row("SpinEdit", "TabSheet3", "Check for mail:", -1,
        "Interval in minutes that the program will check for new mail");
    row("IntervalBox", "TabSheet3", "&Enable interval checking", -1,
        "Check to enable interval checking");
    row("StartupBox", "TabSheet3", "&Check on startup", -1,
        "Check to enable check on Varnock startup");
    row("DialogBox", "TabSheet3", "&Notify dialog on new mail", -1,
        "Check to show a dialog box when new mail is found");
    row("SoundBox", "TabSheet3", "&Play sound", -1, "Check to play a sound when new mail is found");
    row("WAVPathEditor", "TabSheet3", "Sound Path:", 256, "Type the path to a WAV sound file here");
    row("WAVBtn", "TabSheet3", "&Browse", -1, "Click to browse a sound file");
    row("TrayIconBox", "TabSheet3", "&Show tray icon on new mail", -1, "");
    row("NotifyDesktopBox", "TabSheet3", "Show a desktop &notification", -1,
        "Check to show a desktop notification too when new mail is found");
    row("SMTPServerEditor", "TabSheet4", "SMTP Server:", 100, "");
    row("SMTPEMailEditor", "TabSheet4", "Your E-Mail address:", 100, "");
    row("WWWEditor", "TabSheet5", "WWW Browser:", 32767, "Path to favorite WWW Browser");
    row("MailEditor", "TabSheet5", "Mail:", 32767, "Path to favorite E-Mail reader");
    row("NewsEditor", "TabSheet5", "News:", 32767, "Path to favorite News reader");
    row("TalkEditor", "TabSheet5", "Talk:", 32767, "Path to favorite Talk Client");
    row("FTPEditor", "TabSheet5", "FTP:", 32767, "Path to favorite FTP Client");
    row("IRCEditor", "TabSheet5", "IRC:", 32767, "Path to favorite IRC Client");
    for (const char* button : {"WWWBtn", "Button4", "Button5", "Button6", "Button7", "Button8"})
        row(button, "TabSheet5", "&Browse", -1, "Browse executable");
}

void TestSetupDialog::controlsAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, page);
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, hint);
    TSetupFixture f;
    f.Open();
    auto* control = f.setup->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->toolTip(), hint);
    // Climbs from the control to the page that holds it, through the group box and whatever else
    // lies between. A control outside the pages ends at null and fails the check below.
    QWidget* sheet = control->parentWidget();
    while (sheet != nullptr && !sheet->objectName().startsWith(QLatin1String("TabSheet")))
        sheet = sheet->parentWidget();
    QVERIFY(sheet);
    QCOMPARE(sheet->objectName(), page);
    // Push buttons and check boxes are both QAbstractButtons and carry their own caption, so they
    // need no label and the test ends here.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QCOMPARE(button->text(), text);
        return;
    }
    // An edit box or number box: its label stands in the same group.
    bool labelled = false;
    // Looks through the labels under the control's parent for the text. It shows that the label
    // exists in the group, not that it stands beside this very control.
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
        labelled = labelled || label->text() == text;
    QVERIFY2(labelled, "label missing");
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->maxLength(), maxLength);
}

void TestSetupDialog::windowPagesAndButtons() {
    TSetupFixture f;
    QVERIFY(f.setup->isHidden());
    f.Open();
    QVERIFY(f.setup->isVisible());
    QVERIFY(!f.setup->isModal());
    QCOMPARE(f.setup->windowTitle(), QStringLiteral("Tesslane Setup"));
    QCOMPARE(f.setup->minimumSize(), f.setup->maximumSize());  // a fixed border
    QVERIFY(f.setup->width() >= 353 && f.setup->height() >= 357);

    auto* pages = f.Control<QTabWidget>("PageControl1");
    QStringList tabs;
    QStringList groups;
    for (int i = 0; i < pages->count(); ++i) {
        tabs << pages->widget(i)->objectName() + QLatin1Char('=') + pages->tabText(i);
        const auto boxes = pages->widget(i)->findChildren<QGroupBox*>();
        // Exactly one group box per page, which also makes front() below valid.
        QCOMPARE(boxes.size(), 1);
        groups << boxes.front()->title();
    }
    QCOMPARE(tabs,
             QStringList(
                 {QStringLiteral("TabSheet1=User Info"), QStringLiteral("TabSheet2=General Setup"),
                  QStringLiteral("TabSheet3=E-Mail Notify"),
                  QStringLiteral("TabSheet4=E-Mail Send"), QStringLiteral("TabSheet5=Programs")}));
    QCOMPARE(groups,
             QStringList({QStringLiteral("User Information"), QStringLiteral("Misc Settings:"),
                          QStringLiteral("E-Mail Notify Settings:"),
                          QStringLiteral("E-Mail Send Settings:"),
                          QStringLiteral("Internet Programs:")}));
    bool minLabel = false;
    // Index 2 is TabSheet3, the page with the number box.
    for (QLabel* label : pages->widget(2)->findChildren<QLabel*>())
        minLabel = minLabel || label->text() == QLatin1String("min interval");
    QVERIFY(minLabel);

    QCOMPARE(f.Button("Button1")->text(), QStringLiteral("&OK"));
    QVERIFY(f.Button("Button1")->isDefault());
    QCOMPARE(f.Button("Button2")->text(), QStringLiteral("&Cancel"));
    QCOMPARE(f.Button("Button3")->text(), QStringLiteral("&Help"));
    QVERIFY(!f.Button("Button3")->isEnabled());

    // Every opening starts on the first page, also when the dialog is open on another one.
    pages->setCurrentIndex(3);
    f.Open();
    QCOMPARE(pages->currentIndex(), 0);
    pages->setCurrentIndex(4);
    f.Button("Button2")->click();
    // A double click on the tray icon is the other way to open the dialog and has to go back to
    // the first page as well. Before this the dialog was cancelled on the last page, so a
    // remembered page would show.
    emit f.mainForm->TrayIcon()->OnDblClick();
    QVERIFY(f.setup->isVisible());
    QCOMPARE(pages->currentIndex(), 0);
}

void TestSetupDialog::passwordStarsAndReadOnlyLogin() {
    TSetupFixture f;
    f.state->Settings.POPPasswd = "pw-secret";
    f.Open();
    QLineEdit* password = f.Edit("POP3PasswdEditor");
    QCOMPARE(password->text(), QStringLiteral("pw-secret"));
    // One star for each of the nine characters. The display text is compared because text() gives
    // the real password, as the line above shows.
    QCOMPARE(password->displayText(), QStringLiteral("*********"));
    QLineEdit* login = f.Edit("LoginName");
    QCOMPARE(login->text(), QStringLiteral("jdoe"));
    QVERIFY(login->isReadOnly());
    // A read-only box takes no typing, so the name stays.
    QTest::keyClicks(login, QStringLiteral("xyz"));
    QCOMPARE(login->text(), QStringLiteral("jdoe"));
    // OK never reads the login name back.
    login->setText(QStringLiteral("someone"));
    // Read-only stops just the keyboard; setText() gets past it and puts a wrong name in the box.
    // OK must keep the login name it had, since the user's settings are stored under it.
    f.Ok();
    QCOMPARE(f.state->LoginName, QByteArray("jdoe"));
}

void TestSetupDialog::spinEditTakesArrowsOnly() {
    TSetupFixture f;
    f.state->Settings.POPInterval = 998;
    f.Open();
    TSpinEdit* spin = f.Spin();
    QCOMPARE(spin->minimum(), 5);
    QCOMPARE(spin->maximum(), 999);
    QCOMPARE(spin->value(), 998);
    // Digits and Backspace must have no effect, so 998 stays 998.
    QTest::keyClicks(spin, QStringLiteral("12"));
    QTest::keyClick(spin, Qt::Key_Backspace);
    QCOMPARE(spin->value(), 998);
    // The first press gives 999 and the second stays there, because the value stops at the maximum
    // and does not wrap round to 5.
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->value(), 999);
    // The same at the lower end: 6 goes to 5, and the second press leaves it at 5.
    spin->setValue(6);
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->value(), 5);
    spin->stepBy(1);  // what the arrow buttons do
    QCOMPARE(spin->value(), 6);
}

void TestSetupDialog::programsTabOrder() {
    TSetupFixture f;
    f.Open();
    QStringList wanted;
    for (const char* name :
         {"WWWEditor", "WWWBtn", "MailEditor", "Button4", "NewsEditor", "Button5", "TalkEditor",
          "Button6", "FTPEditor", "Button7", "IRCEditor", "Button8"})
        wanted << QLatin1String(name);
    QStringList order;
    QWidget* w = f.Edit("WWWEditor");
    // The focus chain is a ring, so a missing control would let the loop run for ever; the step
    // limit ends it and the comparison below then fails.
    for (int steps = 0; steps < 500 && order.size() < wanted.size(); ++steps) {
        // The chain also holds widgets that Tab passes over, such as labels, and controls of other
        // pages. Both are left out.
        if (wanted.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
        w = w->nextInFocusChain();
    }
    QCOMPARE(order, wanted);
    // On screen Talk is the last row.
    f.Control<QTabWidget>("PageControl1")->setCurrentIndex(4);
    // The order by Tab and the order on screen differ: Talk comes fourth by Tab but stands below
    // IRC. y() counts from the parent widget, so the comparison holds for editors that share one.
    QVERIFY(f.Edit("TalkEditor")->y() > f.Edit("IRCEditor")->y());
    QVERIFY(f.Edit("FTPEditor")->y() > f.Edit("NewsEditor")->y());
}

void TestSetupDialog::everyControlShowsAndSetsItsSetting() {
    TSetupFixture f;
    const TSettings first = First();
    const TSettings second = Second();
    f.state->Settings = first;
    f.Open();
    for (const TTextRow& t : kTexts)
        QVERIFY2(f.Edit(t.name)->text().toLocal8Bit() == first.*t.setting, t.name);
    for (const TCheckRow& c : kChecks)
        QVERIFY2(f.Check(c.name)->isChecked() == first.*c.setting, c.name);
    QCOMPARE(f.Spin()->value(), 17);

    for (const TTextRow& t : kTexts)
        f.Edit(t.name)->setText(QString::fromLocal8Bit(second.*t.setting));
    for (const TCheckRow& c : kChecks) f.Check(c.name)->setChecked(second.*c.setting);
    f.Spin()->setValue(999);
    f.Ok();

    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    TSettings expected = second;
    expected.MLChecked = first.MLChecked;  // not in the dialog
    QCOMPARE(f.state->Settings, expected);
    QCOMPARE(f.Stored(), expected);
    QVERIFY(!ReadFileBytes(f.paths.hiveFile).contains("b-POP3PasswdEditor"));
    // What the running program switched.
    QVERIFY(f.mainForm->ProgramsTrayIcon()->Active());
    QVERIFY(!f.mainForm->Menus().Enabled1->isChecked());
    QVERIFY(!f.state->FingerListening);
    QCOMPARE(f.core->Sockets().ListeningPort(), 0);
    QCOMPARE(f.core->Sockets1().ListeningPort(), 0);
    QVERIFY(!f.mainForm->Menus().MailNotifyEnabled1->isChecked());
    QVERIFY(!f.core->Timer().isActive());
}

void TestSetupDialog::storedValuesComeBackWhole() {
    TSetupFixture f;
    TSettings& s = f.state->Settings;
    // 403 bytes, more than the 255 that may be typed into this box. The 40000 bytes below exceed
    // even the 32767 of a box without a limit of its own. Neither may be cut by a plain OK.
    s.Plan = "/p/" + QByteArray(400, 'x');
    s.ProgramsWWW = QByteArray(40000, 'w');
    // Turning these bytes into text and back would change them. A field that nobody edited must
    // therefore keep its stored bytes and not what the box shows.
    s.RealName = "J\xe4ne \xff";  // not text in a UTF-8 locale
    const TSettings before = s;
    f.Open();
    f.Ok();
    QCOMPARE(f.state->Settings, before);
    QCOMPARE(f.Stored(), before);
    // The limit still holds for typing.
    f.Open();
    QLineEdit* phone = f.Edit("HomePhoneEditor");
    phone->clear();
    // Of the 60 digits typed, 50 are taken.
    QTest::keyClicks(phone, QString(60, QLatin1Char('9')));
    QCOMPARE(phone->text().size(), 50);
}

void TestSetupDialog::dissabledNotifyKeepsPopValuesAndSaves() {
    TSetupFixture f;
    TSettings& s = f.state->Settings;
    s.POPDissabled = false;
    s.POPServer = "pop.example.invalid";
    s.POPUser = "jd";
    s.POPPasswd = "pw";
    s.POPIntChecking = true;
    f.mainForm->Menus().MailNotifyEnabled1->setChecked(true);
    f.core->Timer().start();
    f.Open();
    f.Check("DissableNotifyBox")->setChecked(true);
    for (const char* name : {"POP3ServerEditor", "POP3UserEditor", "POP3PasswdEditor"})
        f.Edit(name)->clear();
    f.Edit("RealNameEditor")->setText(QStringLiteral("Jane Doe"));
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(f.setup->isHidden());
    QCOMPARE(s.POPServer, QByteArray("pop.example.invalid"));
    QCOMPARE(s.POPUser, QByteArray("jd"));
    QCOMPARE(s.POPPasswd, QByteArray("pw"));
    QVERIFY(s.POPDissabled);
    QVERIFY(!f.mainForm->Menus().MailNotifyEnabled1->isChecked());
    QVERIFY(!f.core->Timer().isActive());
    QCOMPARE(f.Stored(), s);
    QCOMPARE(f.Stored().RealName, QByteArray("Jane Doe"));
}

// The last two columns follow from the order in which OK works: it stores the server, checks it,
// then goes on to the user and then to the password. An empty box is thus stored before it is
// refused. In the "user" row the new server is already in memory and the user is empty; in the
// "server" row the old user has not been touched yet.
void TestSetupDialog::emptyPopValueStopsBeforeSaving_data() {
    QTest::addColumn<QString>("empty");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("server");  // in memory afterwards
    QTest::addColumn<QByteArray>("user");
    QTest::newRow("server") << "POP3ServerEditor"
                            << "You must give a POP server" << QByteArray()
                            << QByteArray("old-user");
    QTest::newRow("user") << "POP3UserEditor"
                          << "You must give a POP user name" << QByteArray("new-server")
                          << QByteArray();
    QTest::newRow("password") << "POP3PasswdEditor"
                              << "You must give a POP password" << QByteArray("new-server")
                              << QByteArray("new-user");
}

void TestSetupDialog::emptyPopValueStopsBeforeSaving() {
    QFETCH(QString, empty);
    QFETCH(QString, message);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, user);
    TSetupFixture f(kHive);
    const QByteArray hive = ReadFileBytes(f.paths.hiveFile);
    TSettings& s = f.state->Settings;
    s.POPServer = "old-server";
    s.POPUser = "old-user";
    s.POPPasswd = "old-pw";
    const quint16 daytime = f.DaytimePort();
    f.Open();
    f.Check("DissableNotifyBox")->setChecked(false);
    f.Check("IntervalBox")->setChecked(true);
    f.Check("CheckBox1")->setChecked(false);
    f.Check("ShowProgramsIcon")->setChecked(true);
    f.Check("FingerBox")->setChecked(false);
    f.Edit("RealNameEditor")->setText(QStringLiteral("Changed Name"));
    f.Edit("POP3ServerEditor")->setText(QStringLiteral("new-server"));
    f.Edit("POP3UserEditor")->setText(QStringLiteral("new-user"));
    f.Edit("POP3PasswdEditor")->setText(QStringLiteral("new-pw"));
    f.Edit(empty.toLatin1().constData())->clear();
    f.Spin()->setValue(5);
    f.Edit("SMTPServerEditor")->setText(QStringLiteral("smtp.new"));
    f.Ok();

    QCOMPARE(f.boxes.Texts(), QStringList(message));
    QVERIFY(f.setup->isVisible());
    QCOMPARE(f.Edit("RealNameEditor")->text(), QStringLiteral("Changed Name"));
    QCOMPARE(ReadFileBytes(f.paths.hiveFile), hive);
    // The steps before the check are in effect.
    QCOMPARE(s.RealName, QByteArray("Changed Name"));
    QVERIFY(!s.POPDissabled);
    QVERIFY(s.POPIntChecking);
    QVERIFY(f.mainForm->Menus().MailNotifyEnabled1->isChecked());
    QVERIFY(!s.EnableDayTime);
    QVERIFY(Refused(daytime));
    QCOMPARE(s.POPServer, server);
    QCOMPARE(s.POPUser, user);
    // The later ones are not.
    QCOMPARE(s.POPInterval, std::uint16_t{10});
    QCOMPARE(s.SMTPServer, QByteArray());
    QVERIFY(!s.ProgramsTIcon);
    QVERIFY(!f.mainForm->ProgramsTrayIcon()->Active());
    QVERIFY(!f.core->Timer().isActive());
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.mainForm->Menus().Enabled1->isChecked());
}

void TestSetupDialog::daytimeListenerFollowsTheBox() {
    TSetupFixture f;
    const quint16 port = f.DaytimePort();
    QVERIFY(port != 0);
    f.Open();
    QVERIFY(f.Check("CheckBox1")->isChecked());
    f.Ok();
    // Still the one listener, still serving.
    QCOMPARE(f.DaytimePort(), port);
    // The service answers as soon as it is connected to, so the query is empty.
    QVERIFY(Ask(port, {}).contains("1996"));
    // Counts afresh at each call, because the log text is fetched inside.
    const auto daytimeLog = [&f] { return f.stat->Log().Text().count("DayTime req:"); };
    QCOMPARE(daytimeLog(), 1);

    f.Open();
    f.Check("CheckBox1")->setChecked(false);
    f.Ok();
    QVERIFY(!f.state->Settings.EnableDayTime);
    // Unticking closes the listener during OK: the port reads 0 and the old number takes no more
    // connections.
    QCOMPARE(f.DaytimePort(), 0);
    QVERIFY(Refused(port));
    QCOMPARE(f.Stored().EnableDayTime, false);

    f.Open();
    f.Check("CheckBox1")->setChecked(true);
    f.Ok();
    // Ticked again, the service may come up on another port, so the number is read anew and not
    // compared with the old one.
    QVERIFY(f.DaytimePort() != 0);
    QVERIFY(Ask(f.DaytimePort(), {}).contains("1996"));
}

void TestSetupDialog::fingerListenerFollowsTheBox() {
    // The program starts with finger switched off. Enable stands in the section above the login's
    // own one, unlike RealName in kHive.
    TSetupFixture f("[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n\"Enable\"=\"0\"\r\n");
    QAction* item = f.mainForm->Menus().Enabled1;
    QVERIFY(!f.state->FingerListening);
    QVERIFY(!item->isChecked());

    f.Open();
    f.Check("FingerBox")->setChecked(true);
    f.Ok();
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.state->Settings.Enable);
    QVERIFY(item->isChecked());
    // Kept for two later checks: that another OK leaves the listener alone, and that it is gone
    // once the box is unticked.
    const quint16 port = f.FingerPort();
    QVERIFY(Ask(port, "\r\n").contains("jdoe"));

    // Ticked while listening: the same listener goes on.
    f.Open();
    f.Ok();
    QCOMPARE(f.FingerPort(), port);

    f.Open();
    f.Check("FingerBox")->setChecked(false);
    f.Ok();
    QVERIFY(!f.state->FingerListening);
    QVERIFY(!item->isChecked());
    // FingerPort() would give 0 by now, so the number from before is tried.
    QVERIFY(Refused(port));
}

void TestSetupDialog::intervalIsCountedAfreshFromOk() {
    TScriptedServer peer({TScriptedServer::Send("+OK ready\r\n"),
                          TScriptedServer::Expect("USER jd\r\n"), TScriptedServer::Close()});
    TSetupFixture f({}, {0, 0, peer.Port(), 0});
    TSettings& s = f.state->Settings;
    s.POPDissabled = false;
    s.POPServer = "127.0.0.1";
    s.POPUser = "jd";
    s.POPPasswd = "pw";
    s.POPIntChecking = true;
    s.POPInterval = 10;
    f.mainForm->Menus().MailNotifyEnabled1->setChecked(true);
    f.core->Timer().start();
    for (int i = 0; i < 3; ++i) f.core->TimerTimer();  // three minutes already counted
    f.Open();
    f.Spin()->setValue(5);
    f.Ok();
    QCOMPARE(s.POPInterval, std::uint16_t{5});
    QCOMPARE(f.state->MinutesSinceCheck, std::uint16_t{0});
    QVERIFY(f.core->Timer().isActive());
    for (int i = 0; i < 4; ++i) f.core->TimerTimer();
    QVERIFY(!f.state->MailCheckInProgress);
    QCOMPARE(peer.Connections(), 0);
    f.core->TimerTimer();
    QVERIFY(f.state->MailCheckInProgress);
    QTRY_COMPARE(peer.Connections(), 1);
}

void TestSetupDialog::cancelledEditsAreDropped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void TestSetupDialog::cancelledEditsAreDropped() {
    QFETCH(QString, how);
    TSetupFixture f;
    // A copy, not a reference: it has to keep the values from before the edits.
    const TSettings before = f.state->Settings;
    f.Open();
    f.Edit("RealNameEditor")->setText(QStringLiteral("Edited"));
    f.Check("FingerBox")->setChecked(false);
    f.Check("CheckBox1")->setChecked(false);
    f.Spin()->setValue(50);
    if (how == QLatin1String("cancel")) {
        f.Button("Button2")->click();
    } else if (how == QLatin1String("escape")) {
        // The key goes to an edit box, as it would for a user who is typing, and has to get from
        // there to the dialog.
        QTest::keyClick(f.Edit("RealNameEditor"), Qt::Key_Escape);
    } else {
        f.setup->close();
    }
    QVERIFY(f.setup->isHidden());
    QCOMPARE(f.state->Settings, before);
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.DaytimePort() != 0);
    // The fixture was given no hive, so the file would exist only if something had been saved.
    QVERIFY(!QFileInfo::exists(f.paths.hiveFile));

    f.Open();
    // Opening again fills the controls from the settings, so the defaults show and the dropped
    // edits don't.
    QCOMPARE(f.Edit("RealNameEditor")->text(), QStringLiteral("Unknown"));
    QVERIFY(f.Check("FingerBox")->isChecked());
    QVERIFY(f.Check("CheckBox1")->isChecked());
    QCOMPARE(f.Spin()->value(), 10);
}

void TestSetupDialog::openingAgainRefills() {
    TSetupFixture f;
    f.Open();
    f.Edit("OfficePhoneEditor")->setText(QStringLiteral("555"));
    // Changed behind the open dialog, to show that a second opening reads the settings again.
    f.state->Settings.HPhone = "changed meanwhile";
    emit f.mainForm->TrayIcon()->OnDblClick();
    QVERIFY(f.setup->isVisible());
    // The edit that was not confirmed is gone and the default is back.
    QCOMPARE(f.Edit("OfficePhoneEditor")->text(), QStringLiteral("-"));
    QCOMPARE(f.Edit("HomePhoneEditor")->text(), QStringLiteral("changed meanwhile"));
}

void TestSetupDialog::realNameReachesFingerAndHive() {
    TSetupFixture f;
    f.Open();
    f.Edit("RealNameEditor")->setText(QStringLiteral("Jane Q. Doe"));
    f.Ok();
    // The running finger service gives the new name in its next answer, without being restarted.
    QVERIFY(Ask(f.FingerPort(), "jdoe\r\n").contains("Real Name: Jane Q. Doe\r\n"));
    QVERIFY(ReadFileBytes(f.paths.hiveFile).contains("\"RealName\"=\"Jane Q. Doe\""));
}

// A filter lists pairs of description and pattern, parted by bars. The button names don't tell
// their fields, so this table pins them: Button4 fills Mail and Button8 fills IRC.
void TestSetupDialog::browseButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("filter");
    const QString text = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    const QString sound = QStringLiteral("Wav Files (*.wav)|*.wav|All Files (*.*)|*.*");
    const QString programs = QStringLiteral("Executable Files (*.exe)|*.exe|All Files (*.*)|*.*");
    QTest::newRow("PlanBtn") << "PlanBtn"
                             << "PlanEditor" << text;
    QTest::newRow("ProjectBtn") << "ProjectBtn"
                                << "ProjectEditor" << text;
    QTest::newRow("WAVBtn") << "WAVBtn"
                            << "WAVPathEditor" << sound;
    QTest::newRow("WWWBtn") << "WWWBtn"
                            << "WWWEditor" << programs;
    QTest::newRow("Button4") << "Button4"
                             << "MailEditor" << programs;
    QTest::newRow("Button5") << "Button5"
                             << "NewsEditor" << programs;
    QTest::newRow("Button6") << "Button6"
                             << "TalkEditor" << programs;
    QTest::newRow("Button7") << "Button7"
                             << "FTPEditor" << programs;
    QTest::newRow("Button8") << "Button8"
                             << "IRCEditor" << programs;
}

void TestSetupDialog::browseButtons() {
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, filter);
    TSetupFixture f;
    f.Open();
    QLineEdit* editor = f.Edit(edit.toLatin1().constData());
    editor->setText(QStringLiteral("typed"));
    // No answer stands for a cancelled file dialog, which must leave the typed path alone.
    f.openDialog.answer = std::nullopt;
    f.Button(button.toLatin1().constData())->click();
    QCOMPARE(editor->text(), QStringLiteral("typed"));
    // 308 characters, more than may be typed into the plan, project and sound boxes. A picked path
    // must go in whole, as a shortened one would name another file.
    const QString picked = QStringLiteral("/picked/") + QString(300, QLatin1Char('f'));
    f.openDialog.answer = picked;
    f.Button(button.toLatin1().constData())->click();
    QCOMPARE(editor->text(), picked);
    // Two entries, since the cancelled call opened the file dialog as well.
    QCOMPARE(f.openDialog.filters, QStringList({filter, filter}));
    QVERIFY(f.setup->isVisible());
}

void TestSetupDialog::failedSaveKeepsTheDialogOpen() {
    TSetupFixture f;
    QVERIFY(QDir().mkpath(f.paths.hiveFile));  // a folder where the hive file should be
    f.Open();
    // The finger listener is switched after the save, so this edit shows below whether OK went on.
    f.Check("FingerBox")->setChecked(false);
    f.Ok();
    QCOMPARE(f.boxes.Texts().size(), 1);
    // Only the start is compared, and the count above makes front() valid.
    QVERIFY(f.boxes.Texts().front().startsWith(QStringLiteral("Failed to")));
    QVERIFY(f.setup->isVisible());
    // The steps after the save did not run.
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.mainForm->Menus().Enabled1->isChecked());
}

void TestSetupDialog::unreadablePasswordStaysUntilANewOneIsTyped() {
    // Settings sealed with a key this user does not have.
    QTemporaryDir elsewhere;
    const TDataProtection other(elsewhere.filePath(QStringLiteral("other.key")));
    const QString otherHive = elsewhere.filePath(QStringLiteral("HKCU.reg"));
    TSettings sealed;
    sealed.POPServer = "pop.example.invalid";
    sealed.POPUser = "jdoe";
    sealed.POPPasswd = "secret";
    sealed.POPDissabled = false;
    // Saved under "jdoe", the login name the fixture uses. Under another name the program would
    // not find these settings.
    SaveSettings(sealed, "jdoe", {otherHive, &other, {}});
    // Cuts the header off: sizeof counts the 12 characters and the closing zero, so 1 is taken
    // away.
    const QByteArray hive = ReadFileBytes(otherHive).mid(qsizetype{sizeof("REGEDIT4\r\n\r\n") - 1});
    // The sealed password as it stands in the file, for comparison without having to open it.
    const QByteArray stored = PasswordValue(hive);
    TSetupFixture f(hive);
    QCOMPARE(f.state->LoginName, QByteArray("jdoe"));

    // Confirmed without a password typed: the sealed one stays as it was.
    f.Open();
    // A password that can't be opened leaves the box empty, just as if none were set.
    QCOMPARE(f.Edit("POP3PasswdEditor")->text(), QString());
    // With notify on, the empty password box would stop OK before the save.
    f.Check("DissableNotifyBox")->setChecked(true);
    f.Ok();
    QVERIFY(!f.setup->isVisible());
    // OK must not write the empty box over the sealed value, which the right key could still open.
    QCOMPARE(PasswordValue(ReadFileBytes(f.paths.hiveFile)), stored);

    // A password typed in replaces it.
    f.Open();
    // The POP boxes are read only while notify is on, so the new password would otherwise be
    // ignored.
    f.Check("DissableNotifyBox")->setChecked(false);
    QTest::keyClicks(f.Edit("POP3PasswdEditor"), QStringLiteral("fresh"));
    f.Ok();
    QVERIFY(!f.setup->isVisible());
    QVERIFY(PasswordValue(ReadFileBytes(f.paths.hiveFile)) != stored);
    // Reads the file back, which shows that the new password can be opened again with this user's
    // own key.
    QCOMPARE(f.Stored().POPPasswd, QByteArray("fresh"));
}

// The columns say how often the file dialog came up, whether the setup dialog is still shown and
// whether the hive was written. Enter on a Browse button must press that button and not the
// default OK; in a field, where there is nothing to press, it goes to OK.
void TestSetupDialog::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("browsed");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Browse") << "PlanBtn" << 1 << true << false;
    QTest::newRow("Browse, project") << "ProjectBtn" << 1 << true << false;
    QTest::newRow("a field: the default button") << "RealNameEditor" << 0 << false << true;
    QTest::newRow("OK") << "Button1" << 0 << false << true;
    QTest::newRow("Cancel") << "Button2" << 0 << false << false;
}

void TestSetupDialog::enterPressesTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(int, browsed);
    QFETCH(bool, shown);
    QFETCH(bool, saved);
    TSetupFixture f;
    f.Open();
    // A widget gets the keyboard focus only in an active window, so without this wait
    // PressEnterOn() could fail by chance.
    QVERIFY(QTest::qWaitForWindowActive(f.setup.get()));
    PressEnterOn(f.Control<QWidget>(focused.toLatin1().constData()));
    QCOMPARE(f.openDialog.filters.size(), browsed);
    QCOMPARE(f.setup->isVisible(), shown);
    // The fixture starts without a hive file, so the file exists exactly when OK has saved.
    QCOMPARE(QFileInfo::exists(f.paths.hiveFile), saved);
}

QTEST_MAIN(TestSetupDialog)
#include "tst_SetupDialog.moc"
