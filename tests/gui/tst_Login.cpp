/*
 * Checks how the program settles on a login name at start-up: the system's name comes first, then
 * a stored one, and last the name typed into the TGetLogin prompt. Some tests open the prompt
 * alone to try its field and buttons; the others run the program through TMainFormFixture and look
 * at the resulting state, message boxes and hive file. Where the prompt is to appear, the
 * keystrokes are queued on a zero timer before FormCreate is called, because that call returns
 * only once the prompt has been left.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "settings/LoginName.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"

using namespace tesslane;
using namespace tesslane::test;

// Qt Test runs the private slots by itself; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. Each test builds its own prompt or fixture, so none
// relies on what another left behind.
class TestLogin : public QObject {
    Q_OBJECT
  private slots:
    void promptLayout();
    void okEnabledAboveTwoCharacters();
    void systemName_data();
    void systemName();
    void storedNameUsedAsStored();
    void typedNameIsStoredAndUsedNextTime();
    void exitOnPromptEndsAndStoresNothing();
    void onlyNamesTheStoreCanHoldConfirm_data();
    void onlyNamesTheStoreCanHoldConfirm();
    void storedNameTheStoreCannotHoldAsksAgain_data();
    void storedNameTheStoreCannotHoldAsksAgain();
    void onlyOkOrExitLeaveThePrompt();
};

void TestLogin::promptLayout() {
    TGetLogin prompt;
    QCOMPARE(prompt.windowTitle(), QStringLiteral("Give login name"));
    QVERIFY(!(prompt.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(prompt.windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(prompt.Edit1()->maxLength(), 64);
    QVERIFY(prompt.OKBtn()->isDefault());
    QVERIFY(!prompt.OKBtn()->isEnabled());
    QCOMPARE(prompt.Button1()->text(), QStringLiteral("Exit"));
}

void TestLogin::okEnabledAboveTwoCharacters() {
    TGetLogin prompt;
    prompt.show();
    QVERIFY(QTest::qWaitForWindowExposed(&prompt));
    QTest::keyClicks(prompt.Edit1(), QStringLiteral("ab"));
    QVERIFY(!prompt.OKBtn()->isEnabled());
    QTest::keyClicks(prompt.Edit1(), QStringLiteral("c"));
    QVERIFY(prompt.OKBtn()->isEnabled());
    // Going back from three characters to two must disable OK again, so the button has to follow
    // each edit and not just the first time the length is reached.
    QTest::keyClick(prompt.Edit1(), Qt::Key_Backspace);
    QVERIFY(!prompt.OKBtn()->isEnabled());
    // The field holds "ab" again, so only 62 of these 70 characters fit before the limit of 64
    // stops the typing.
    QTest::keyClicks(prompt.Edit1(), QString(70, QLatin1Char('x')));
    QCOMPARE(prompt.Edit1()->text().size(), 64);
}

void TestLogin::systemName_data() {
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("login");
    QTest::newRow("Administrator") << QByteArray("Administrator") << QByteArray("administrator");
    // A system name is put in lower case and its blanks become underscores. A typed name gets only
    // the underscores, and a stored one is taken unchanged.
    QTest::newRow("Jo Ann Smith") << QByteArray("Jo Ann Smith") << QByteArray("jo_ann_smith");
}

void TestLogin::systemName() {
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, login);
    TMainFormFixture f;
    f.system.userName = system;
    // Stored values are not even read when the system has a name.
    WriteHiveFile(f.paths.hiveFile,
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"
                  "\"NoLogin\"=dword:00000001\r\n");
    const QByteArray before = ReadFileBytes(f.paths.hiveFile);
    f.Start();
    QCOMPARE(f.state->LoginName, login);
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(ReadFileBytes(f.paths.hiveFile), before);
}

void TestLogin::storedNameUsedAsStored() {
    TMainFormFixture f;
    f.system.userName.reset();
    WriteHiveFile(f.paths.hiveFile,
                  "[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"
                  "\"NoLogin\"=\"1\"\r\n\"LoginNameUsed\"=\"Bob_X\"\r\n");
    f.Start();
    // The capitals show that the stored name skips the lower-casing a system name gets, which
    // would have made it "bob_x".
    QCOMPARE(f.state->LoginName, QByteArray("Bob_X"));
    QVERIFY(!f.getLogin->isVisible());
}

void TestLogin::typedNameIsStoredAndUsedNextTime() {
    TMainFormFixture f;
    f.system.userName.reset();
    f.Create();
    // This has to be queued before FormCreate: it fires inside the prompt's own event loop, while
    // FormCreate is still waiting for an answer.
    QTimer::singleShot(0, f.getLogin.get(), [&] {
        QVERIFY(f.getLogin->isVisible());
        QTest::keyClicks(f.getLogin->Edit1(), QStringLiteral("Jo Ann "));
        QTest::keyClick(f.getLogin->Edit1(), Qt::Key_Return);
    });
    f.mainForm->FormCreate();
    // The trailing blank is not trimmed; it turns into the last underscore.
    QCOMPARE(f.state->LoginName, QByteArray("Jo_Ann_"));
    QVERIFY(!f.state->TerminationRequested);
    const TStoredLogin stored = ReadStoredLogin(f.paths.hiveFile);
    QVERIFY(stored.NoLogin);
    QCOMPARE(stored.LoginNameUsed, QByteArray("Jo_Ann_"));

    // Building the program anew on the same hive file stands for a second run, so the name can now
    // come only from what the first run stored.
    f.Destroy();
    f.Create();
    bool asked = false;
    QTimer::singleShot(0, f.getLogin.get(), [&] {
        asked = f.getLogin->isVisible();
        f.getLogin->reject();
    });
    f.mainForm->FormCreate();
    QVERIFY(!asked);
    QCOMPARE(f.state->LoginName, QByteArray("Jo_Ann_"));
}

void TestLogin::exitOnPromptEndsAndStoresNothing() {
    TMainFormFixture f;
    f.system.userName.reset();
    f.Create();
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    QTimer::singleShot(0, f.getLogin.get(), [&] {
        QTest::keyClicks(f.getLogin->Edit1(), QStringLiteral("Typed So Far"));
        QTest::mouseClick(f.getLogin->Button1(), Qt::LeftButton);
    });
    f.mainForm->FormCreate();
    QCOMPARE(terminated.count(), 1);
    QVERIFY(f.state->TerminationRequested);
    // Start-up went on with the typed text as the name; nothing was stored.
    QCOMPARE(f.state->LoginName, QByteArray("Typed_So_Far"));
    QVERIFY(!QFileInfo::exists(f.paths.hiveFile));
}

void TestLogin::onlyNamesTheStoreCanHoldConfirm_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("plain") << QStringLiteral("abc") << true;
    // Settings live in a key named after the login, so a backslash in the name splits it into
    // nested keys: "a\bc" is key "a" with "bc" below it. A part left empty cannot be stored. Each
    // row has at least three characters, so the length rule never decides the result.
    QTest::newRow("one inner backslash: a deeper key") << QStringLiteral("a\\bc") << true;
    QTest::newRow("trailing backslash") << QStringLiteral("ab\\") << false;
    QTest::newRow("leading backslash") << QStringLiteral("\\ab") << false;
    QTest::newRow("doubled backslash") << QStringLiteral("a\\\\b") << false;
    // The blank becomes an underscore, as in any typed name, so the part after the backslash is
    // not empty.
    QTest::newRow("backslash then a blank") << QStringLiteral("ab\\ ") << true;
}

void TestLogin::onlyNamesTheStoreCanHoldConfirm() {
    QFETCH(QString, typed);
    QFETCH(bool, okEnabled);
    TGetLogin prompt;
    prompt.show();
    QVERIFY(QTest::qWaitForWindowExposed(&prompt));
    QTest::keyClicks(prompt.Edit1(), typed);
    QCOMPARE(prompt.Edit1()->text(), typed);
    QCOMPARE(prompt.OKBtn()->isEnabled(), okEnabled);
    // Enter confirms only what OK would.
    QTest::keyClick(prompt.Edit1(), Qt::Key_Return);
    // A dialog that was never confirmed still has the result Rejected, so this also holds when
    // Enter did nothing.
    QCOMPARE(prompt.result() == QDialog::Accepted, okEnabled);
}

void TestLogin::storedNameTheStoreCannotHoldAsksAgain_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("trailing backslash") << QByteArray("ab\\");
    QTest::newRow("doubled backslash") << QByteArray("a\\\\b");
    QTest::newRow("empty") << QByteArray();
}

void TestLogin::storedNameTheStoreCannotHoldAsksAgain() {
    QFETCH(QByteArray, stored);
    TMainFormFixture f;
    f.system.userName.reset();
    // Writes the name straight to the hive, past the prompt's check, since the prompt would not
    // have let the user confirm it.
    StoreLogin(f.paths.hiveFile, stored);
    f.Create();
    bool asked = false;
    QTimer::singleShot(0, f.getLogin.get(), [&] {
        asked = f.getLogin->isVisible();
        QTest::keyClicks(f.getLogin->Edit1(), QStringLiteral("Bob"));
        QTest::keyClick(f.getLogin->Edit1(), Qt::Key_Return);
    });
    f.mainForm->FormCreate();
    QVERIFY(asked);
    QCOMPARE(f.state->LoginName, QByteArray("Bob"));
    QCOMPARE(ReadStoredLogin(f.paths.hiveFile).LoginNameUsed, QByteArray("Bob"));
    // The settings of that name can be saved, so Exit ends the program.
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    f.boxes.QueueAnswer(true);
    f.mainForm->Menus().Exit1->trigger();
    QCOMPARE(terminated.count(), 1);
    // A failed save would have added a second box and held back the termination.
    QCOMPARE(f.boxes.Texts().size(), 1);  // the exit question alone
}

void TestLogin::onlyOkOrExitLeaveThePrompt() {
    TMainFormFixture f;
    f.system.userName.reset();
    f.Create();
    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    bool shownAfterEscape = false;
    bool shownAfterCloseRequest = false;
    QTimer::singleShot(0, f.getLogin.get(), [&] {
        QTest::keyClicks(f.getLogin->Edit1(), QStringLiteral("Jo"));
        QTest::keyClick(f.getLogin->Edit1(), Qt::Key_Escape);
        shownAfterEscape = f.getLogin->isVisible();
        // What the window manager's close box or Alt+F4 sends.
        QCloseEvent request;
        // sendEvent delivers at once, so the answer can be read on the next line. A close event
        // starts out accepted; finding it not accepted means the dialog refused it.
        QApplication::sendEvent(f.getLogin.get(), &request);
        shownAfterCloseRequest = f.getLogin->isVisible() && !request.isAccepted();
        // Enter on the focused Exit button presses Exit, not OK.
        QTest::keyClicks(f.getLogin->Edit1(), QStringLiteral("e"));
        // With "Joe" in the field OK is enabled, so an Enter that reached OK would store the name.
        // The missing hive file at the end tells the two buttons apart.
        f.getLogin->Button1()->setFocus();
        QTest::keyClick(f.getLogin->Button1(), Qt::Key_Return);
    });
    f.mainForm->FormCreate();
    QVERIFY(shownAfterEscape);
    QVERIFY(shownAfterCloseRequest);
    QCOMPARE(terminated.count(), 1);
    QVERIFY(!QFileInfo::exists(f.paths.hiveFile));
}

QTEST_MAIN(TestLogin)
#include "tst_Login.moc"
