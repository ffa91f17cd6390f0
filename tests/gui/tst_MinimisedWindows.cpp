#include <QAction>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include "shell/ui/AboutBox.h"
#include "support/MainFormFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

// The whole program started, with a way to reach each window its tray menu opens.
struct TWindowsFixture : TMainFormFixture {
    TWindowsFixture() { Start(); }

    QAction* Item(const QString& name) const { return mainForm->findChild<QAction*>(name); }
    // The window the menu item opens; the About box is made anew by each opening.
    QWidget* Window(const QString& item) {
        if (item == QLatin1String("Setup1")) return setup.get();
        if (item == QLatin1String("Statistics1")) return stat.get();
        if (item == QLatin1String("Finger1")) return finger.get();
        if (item == QLatin1String("SendEMail1")) return sendMail.get();
        return mainForm->findChild<TAboutBox*>();
    }
    // Another program's window, where the desktop puts the focus away from a minimised one.
    QWidget elsewhere;

    QWidget* Open(const QString& item) {
        Item(item)->trigger();
        QWidget* window = Window(item);
        if (window != nullptr) static_cast<void>(QTest::qWaitForWindowExposed(window));
        return window;
    }
};

// A window manager minimising the window, as one does for a click on a minimise button: the
// window is told so, and another one (another program's, if the test gives one) is activated.
void MinimiseAsAManagerWould(QWidget* window, QWidget* elsewhere = nullptr) {
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    if (elsewhere != nullptr) {
        elsewhere->show();
        elsewhere->activateWindow();
    }
    QCoreApplication::processEvents();
}

}  // namespace

class TestMinimisedWindows : public QObject {
    Q_OBJECT
  private slots:
    void menuCommandShowsTheWindowNormalAndActive_data();
    void menuCommandShowsTheWindowNormalAndActive();
    void fingerItemIsOfferedWhileTheClientIsMinimised();
    void windowWithoutMinimiseButtonComesBackAtOnce_data();
    void windowWithoutMinimiseButtonComesBackAtOnce();
    void windowWithMinimiseButtonStaysMinimised_data();
    void windowWithMinimiseButtonStaysMinimised();
    void minimisedLoginPromptComesBackWhileStartUpWaits();
};

void TestMinimisedWindows::menuCommandShowsTheWindowNormalAndActive_data() {
    QTest::addColumn<QString>("item");
    // Setup has no minimise button: it comes back by itself (below).
    QTest::newRow("Statistics") << QStringLiteral("Statistics1");
    QTest::newRow("Send E-Mail") << QStringLiteral("SendEMail1");
    QTest::newRow("Finger client") << QStringLiteral("Finger1");
}

void TestMinimisedWindows::menuCommandShowsTheWindowNormalAndActive() {
    QFETCH(QString, item);
    TWindowsFixture f;
    QWidget* window = f.Open(item);
    QVERIFY(window != nullptr);
    MinimiseAsAManagerWould(window, &f.elsewhere);
    QTRY_VERIFY(!window->isActiveWindow());
    QVERIFY(f.Item(item)->isEnabled());
    f.Item(item)->trigger();
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    QTRY_VERIFY(window->isActiveWindow());
    QVERIFY(!window->isMinimized());
}

void TestMinimisedWindows::fingerItemIsOfferedWhileTheClientIsMinimised() {
    TWindowsFixture f;
    QAction* finger1 = f.Item(QStringLiteral("Finger1"));
    QWidget* form = f.Open(QStringLiteral("Finger1"));
    QVERIFY(!finger1->isEnabled());
    MinimiseAsAManagerWould(form, &f.elsewhere);
    QTRY_VERIFY(finger1->isEnabled());
    // Given back by the window manager (a click on its taskbar entry): greyed again.
    form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    QTRY_VERIFY(!finger1->isEnabled());
    MinimiseAsAManagerWould(form, &f.elsewhere);
    QTRY_VERIFY(finger1->isEnabled());
    finger1->trigger();
    QVERIFY(!form->isMinimized());
    QTRY_VERIFY(form->isActiveWindow());
    QVERIFY(!finger1->isEnabled());
}

void TestMinimisedWindows::windowWithoutMinimiseButtonComesBackAtOnce_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("Setup") << QStringLiteral("Setup1");
    QTest::newRow("About") << QStringLiteral("About1");
    QTest::newRow("sending box") << QStringLiteral("SendingMailDlg");
    QTest::newRow("login prompt") << QStringLiteral("GetLogin");
}

void TestMinimisedWindows::windowWithoutMinimiseButtonComesBackAtOnce() {
    QFETCH(QString, window);
    TWindowsFixture f;
    QWidget* shown = nullptr;
    if (window == QLatin1String("SendingMailDlg")) {
        f.sending->ShowProgressWindow();
        shown = f.sending.get();
    } else if (window == QLatin1String("GetLogin")) {
        f.getLogin->show();
        shown = f.getLogin.get();
    } else {
        shown = f.Open(window);
    }
    QVERIFY(shown != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QVERIFY(!(shown->windowFlags() & Qt::WindowMinimizeButtonHint));
    MinimiseAsAManagerWould(shown, &f.elsewhere);
    QTRY_VERIFY(!shown->isMinimized());
    QVERIFY(shown->isVisible());
    QTRY_VERIFY(shown->isActiveWindow());
    if (window == QLatin1String("About1")) {
        // Still the one box, in sight, so its item stays greyed.
        QVERIFY(!f.Item(window)->isEnabled());
    }
}

void TestMinimisedWindows::windowWithMinimiseButtonStaysMinimised_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("Send E-Mail") << QStringLiteral("SendEMail1");
    QTest::newRow("Finger client") << QStringLiteral("Finger1");
}

void TestMinimisedWindows::windowWithMinimiseButtonStaysMinimised() {
    QFETCH(QString, item);
    TWindowsFixture f;
    QWidget* window = f.Open(item);
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    MinimiseAsAManagerWould(window);
    QTest::qWait(50);
    QVERIFY(window->isMinimized());
}

void TestMinimisedWindows::minimisedLoginPromptComesBackWhileStartUpWaits() {
    TMainFormFixture f;
    f.system.userName.reset();
    f.Create();
    bool cameBack = false;
    QTimer::singleShot(0, f.getLogin.get(), [&] {
        MinimiseAsAManagerWould(f.getLogin.get());
        // However the check ends, a name is given, so start-up goes on.
        const auto answer = qScopeGuard([&] {
            QTest::keyClicks(f.getLogin->Edit1(), QStringLiteral("Jo Ann"));
            QTest::keyClick(f.getLogin->Edit1(), Qt::Key_Return);
        });
        QTRY_VERIFY(!f.getLogin->isMinimized());
        cameBack = f.getLogin->isVisible();
    });
    f.mainForm->FormCreate();
    QVERIFY(cameBack);
    QCOMPARE(f.state->LoginName, QByteArray("Jo_Ann"));
}

QTEST_MAIN(TestMinimisedWindows)
#include "tst_MinimisedWindows.moc"
