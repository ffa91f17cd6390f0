#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "shell/ui/AboutBox.h"
#include "support/MainFormFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

struct TAboutFixture : TMainFormFixture {
    TAboutFixture() { Start(); }
    QAction* About1() const { return mainForm->Menus().About1; }
    // Null when no About window exists. A window that was closed can still be found here until the
    // event loop has freed it.
    TAboutBox* Box() const { return mainForm->findChild<TAboutBox*>(); }
    // Needs an open window, since the result of Box is used unchecked.
    QPushButton* Button(const char* name) const {
        return Box()->findChild<QPushButton*>(QLatin1String(name));
    }
};

// Enter as the keyboard gives it: to the control that has the focus.
void PressEnterOn(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

}  // namespace

class TestAboutBox : public QObject {
    Q_OBJECT
  private slots:
    void elements();
    void greyedWhileOpenAndAgainAfterClosing_data();
    void greyedWhileOpenAndAgainAfterClosing();
    void wwwOpensTheMakersPageMaximised();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
};

void TestAboutBox::elements() {
    TAboutFixture f;
    f.About1()->trigger();
    TAboutBox* box = f.Box();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("About"));
    QCOMPARE(box->size(), QSize(298, 258));
    // Equal limits mean the user cannot resize the window.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    const auto label = [box](const char* name) {
        return box->findChild<QLabel*>(QLatin1String(name));
    };
    QCOMPARE(label("ProductName")->text(), QStringLiteral("Tesslane"));
    QCOMPARE(label("Version")->text(), QStringLiteral("Version 1.0"));
    QLabel* icon = label("ProgramIcon");
    QCOMPARE(icon->size(), QSize(33, 41));
    // The 32 x 32 picture is stretched to the label's 33 x 41 by the scaled contents checked next.
    QCOMPARE(icon->pixmap().size(), QSize(32, 32));
    QVERIFY(icon->hasScaledContents());
    QCOMPARE(icon->parentWidget()->objectName(), QStringLiteral("Panel1"));
    QCOMPARE(f.Button("OKButton")->text(), QStringLiteral("OK"));
    QVERIFY(f.Button("OKButton")->isDefault());
    QCOMPARE(f.Button("Button1")->text(), QStringLiteral("WWW"));
    QVERIFY(f.Button("Button1")->x() < f.Button("OKButton")->x());
}

void TestAboutBox::greyedWhileOpenAndAgainAfterClosing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close";
    QTest::newRow("OK") << "ok";
    QTest::newRow("Escape") << "escape";
}

void TestAboutBox::greyedWhileOpenAndAgainAfterClosing() {
    QFETCH(QString, how);
    TAboutFixture f;
    // The second round proves that the item works again after a close and brings up a new window.
    for (int round = 0; round < 2; ++round) {
        f.About1()->trigger();
        TAboutBox* box = f.Box();
        QVERIFY(box);
        QVERIFY(!f.About1()->isEnabled());
        f.About1()->trigger();  // a greyed item does nothing
        QCOMPARE(f.mainForm->findChildren<TAboutBox*>().size(), 1);

        // The guarded pointer turns null when the window is deleted, which a plain pointer could
        // not show.
        QPointer<TAboutBox> watch(box);
        if (how == QLatin1String("close")) {
            box->close();
        } else if (how == QLatin1String("ok")) {
            f.Button("OKButton")->click();
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
        // Checked without waiting: the item comes back on closing, before the window itself is
        // freed.
        QVERIFY(f.About1()->isEnabled());
        // The next round needs this, or the old window would still be counted beside the new one.
        QTRY_VERIFY(watch.isNull());  // freed once the event loop runs
    }
}

void TestAboutBox::wwwOpensTheMakersPageMaximised() {
    TAboutFixture f;
    f.shell.result = IShell::kNoAssociation;  // a failure is not reported
    f.About1()->trigger();
    // Two clicks must give two calls, so the button stays usable after the first one failed.
    f.Button("Button1")->click();
    f.Button("Button1")->click();
    QCOMPARE(f.shell.calls.size(), std::size_t{2});
    for (const auto& call : f.shell.calls) {
        QCOMPARE(call.file, QByteArray("https://tesslane.example.org/"));
        QVERIFY(call.show == IShell::Show::Maximized);
    }
    QVERIFY(f.Box()->isVisible());
    QVERIFY(f.boxes.Boxes().empty());
}

void TestAboutBox::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("pagesOpened");
    QTest::addColumn<bool>("staysOpen");
    // Enter on WWW must open the page and not fall through to OK, the default button, which would
    // close the window.
    QTest::newRow("WWW") << "Button1" << 1 << true;
    QTest::newRow("OK") << "OKButton" << 0 << false;
}

void TestAboutBox::enterPressesTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(int, pagesOpened);
    QFETCH(bool, staysOpen);
    TAboutFixture f;
    f.About1()->trigger();
    QPointer<TAboutBox> box(f.Box());
    // Focus can be given to a button only in an active window, which PressEnterOn relies on.
    QVERIFY(QTest::qWaitForWindowActive(box));
    PressEnterOn(f.Button(focused.toLatin1().constData()));
    QCOMPARE(f.shell.calls.size(), std::size_t(pagesOpened));
    if (staysOpen) {
        QVERIFY(box->isVisible());
    } else {
        QTRY_VERIFY(box.isNull());
    }
}

QTEST_MAIN(TestAboutBox)
#include "tst_AboutBox.moc"
