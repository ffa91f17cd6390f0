#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include "platform/Sockets.h"
#include "platform/ui/TrayIcon.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"

using namespace tesslane;
using namespace tesslane::test;

class TestMainForm : public QObject {
    Q_OBJECT
  private slots:
    void menusHoldEveryItem_data();
    void menusHoldEveryItem();
    void mainMenuOrder();
    void trayIconsWhenCreated();
    void emptyHiveStartsWithDefaultsAndWritesNothing();
    void incompletePopWarnsOnceWithThreeLines();
    void startupCheckWithoutPasswordSkipsProgramsIcon();
    void programsIconFollowsSetting();
    void registryErrorEndsStartupWithItsText();
    void exitYesSavesEveryValueAndTerminates();
    void exitNoWritesNothingAndReenables();
    void failedSaveAtExitKeepsRunning();
    void exitAfterAFailedSaveSavesOnceMoreAndEnds_data();
    void exitAfterAFailedSaveSavesOnceMoreAndEnds();
    void endOfSessionAsksThenEndsWithoutSaving();
    void unreadablePasswordIsSaidAtStartAndKept_data();
    void unreadablePasswordIsSaidAtStartAndKept();
    void launcherMessages_data();
    void launcherMessages();
    void newMailIconDoubleClickHidesIt();
    void checkMarksMoveOnlyByHandler();
    void fingerItemSwitchesTheListener();
    void windowsAreBuiltWhenFirstWanted();
};

void TestMainForm::menusHoldEveryItem_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tag");  // -1: no tag
    QTest::addColumn<bool>("isDefault");
    const auto row = [](const char* menu, const char* name, const char* caption, int tag,
                        bool isDefault) {
        // The item's name doubles as the row name, so a failing row says which item is wrong;
        // names must therefore be unique across all the menus.
        QTest::newRow(name) << QString::fromLatin1(menu) << QString::fromLatin1(name)
                            << QString::fromLatin1(caption) << tag << isDefault;
    };
    row("PopupMenu1", "Setup1", "&Setup...", -1, true);
    row("PopupMenu1", "Statistics1", "S&tatistics...", -1, false);
    row("PopupMenu1", "Finger1", "&Finger...", -1, false);
    // The tags 0 to 5 follow the same program order here and in ProgramsPopupMenu, so a tag means
    // the same program in both: 2 is the news reader for News1 and for NewsReader1. A changed
    // order has to be changed in both menus.
    row("Internet1", "WWWBrowser1", "&WWW Browser", 0, false);
    row("Internet1", "Mail2", "&Mail Reader", 1, false);
    row("Internet1", "News1", "&News Reader", 2, false);
    row("Internet1", "FTP1", "&FTP Client", 3, false);
    row("Internet1", "IRC1", "&IRC Client", 4, false);
    row("Internet1", "Talk1", "&Talk", 5, false);
    row("Mail1", "CheckMail1", "&Check Mail...", -1, false);
    row("Mail1", "SendEMail1", "S&end E-Mail...", -1, false);
    row("PopupMenu1", "MailNotifyEnabled1", "Mail &Notify Enabled", -1, false);
    row("PopupMenu1", "Enabled1", "F&inger Enabled", -1, false);
    row("PopupMenu1", "About1", "&About...", -1, false);
    row("PopupMenu1", "Exit1", "E&xit", -1, false);
    row("MailPopupMenu", "StartMailReader1", "&Start Mail Reader", -1, false);
    row("MailPopupMenu", "RemoveIcon1", "&Remove Icon", -1, true);
    row("ProgramsPopupMenu", "WWWBrowser2", "&WWW Browser", 0, false);
    row("ProgramsPopupMenu", "MailReader1", "&Mail Reader", 1, false);
    row("ProgramsPopupMenu", "NewsReader1", "&News Reader", 2, false);
    row("ProgramsPopupMenu", "FTPClient1", "&FTP Client", 3, false);
    row("ProgramsPopupMenu", "IRCClient1", "IRC Client", 4, false);
    row("ProgramsPopupMenu", "Talk2", "&Talk", 5, false);
}

void TestMainForm::menusHoldEveryItem() {
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, tag);
    QFETCH(bool, isDefault);
    TMainFormFixture f;
    f.Create();
    // findChild searches the whole object tree, so submenus such as Internet1 are found as well.
    // The QMenu type matters, because the action that opens a submenu carries the same object
    // name.
    auto* m = f.mainForm->findChild<QMenu*>(menu);
    QVERIFY(m);
    QAction* item = nullptr;
    for (QAction* a : m->actions())
        if (a->objectName() == name) item = a;
    QVERIFY2(item, "item not in its menu");
    QCOMPARE(item->text(), caption);
    if (tag >= 0) QCOMPARE(item->data().toInt(), tag);
    // Compared in both directions: a row marked false fails if its item has become the default.
    QCOMPARE(m->defaultAction() == item, isDefault);
    QVERIFY(item->shortcut().isEmpty());
}

void TestMainForm::mainMenuOrder() {
    TMainFormFixture f;
    f.Create();
    QStringList names;
    // Separators and submenus count as actions too, so the list shows them in place. Comparing the
    // full list also catches an added item, which the row-by-row test would not notice.
    for (QAction* a : f.mainForm->Menus().PopupMenu1->actions()) names << a->objectName();
    QCOMPARE(names, QStringList({QStringLiteral("Setup1"), QStringLiteral("Statistics1"),
                                 QStringLiteral("Finger1"), QStringLiteral("Internet1"),
                                 QStringLiteral("Mail1"), QStringLiteral("N2"),
                                 QStringLiteral("MailNotifyEnabled1"), QStringLiteral("Enabled1"),
                                 QStringLiteral("N1"), QStringLiteral("About1"),
                                 QStringLiteral("Exit1")}));
    QVERIFY(f.mainForm->Menus().N1->isSeparator());
    QVERIFY(f.mainForm->Menus().N2->isSeparator());
    // Created with both check marks on; start-up settles them.
    QVERIFY(f.mainForm->Menus().MailNotifyEnabled1->isChecked());
    QVERIFY(f.mainForm->Menus().Enabled1->isChecked());
}

void TestMainForm::trayIconsWhenCreated() {
    TMainFormFixture f;
    f.Create();
    TMainForm& m = *f.mainForm;
    QVERIFY(m.TrayIcon()->Active());
    QCOMPARE(m.TrayIcon()->ToolTip(), QStringLiteral("Idle"));
    QCOMPARE(m.TrayIcon()->PopupMenu(), m.Menus().PopupMenu1);
    QVERIFY(!m.NewMailIcon()->Active());
    QCOMPARE(m.NewMailIcon()->ToolTip(), QStringLiteral("You have new mail !"));
    QCOMPARE(m.NewMailIcon()->PopupMenu(), m.Menus().MailPopupMenu);
    QVERIFY(!m.ProgramsTrayIcon()->Active());
    QCOMPARE(m.ProgramsTrayIcon()->ToolTip(), QStringLiteral("Internet Programs"));
    QCOMPARE(m.ProgramsTrayIcon()->PopupMenu(), m.Menus().ProgramsPopupMenu);
    // The pictures are ours, in the sizes the notification area expects.
    QVERIFY(m.TrayIcon()->Icon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(m.NewMailIcon()->Icon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(m.ProgramsTrayIcon()->Icon().availableSizes().contains(QSize(32, 32)));
    QVERIFY(f.core->Timer().isActive());
    QCOMPARE(f.core->Timer().interval(), 60000);
    QVERIFY(m.isHidden());
}

void TestMainForm::emptyHiveStartsWithDefaultsAndWritesNothing() {
    TMainFormFixture f;
    f.Start();
    QCOMPARE(f.state->LoginName, QByteArray("jdoe"));
    QCOMPARE(f.state->Settings, TSettings{});
    QVERIFY(f.boxes.Boxes().empty());
    QVERIFY(!QFileInfo::exists(f.paths.hiveFile));
    QVERIFY(!QFileInfo::exists(f.paths.keyFile));
    QVERIFY(!f.mainForm->Menus().MailNotifyEnabled1->isChecked());
    QVERIFY(!f.core->Timer().isActive());
    QVERIFY(!f.mainForm->ProgramsTrayIcon()->Active());
    QVERIFY(!f.state->TerminationRequested);
}

void TestMainForm::incompletePopWarnsOnceWithThreeLines() {
    TMainFormFixture f;
    // "0" turns mail checking on while server, user and password are all missing. The expected
    // list has a single entry, so the three complaints have to share one box, one line each.
    WriteHiveFile(f.paths.hiveFile,
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
                  "\"POPDissabled\"=\"0\"\r\n");
    f.Start();
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("You must specify a POP3 Server to use\r\n"
                                                         "You must give a POP3 User name\r\n"
                                                         "You must give a POP3 Password\r\n")));
}

void TestMainForm::startupCheckWithoutPasswordSkipsProgramsIcon() {
    TMainFormFixture f;
    WriteHiveFile(f.paths.hiveFile,
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
                  "\"POPDissabled\"=\"0\"\r\n\"POPServer\"=\"mail.example.invalid\"\r\n"
                  "\"POPUser\"=\"jd\"\r\n\"POPStartCheck\"=\"1\"\r\n\"POPIntChecking\"=\"1\"\r\n"
                  "\"ProgramsTIcon\"=\"1\"\r\n");
    f.Start();
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("You must give a POP3 Password\r\n")));
    QVERIFY(f.mainForm->Menus().MailNotifyEnabled1->isChecked());
    QVERIFY(f.core->Timer().isActive());
    QVERIFY(!f.mainForm->ProgramsTrayIcon()->Active());
}

void TestMainForm::programsIconFollowsSetting() {
    TMainFormFixture f;
    WriteHiveFile(f.paths.hiveFile,
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
                  "\"ProgramsTIcon\"=\"1\"\r\n\"POPStartCheck\"=\"1\"\r\n");
    f.Start();
    // Mail notify is disabled by default, which switches the start-up check off in memory.
    QVERIFY(!f.state->Settings.POPStartCheck);
    QVERIFY(f.mainForm->ProgramsTrayIcon()->Active());
}

void TestMainForm::registryErrorEndsStartupWithItsText() {
    TMainFormFixture f;
    // EnableDayTime is stored as a dword where the loader wants a string, which stops the loading.
    // What counts is the order in which the loader reads, not the order in the file: Beep stands
    // first here and is still not taken over.
    WriteHiveFile(f.paths.hiveFile,
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"
                  "\"Beep\"=\"0\"\r\n"
                  "\"EnableDayTime\"=dword:00000000\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\jdoe]\r\n"
                  "\"ProgramsTIcon\"=\"1\"\r\n");
    f.Start();
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Invalid data type for 'EnableDayTime'")));
    // The program runs on with what the steps before had set up; later steps did not run.
    QVERIFY(f.mainForm->TrayIcon()->Active());
    QVERIFY(!f.mainForm->ProgramsTrayIcon()->Active());
    QVERIFY(f.state->Settings.Beep);  // read after the failing value: still the default
    QVERIFY(!f.state->TerminationRequested);
}

void TestMainForm::exitYesSavesEveryValueAndTerminates() {
    TMainFormFixture f;
    f.Start();
    // These changes exist only in memory until Exit saves them. They cover a text, a number, a
    // path with a blank and the password, which is stored differently from the rest.
    f.state->Settings.RealName = "Jane Doe";
    f.state->Settings.POPPasswd = "s3cr3t!pw";
    f.state->Settings.POPInterval = 25;
    f.state->Settings.ProgramsWWW = "/usr/bin/www browser";
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    bool exitDisabledWhileAsking = false;
    // The callback runs while the question is open, the only time at which Exit is disabled; once
    // trigger returns, the item is enabled again.
    f.boxes.WhileOpen([&](const TFakeMessageBoxes::Box&) {
        exitDisabledWhileAsking = !f.mainForm->Menus().Exit1->isEnabled();
    });
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();

    // Exactly one box also means that the save reported no error.
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{1});
    const auto& question = f.boxes.Boxes().front();
    QCOMPARE(question.kind, QStringLiteral("question"));
    QCOMPARE(question.caption, QStringLiteral("Information"));
    QCOMPARE(question.text,
             QStringLiteral("Finger and E-Mail services will not be available if you exit.\r\n"
                            "Are you sure you wan't to exit ?"));
    QVERIFY(exitDisabledWhileAsking);
    QCOMPARE(terminated.count(), 1);
    QVERIFY(f.mainForm->Menus().Exit1->isEnabled());

    const QByteArray file = ReadFileBytes(f.paths.hiveFile);
    // The password may reach the file only in sealed form, never as typed.
    QVERIFY(!file.contains("s3cr3t!pw"));
    // Qt reports the owner's rights under both the Owner and the User flags, so both are listed.
    // Comparing for equality rules out any right for the group or others.
    QCOMPARE(QFileInfo(f.paths.keyFile).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
    int values = 0;
    // In the hive text a value line starts with a quote and a key line with a bracket, so this
    // counts the values of all keys together. Adding or removing a stored setting changes the
    // expected number.
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith('"')) ++values;
    QCOMPARE(values, 33);

    TSettings readBack;
    // Starts from a value that is neither the default nor the saved one, so the comparison passes
    // only if loading really overwrites it.
    readBack.RealName = "something else";
    LoadSettings(readBack, "jdoe", {f.paths.hiveFile, &f.protection, {}});
    QCOMPARE(readBack, f.state->Settings);
}

void TestMainForm::exitNoWritesNothingAndReenables() {
    TMainFormFixture f;
    f.Start();
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    f.boxes.QueueAnswer(false);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(terminated.count(), 0);
    QVERIFY(f.mainForm->Menus().Exit1->isEnabled());
    QVERIFY(!QFileInfo::exists(f.paths.hiveFile));
}

void TestMainForm::failedSaveAtExitKeepsRunning() {
    TMainFormFixture f;
    f.Start();
    // A folder where the hive file should be: the save cannot replace it.
    QVERIFY(QDir().mkpath(f.paths.hiveFile));
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(terminated.count(), 0);
    // The question comes first and the failure message second. The program stays open, so the
    // unsaved settings are still there for another try.
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{2});
    QVERIFY(f.boxes.Boxes().back().text.startsWith(QStringLiteral("Failed to")));
    QVERIFY(f.mainForm->Menus().Exit1->isEnabled());
}

void TestMainForm::exitAfterAFailedSaveSavesOnceMoreAndEnds_data() {
    QTest::addColumn<bool>("storeMended");
    QTest::newRow("the store still fails") << false;
    QTest::newRow("the store works again") << true;
}

void TestMainForm::exitAfterAFailedSaveSavesOnceMoreAndEnds() {
    QFETCH(bool, storeMended);
    TMainFormFixture f;
    f.Start();
    // The folder blocks the save, so this first Exit fails in both rows. The program has to
    // remember that failure for the second Exit.
    QVERIFY(QDir().mkpath(f.paths.hiveFile));
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(terminated.count(), 0);
    QVERIFY(f.boxes.Boxes().back().text.startsWith(QStringLiteral("Failed to")));
    // Changed after the failed save, so the row with the mended store shows that the second Exit
    // writes the current settings and not those of the first attempt.
    f.state->Settings.RealName = "Jane";
    if (storeMended) QVERIFY(QDir(f.paths.hiveFile).removeRecursively());
    // Drops the boxes of the first attempt, so the counts below cover the second one alone.
    f.boxes.Clear();
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    // Holds in both rows: a store that keeps failing can hold up the exit once, but not for good.
    QCOMPARE(terminated.count(), 1);
    // Only the question: the user was told of the failure already.
    QCOMPARE(f.boxes.Texts().size(), 1);
    QCOMPARE(f.boxes.Boxes().front().kind, QStringLiteral("question"));
    if (storeMended) {
        TSettings loaded;
        LoadSettings(loaded, f.state->LoginName, {f.paths.hiveFile, &f.protection, {}});
        QCOMPARE(loaded.RealName, QByteArray("Jane"));
    }
}

void TestMainForm::endOfSessionAsksThenEndsWithoutSaving() {
    TMainFormFixture f;
    f.Start();
    f.state->Settings.MLChecked = "changed in memory";
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    // The two calls go in this order: the query shows its box and agrees to the end of the
    // session, and only EndSession asks for termination.
    QVERIFY(f.mainForm->QueryEndSession());
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("QEndSession")));
    f.mainForm->EndSession();
    QCOMPARE(terminated.count(), 1);
    // Unlike Exit, this way out drops the change made in memory.
    QVERIFY(!QFileInfo::exists(f.paths.hiveFile));
}

void TestMainForm::unreadablePasswordIsSaidAtStartAndKept_data() {
    QTest::addColumn<QByteArray>("dissabled");
    // The message is due in both rows, because the stored password is lost to this user whether or
    // not mail notify is on.
    QTest::newRow("mail notify disabled") << QByteArray("1");
    QTest::newRow("mail notify enabled") << QByteArray("0");
}

void TestMainForm::unreadablePasswordIsSaidAtStartAndKept() {
    QFETCH(QByteArray, dissabled);
    TMainFormFixture f;
    // Sealed with a key this user does not have (another account, a restored backup).
    const TDataProtection other(f.dir.filePath(QStringLiteral("other.key")));
    TSettings sealed;
    sealed.POPServer = "pop.example.invalid";
    sealed.POPUser = "jdoe";
    sealed.POPPasswd = "secret";
    sealed.POPDissabled = dissabled == "1";
    SaveSettings(sealed, "jdoe", {f.paths.hiveFile, &other, {}});
    // Keeps the sealed value exactly as stored, to compare with what Exit writes later.
    const QByteArray stored = PasswordValue(ReadFileBytes(f.paths.hiveFile));
    f.system.userName = "jdoe";
    f.Start();
    const QString text = QStringLiteral(
        "The stored POP password could not be read and must be given again in the setup dialog.");
    QCOMPARE(f.boxes.Texts().count(text), 1);
    // The message must come before any other box start-up may show, such as the complaint about
    // missing POP data when mail notify is on.
    QCOMPARE(f.boxes.Texts().front(), text);
    QCOMPARE(f.stat->Log().Text().count(text.toLatin1()), 1);
    QCOMPARE(f.state->Settings.POPPasswd, QByteArray());
    // A check asks for the password as if none were given.
    f.boxes.Clear();
    f.mainForm->Menus().CheckMail1->trigger();
    if (dissabled == "0")
        QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("You must specify a POP password")));

    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    // The password in memory is empty, yet saving must not overwrite the sealed value. Otherwise a
    // single run under the wrong key would destroy a password that the right key can still open,
    // as the load below shows.
    QCOMPARE(PasswordValue(ReadFileBytes(f.paths.hiveFile)), stored);
    TSettings back;
    LoadSettings(back, "jdoe", {f.paths.hiveFile, &other, {}});
    QCOMPARE(back.POPPasswd, QByteArray("secret"));
}

void TestMainForm::launcherMessages_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("shellResult");
    QTest::addColumn<QString>("message");  // empty: none
    const QString notConfigured = QStringLiteral("You must first configure a executable");
    const QString failed = QStringLiteral("Error starting application. Check path and filename.");
    QTest::newRow("empty News from the main menu")
        << "News1" << QByteArray() << IShell::kSuccess << notConfigured;
    QTest::newRow("empty News from the programs menu")
        << "NewsReader1" << QByteArray() << IShell::kSuccess << notConfigured;
    QTest::newRow("shell refuses")
        << "News1" << QByteArray("/no/such/file") << IShell::kFileNotFound << failed;
    QTest::newRow("shell starts it")
        << "NewsReader1" << QByteArray("/usr/bin/news") << IShell::kSuccess << QString();
    // The shell reports success with values above 32, so 32 is the highest result that still
    // counts as a failure.
    QTest::newRow("result 32 is a failure")
        << "News1" << QByteArray("/usr/bin/news") << 32 << failed;
    // One byte over the limit of 255. The faked shell would report success here, so the message
    // can come only from the length check before the call.
    QTest::newRow("longer than the shell takes")
        << "News1" << QByteArray(256, 'a') << IShell::kSuccess << failed;
}

void TestMainForm::launcherMessages() {
    QFETCH(QString, item);
    QFETCH(QByteArray, setting);
    QFETCH(int, shellResult);
    QFETCH(QString, message);
    TMainFormFixture f;
    f.Start();
    f.state->Settings.ProgramsNews = setting;
    f.shell.result = shellResult;
    QAction* action = nullptr;
    // ProgramItems holds the launchers of both menus, so one lookup serves News1 as well as
    // NewsReader1.
    for (QAction* programItem : f.mainForm->Menus().ProgramItems())
        if (programItem->objectName() == item) action = programItem;
    QVERIFY(action);
    action->trigger();
    QCOMPARE(f.boxes.Texts(), message.isEmpty() ? QStringList() : QStringList(message));
    // The same rule the program has to follow: an empty setting or one above 255 bytes is turned
    // away before the shell is called, and anything else leads to exactly one call, even if that
    // call fails.
    const bool reachesShell = !setting.isEmpty() && setting.size() <= 255;
    QCOMPARE(f.shell.calls.size(), std::size_t{reachesShell ? 1u : 0u});
    if (reachesShell) QCOMPARE(f.shell.calls.front().file, setting);
}

void TestMainForm::newMailIconDoubleClickHidesIt() {
    TMainFormFixture f;
    f.Start();
    f.mainForm->NewMailIcon()->SetActive(true);
    emit f.mainForm->NewMailIcon()->OnDblClick();
    QVERIFY(!f.mainForm->NewMailIcon()->Active());
    // Shown again first, so that the menu item has an icon to remove; otherwise the last check
    // would pass without it.
    f.mainForm->NewMailIcon()->SetActive(true);
    f.mainForm->Menus().RemoveIcon1->trigger();
    QVERIFY(!f.mainForm->NewMailIcon()->Active());
}

void TestMainForm::checkMarksMoveOnlyByHandler() {
    TMainFormFixture f;
    f.Create();
    QAction* notify = f.mainForm->Menus().MailNotifyEnabled1;
    // Create leaves the mark on, so it is cleared first. Qt toggles a checkable action before it
    // tells the handlers, so a click would by itself set the mark; the program has to take that
    // back.
    notify->setChecked(false);
    notify->trigger();
    // No handler changed it here, so the click alone leaves it as it was.
    QVERIFY(!notify->isChecked());
}

void TestMainForm::fingerItemSwitchesTheListener() {
    TMainFormFixture f;
    f.Start();
    QAction* item = f.mainForm->Menus().Enabled1;
    QVERIFY(item->isChecked());
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!f.state->FingerListening);
    QCOMPARE(f.core->Sockets().ListeningPort(), 0);
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(f.state->FingerListening);
    QVERIFY(f.core->Sockets().ListeningPort() != 0);
}

// Start-up builds none of the other windows; each is built when first wanted, and the
// statistics window then shows what was logged before it existed.
void TestMainForm::windowsAreBuiltWhenFirstWanted() {
    TMainFormFixture f;
    f.Start();
    QVERIFY(!f.stat.Built() && !f.finger.Built() && !f.setup.Built() && !f.sendMail.Built() &&
            !f.getLogin.Built() && !f.sending.Built());
    f.core->AppendLogLine("Logged before the window was built");

    f.mainForm->Menus().Statistics1->trigger();
    QVERIFY(f.stat.Built());
    QVERIFY(f.stat->isVisible());
    QTRY_COMPARE(f.stat->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText(),
                 QStringLiteral("Logged before the window was built\n"));
    QVERIFY(!f.setup.Built());

    f.mainForm->Menus().Setup1->trigger();
    QTRY_VERIFY(f.setup.Built() && f.setup->isVisible());
    QVERIFY(!f.finger.Built() && !f.sendMail.Built() && !f.sending.Built());
}

QTEST_MAIN(TestMainForm)
#include "tst_MainForm.moc"
