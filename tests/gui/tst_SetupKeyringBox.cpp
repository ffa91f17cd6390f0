// Setup's "Keep passwords in the desktop &keyring", over a keyring in memory.
#include <QCheckBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QtTest>

#include "support/SetupDialogFixture.h"

using namespace tesslane;
using namespace tesslane::test;
using Mode = TFakeKeyring::Mode;

class TestSetupKeyringBox : public QObject {
    Q_OBJECT
  private slots:
    void fitsTheGeneralPage();
    void enabledOnlyWhenAKeyringAnswers_data();
    void enabledOnlyWhenAKeyringAnswers();
    void showsAndSetsPasswordStore();
};

void TestSetupKeyringBox::fitsTheGeneralPage() {
    TSetupDialogFixture f;
    f.Open();
    auto* pages = f.Control<QTabWidget>("PageControl1");
    pages->setCurrentIndex(1);
    QCheckBox* box = f.Check("KeyringBox");
    QCOMPARE(box->text(), QStringLiteral("Keep passwords in the desktop &keyring"));
    QVERIFY(pages->widget(1)->isAncestorOf(box));
    QCOMPARE(f.setup->size(), QSize(353, 357));
    auto* group = pages->widget(1)->findChild<QGroupBox*>();
    QList<QWidget*> controls;
    for (QWidget* w : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) controls << w;
    QVERIFY(controls.contains(box));
    for (QWidget* w : controls) {
        QVERIFY2(group->contentsRect().contains(w->geometry()), qPrintable(w->objectName()));
        for (QWidget* other : controls)
            if (other != w)
                QVERIFY2(
                    !w->geometry().intersects(other->geometry()),
                    qPrintable(w->objectName() + QLatin1String(" over ") + other->objectName()));
    }
    QVERIFY(box->width() >= box->sizeHint().width());
}

void TestSetupKeyringBox::enabledOnlyWhenAKeyringAnswers_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("answers") << Mode::Open << true;
    QTest::newRow("locked, answers all the same") << Mode::Locked << true;
    QTest::newRow("none on the bus") << Mode::Absent << false;
    QTest::newRow("no answer") << Mode::Silent << false;
}

void TestSetupKeyringBox::enabledOnlyWhenAKeyringAnswers() {
    QFETCH(Mode, mode);
    QFETCH(bool, enabled);
    TSetupDialogFixture f;
    f.keyring.mode = mode;
    f.Open();
    QCheckBox* box = f.Check("KeyringBox");
    // Never enabled before the answer: the dialog does not wait for it.
    QVERIFY(!box->isEnabled());
    // The fake answers from the next pass of the event loop, or never.
    QTest::qWait(50);
    QCOMPARE(box->isEnabled(), enabled);
    // Asked again at each opening.
    f.keyring.mode = Mode::Absent;
    f.Button("Button2")->click();
    f.Open();
    QVERIFY(!box->isEnabled());
    QTest::qWait(50);
    QVERIFY(!box->isEnabled());
}

void TestSetupKeyringBox::showsAndSetsPasswordStore() {
    TSetupDialogFixture f(kUserKey + "\"PasswordStore\"=\"1\"\r\n");
    f.keyring.mode = Mode::Open;
    f.Open();
    QCheckBox* box = f.Check("KeyringBox");
    QVERIFY(box->isChecked());
    f.Control<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QTRY_VERIFY(box->isEnabled());
    box->click();
    QVERIFY(!box->isChecked());
    f.Ok();
    QCOMPARE(f.state->Settings.PasswordStore, QByteArray("0"));
    QCOMPARE(f.Stored().PasswordStore, QByteArray("0"));
    f.Open();
    QVERIFY(!box->isChecked());
}

QTEST_MAIN(TestSetupKeyringBox)
#include "tst_SetupKeyringBox.moc"
