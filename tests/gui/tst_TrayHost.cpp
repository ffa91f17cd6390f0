#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>
#include <chrono>

#include "platform/ui/TrayIcon.h"
#include "shell/ui/TrayFallback.h"
#include "shell/ui/TrayHost.h"
#include "support/MainFormFixture.h"

using namespace tesslane;
using namespace tesslane::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TTrayProtocol)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {

// A program whose desktop has no notification area yet; its wait for one is short.
struct TNoArea : TMainFormFixture {
    TNoArea() {
        area.xembedTray = false;
        Create();
        mainForm->TrayHost().SetNoAreaWait(50ms);
    }
    TTrayFallback* Window() { return mainForm->TrayHost().Fallback(); }
    bool WindowShown() { return Window() != nullptr && Window()->isVisible(); }
    QAbstractButton* Button(const char* name) {
        return Window()->findChild<QAbstractButton*>(QLatin1String(name));
    }
};

std::array<TTrayIcon*, 3> IconsOf(TMainForm& form) {
    return {form.TrayIcon(), form.NewMailIcon(), form.ProgramsTrayIcon()};
}

}  // namespace

class TestTrayHost : public QObject {
    Q_OBJECT
  private slots:
    void iconsAreMadeOnlyOnceAnAreaExists_data();
    void iconsAreMadeOnlyOnceAnAreaExists();
    void iconsStayWithTheProtocolTheToolkitChose();
    void aHostStartedWithTheTrayIsAskedFor();
    void noWindowWhileATrayExists();
    void windowAfterTheWaitWithTheMenu();
    void windowButtonsFollowTheMenu_data();
    void windowButtonsFollowTheMenu();
    void windowItemsFollowTheirState();
    void windowCommandsRun();
    void closingTheWindowAsksTheExitQuestion();
    void windowGoesWithAnAreaAndComesBackWithout();
    void windowShowsNewMailWhileItsIconWouldBeShown();
    void mnemonicsPreferTheFocusedMenu();
    void activationRunsTheDoubleClickCommand_data();
    void activationRunsTheDoubleClickCommand();
};

void TestTrayHost::iconsAreMadeOnlyOnceAnAreaExists_data() {
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("host");
    QTest::addColumn<TTrayProtocol>("protocol");
    QTest::newRow("XEmbed tray") << true << false << TTrayProtocol::XEmbed;
    QTest::newRow("StatusNotifierItem host") << false << true << TTrayProtocol::StatusNotifierItem;
    // The toolkit prefers the host where both are there.
    QTest::newRow("both") << true << true << TTrayProtocol::StatusNotifierItem;
}

void TestTrayHost::iconsAreMadeOnlyOnceAnAreaExists() {
    QFETCH(bool, tray);
    QFETCH(bool, host);
    QFETCH(TTrayProtocol, protocol);
    TNoArea f;
    TMainForm& m = *f.mainForm;
    for (TTrayIcon* icon : IconsOf(m)) {
        QCOMPARE(icon->Hosting(), TTrayProtocol::None);
        QVERIFY(icon->DesktopIcon() == nullptr);
    }
    // What the icons hold waits with them.
    QVERIFY(m.TrayIcon()->Active());
    QCOMPARE(m.TrayIcon()->ToolTip(), QStringLiteral("Idle"));

    f.area.Set(tray, host);
    QCOMPARE(m.TrayHost().Hosting(), protocol);
    for (TTrayIcon* icon : IconsOf(m)) {
        QCOMPARE(icon->Hosting(), protocol);
        QVERIFY(icon->DesktopIcon() != nullptr);
        QCOMPARE(icon->DesktopIcon()->toolTip(), icon->ToolTip());
        QCOMPARE(icon->DesktopIcon()->contextMenu(), icon->PopupMenu());
        QCOMPARE(icon->DesktopIcon()->isVisible(), icon->Active());
    }
    QVERIFY(m.TrayIcon()->DesktopIcon()->isVisible());
    QVERIFY(!m.NewMailIcon()->DesktopIcon()->isVisible());

    // The area goes: so do the desktop's icons; a new one gets them made again.
    f.area.Set(false, false);
    for (TTrayIcon* icon : IconsOf(m)) QVERIFY(icon->DesktopIcon() == nullptr);
    m.SetTrayToolTip(QStringLiteral("Checking"));
    f.area.Set(tray, host);
    QCOMPARE(m.TrayIcon()->DesktopIcon()->toolTip(), QStringLiteral("Checking"));
}

void TestTrayHost::iconsStayWithTheProtocolTheToolkitChose() {
    TNoArea f;
    TMainForm& m = *f.mainForm;
    f.area.Set(true, false);
    QCOMPARE(m.TrayIcon()->Hosting(), TTrayProtocol::XEmbed);
    // The toolkit keeps the protocol of its first icon: a host alone cannot show them.
    f.area.Set(false, true);
    QVERIFY(m.TrayIcon()->DesktopIcon() == nullptr);
    QTRY_VERIFY(f.WindowShown());
    f.area.Set(true, true);
    QCOMPARE(m.TrayIcon()->Hosting(), TTrayProtocol::XEmbed);
    QVERIFY(!f.WindowShown());
}

void TestTrayHost::aHostStartedWithTheTrayIsAskedFor() {
    TNoArea f;
    // A panel that is both: its tray is announced before its host.
    f.area.hostWhenAsked = true;
    f.area.Set(true, false);
    QCOMPARE(f.mainForm->TrayIcon()->Hosting(), TTrayProtocol::StatusNotifierItem);
    QCOMPARE(f.area.hostQuestions, 1);
    // Once the toolkit has chosen, the bus is not asked again.
    f.area.Set(false, false);
    f.area.Set(true, true);
    QCOMPARE(f.area.hostQuestions, 1);
    QCOMPARE(f.mainForm->TrayIcon()->Hosting(), TTrayProtocol::StatusNotifierItem);
}

void TestTrayHost::noWindowWhileATrayExists() {
    TMainFormFixture f;
    f.Start();
    f.mainForm->TrayHost().SetNoAreaWait(1ms);
    QTest::qWait(100);
    QVERIFY(f.mainForm->TrayHost().Fallback() == nullptr);
    QCOMPARE(f.mainForm->TrayIcon()->Hosting(), TTrayProtocol::XEmbed);
    QVERIFY(f.mainForm->TrayIcon()->DesktopIcon()->isVisible());
}

void TestTrayHost::windowAfterTheWaitWithTheMenu() {
    TNoArea f;
    f.TProgram::Start();
    QVERIFY(f.Window() == nullptr);
    QTRY_VERIFY(f.WindowShown());
    TTrayFallback& w = *f.Window();
    QCOMPARE(w.windowTitle(), QStringLiteral("Tesslane"));
    QVERIFY(w.isWindow());
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("NoAreaText"))->text(),
             QStringLiteral("No notification area was found. Tesslane's menu is shown here until "
                            "one appears."));
    // The main menu's items in its order, each as its kind of control.
    QStringList order;
    QStringList kinds;
    for (QObject* child : w.children()) {
        if (!child->isWidgetType() || child->objectName() == QLatin1String("NoAreaText") ||
            child->objectName() == QLatin1String("NewMail"))
            continue;
        order << child->objectName();
        kinds << QString::fromLatin1(qobject_cast<QGroupBox*>(child)     ? "group"
                                     : qobject_cast<QCheckBox*>(child)   ? "check"
                                     : qobject_cast<QPushButton*>(child) ? "button"
                                                                         : "line");
    }
    QStringList menuOrder;
    for (QAction* a : f.mainForm->Menus().PopupMenu1->actions()) menuOrder << a->objectName();
    QCOMPARE(order, menuOrder);
    QCOMPARE(kinds, QString::fromLatin1("button button button group group line check check line "
                                        "button button")
                        .split(QLatin1Char(' ')));
    // A submenu's commands are in its group, visible at once.
    auto* internet = w.findChild<QGroupBox*>(QStringLiteral("Internet1"));
    QCOMPARE(internet->findChildren<QPushButton*>().size(), 6);
    QVERIFY(internet->findChild<QPushButton*>(QStringLiteral("Talk1"))->isVisible());
    QVERIFY(w.findChild<QGroupBox*>(QStringLiteral("Mail1"))
                ->findChild<QPushButton*>(QStringLiteral("SendEMail1"))
                ->isVisible());
    // Nothing of the new-mail icon while it is not shown.
    QVERIFY(!w.findChild<QWidget*>(QStringLiteral("NewMail"))->isVisible());
}

void TestTrayHost::windowButtonsFollowTheMenu_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    const auto row = [](const char* name, const char* text, bool bold) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << bold;
    };
    row("Setup1", "&Setup...", true);
    row("Statistics1", "S&tatistics...", false);
    row("Finger1", "&Finger...", false);
    row("WWWBrowser1", "&WWW Browser", false);
    row("Talk1", "&Talk", false);
    row("CheckMail1", "&Check Mail...", false);
    row("SendEMail1", "S&end E-Mail...", false);
    row("MailNotifyEnabled1", "Mail &Notify Enabled", false);
    row("Enabled1", "F&inger Enabled", false);
    row("About1", "&About...", false);
    row("Exit1", "E&xit", false);
    row("StartMailReader1", "&Start Mail Reader", false);
    row("RemoveIcon1", "&Remove Icon", true);
}

void TestTrayHost::windowButtonsFollowTheMenu() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    TNoArea f;
    f.TProgram::Start();
    QTRY_VERIFY(f.WindowShown());
    auto* button = f.Window()->findChild<QAbstractButton*>(name);
    QVERIFY2(button, "no control for the item");
    QCOMPARE(button->text(), text);
    QCOMPARE(button->font().bold(), bold);
    // The mnemonic is the menu's.
    QCOMPARE(QKeySequence::mnemonic(button->text()), QKeySequence::mnemonic(text));
}

void TestTrayHost::windowItemsFollowTheirState() {
    TNoArea f;
    f.TProgram::Start();
    QTRY_VERIFY(f.WindowShown());
    TMainForm& m = *f.mainForm;
    const auto* notify = qobject_cast<QCheckBox*>(f.Button("MailNotifyEnabled1"));
    const auto* finger = qobject_cast<QCheckBox*>(f.Button("Enabled1"));
    QVERIFY(notify && finger);
    // Start-up with an empty hive: mail notify off, finger on.
    QVERIFY(!notify->isChecked());
    QVERIFY(finger->isChecked());
    m.SetMailNotifyChecked(true);
    QVERIFY(notify->isChecked());
    m.SetCheckItemsEnabled(false);
    QVERIFY(!f.Button("Setup1")->isEnabled());
    QVERIFY(!f.Button("CheckMail1")->isEnabled());
    QVERIFY(f.Button("Statistics1")->isEnabled());
    m.SetCheckItemsEnabled(true);
    QVERIFY(f.Button("Setup1")->isEnabled());

    // A click on a check box runs its item; the mark moves as the item's handler says.
    const QPoint onTheMark(8, f.Button("Enabled1")->height() / 2);
    QVERIFY(f.state->FingerListening);
    QTest::mouseClick(f.Button("Enabled1"), Qt::LeftButton, {}, onTheMark);
    QVERIFY(!f.state->FingerListening);
    QVERIFY(!finger->isChecked());
    QVERIFY(!m.Menus().Enabled1->isChecked());
    QTest::mouseClick(f.Button("Enabled1"), Qt::LeftButton, {}, onTheMark);
    QVERIFY(finger->isChecked());
    QVERIFY(f.state->FingerListening);
}

void TestTrayHost::windowCommandsRun() {
    TNoArea f;
    f.TProgram::Start();
    QTRY_VERIFY(f.WindowShown());
    QTest::mouseClick(f.Button("Statistics1"), Qt::LeftButton);
    QVERIFY(f.stat.Built() && f.stat->isVisible());
    QTest::mouseClick(f.Button("Setup1"), Qt::LeftButton);
    QTRY_VERIFY(f.setup.Built() && f.setup->isVisible());
    f.setup->close();

    QSignalSpy terminated(f.mainForm.get(), &TMainForm::TerminationRequested);
    f.boxes.QueueAnswer(true);
    QTest::mouseClick(f.Button("Exit1"), Qt::LeftButton);
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(f.boxes.Boxes().front().caption, QStringLiteral("Information"));
    QVERIFY(f.state->TerminationRequested);
    QCOMPARE(terminated.count(), 1);
}

void TestTrayHost::closingTheWindowAsksTheExitQuestion() {
    TNoArea f;
    f.TProgram::Start();
    QTRY_VERIFY(f.WindowShown());
    f.boxes.QueueAnswer(false);
    f.Window()->close();
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{1});
    QCOMPARE(f.boxes.Boxes().front().kind, QStringLiteral("question"));
    QCOMPARE(f.boxes.Boxes().front().text,
             QStringLiteral("Finger and E-Mail services will not be available if you exit.\r\n"
                            "Are you sure you wan't to exit ?"));
    QVERIFY(f.WindowShown());
    QVERIFY(!f.state->TerminationRequested);

    f.boxes.QueueAnswer(true);
    f.Window()->close();
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{2});
    QVERIFY(f.state->TerminationRequested);
}

void TestTrayHost::windowGoesWithAnAreaAndComesBackWithout() {
    TNoArea f;
    f.TProgram::Start();
    QTRY_VERIFY(f.WindowShown());
    f.area.Set(true, false);
    QVERIFY(!f.WindowShown());
    QVERIFY(f.mainForm->TrayIcon()->DesktopIcon()->isVisible());
    f.area.Set(false, false);
    QVERIFY(!f.WindowShown());
    QTRY_VERIFY(f.WindowShown());
    // An area that comes back before the wait is over keeps the window away.
    f.area.Set(true, false);
    f.area.Set(false, false);
    f.area.Set(true, false);
    QTest::qWait(150);
    QVERIFY(!f.WindowShown());
}

void TestTrayHost::windowShowsNewMailWhileItsIconWouldBeShown() {
    TNoArea f;
    f.TProgram::Start();
    f.mainForm->SetNewMailIconShown(true);
    QTRY_VERIFY(f.WindowShown());
    auto* newMail = f.Window()->findChild<QWidget*>(QStringLiteral("NewMail"));
    QVERIFY(newMail->isVisible());
    QCOMPARE(newMail->findChild<QLabel*>(QStringLiteral("NewMailText"))->text(),
             QStringLiteral("You have new mail !"));
    QVERIFY(f.Button("StartMailReader1")->isVisible());
    QTest::mouseClick(f.Button("RemoveIcon1"), Qt::LeftButton);
    QVERIFY(!f.mainForm->NewMailIcon()->Active());
    QVERIFY(!newMail->isVisible());
    f.mainForm->SetNewMailIconShown(true);
    QVERIFY(newMail->isVisible());
}

void TestTrayHost::mnemonicsPreferTheFocusedMenu() {
    TNoArea f;
    f.TProgram::Start();
    QTRY_VERIFY(f.WindowShown());
    TTrayFallback& w = *f.Window();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Alt+T is S&tatistics... in the main menu and &Talk in its submenu.
    f.Button("Setup1")->setFocus();
    QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(f.stat.Built() && f.stat->isVisible());
    f.stat->close();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Alt+W has no match in the main menu: the submenu's "&WWW Browser" runs, and the focus is
    // in that submenu, where Alt+T is "&Talk".
    QTest::keyClick(&w, Qt::Key_W, Qt::AltModifier);
    QVERIFY(f.Button("WWWBrowser1")->hasFocus());
    QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
    QVERIFY(f.Button("Talk1")->hasFocus());
    // Alt+I names two items of the main menu: the focus moves between them.
    f.Button("Setup1")->setFocus();
    QTest::keyClick(&w, Qt::Key_I, Qt::AltModifier);
    QTest::keyClick(&w, Qt::Key_I, Qt::AltModifier);
    QVERIFY(f.Button("Enabled1")->hasFocus() || f.Button("IRC1")->hasFocus() ||
            w.findChild<QGroupBox*>(QStringLiteral("Internet1"))->isAncestorOf(w.focusWidget()));
}

void TestTrayHost::activationRunsTheDoubleClickCommand_data() {
    QTest::addColumn<TTrayProtocol>("protocol");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("runs");
    const auto sni = TTrayProtocol::StatusNotifierItem;
    const auto xembed = TTrayProtocol::XEmbed;
    QTest::newRow("host: activate") << sni << QSystemTrayIcon::Trigger << true;
    QTest::newRow("host: secondary activate") << sni << QSystemTrayIcon::MiddleClick << false;
    QTest::newRow("host: context menu") << sni << QSystemTrayIcon::Context << false;
    QTest::newRow("tray: single click") << xembed << QSystemTrayIcon::Trigger << false;
    QTest::newRow("tray: double click") << xembed << QSystemTrayIcon::DoubleClick << true;
    QTest::newRow("tray: middle click") << xembed << QSystemTrayIcon::MiddleClick << false;
}

void TestTrayHost::activationRunsTheDoubleClickCommand() {
    QFETCH(TTrayProtocol, protocol);
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, runs);
    TNoArea f;
    f.TProgram::Start();
    f.area.Set(protocol == TTrayProtocol::XEmbed, protocol == TTrayProtocol::StatusNotifierItem);
    TMainForm& m = *f.mainForm;
    QCOMPARE(m.TrayIcon()->Hosting(), protocol);

    // The main icon's command is Setup.
    emit m.TrayIcon()->DesktopIcon()->activated(reason);
    QTest::qWait(50);
    QCOMPARE(f.setup.Built() && f.setup->isVisible(), runs);
    // The new-mail icon's is Remove Icon.
    m.SetNewMailIconShown(true);
    emit m.NewMailIcon()->DesktopIcon()->activated(reason);
    QCOMPARE(!m.NewMailIcon()->Active(), runs);
    // The programs icon has none.
    m.SetProgramsIconShown(true);
    emit m.ProgramsTrayIcon()->DesktopIcon()->activated(reason);
    QVERIFY(m.ProgramsTrayIcon()->Active());
}

QTEST_MAIN(TestTrayHost)
#include "tst_TrayHost.moc"
