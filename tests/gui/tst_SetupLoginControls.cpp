// The setup dialog's login controls: how the mail check logs in and its password command (on the
// "General Setup" page, beside where the passwords are kept), how a send logs in and its password
// command (on the "E-Mail Send" page); what they show and set, the password box a command
// disables, when they are enabled, their names for IMAP, the tab order and the room they take.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include "settings/SettingsStore.h"
#include "shell/SetupApply.h"
#include "support/HiveText.h"
#include "support/SetupDialogFixture.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

const QByteArray kHive = kUserKey + "\"RealName\"=\"Jane Doe\"\r\n";

struct TSetupFixture : TSetupDialogFixture {
    TSetupFixture() : TSetupDialogFixture(kHive) {
        TSettings& s = state->Settings;
        s.POPDissabled = false;
        s.POPServer = "mail.example.invalid";
        s.POPUser = "jd";
        s.POPPasswd = "pop-pw";
        s.POPSecurity = "1";
        s.SMTPServer = "smtp.example.invalid";
        s.SMTPSecurity = "2";
        s.SMTPUser = "jd";
        s.SMTPPasswd = "smtp-pw";
    }
    void OpenOn(int page) {
        Open();
        Control<QTabWidget>("PageControl1")->setCurrentIndex(page);
    }
    QComboBox* PopKind() const { return Control<QComboBox>("POP3AuthCombo"); }
    QLineEdit* PopCommand() const { return Edit("POP3PasswdCommandEditor"); }
    QComboBox* SmtpKind() const { return Control<QComboBox>("SMTPAuthKindCombo"); }
    QLineEdit* SmtpCommand() const { return Edit("SMTPPasswdCommandEditor"); }
    QCheckBox* SmtpLogin() const { return Check("SMTPAuthBox"); }
};

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

QString PageOf(const QWidget* w) {
    while (w != nullptr && !w->objectName().startsWith(QLatin1String("TabSheet")))
        w = w->parentWidget();
    return w != nullptr ? w->objectName() : QString();
}

bool Labelled(QWidget* control, const QString& text) {
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

}  // namespace

class TestSetupLoginControls : public QObject {
    Q_OBJECT
  private slots:
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void popKindsNamedForTheProtocol();
    void showAndSet_data();
    void showAndSet();
    void commandDisablesThePasswordBox_data();
    void commandDisablesThePasswordBox();
    void smtpKindAndCommandWithALoginOnly();
    void tokenInTheClearIsRefused_data();
    void tokenInTheClearIsRefused();
    void inTheTabOrder();
    void fitThePages();
};

void TestSetupLoginControls::controlsAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("label");
    const auto row = [](const char* name, const char* page, const char* label) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(page)
                            << QString::fromLatin1(label);
    };
    row("POP3AuthCombo", "TabSheet2", "POP login:");
    row("POP3PasswdCommandEditor", "TabSheet2", "POP password command:");
    row("SMTPAuthKindCombo", "TabSheet4", "SMTP login:");
    row("SMTPPasswdCommandEditor", "TabSheet4", "Password command:");
}

void TestSetupLoginControls::controlsAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, page);
    QFETCH(QString, label);
    TSetupFixture f;
    f.Open();
    auto* control = f.setup->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(PageOf(control), page);
    QVERIFY2(Labelled(control, label), "label missing");
    QVERIFY2(!control->toolTip().isEmpty(), "no hint");
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(edit->maxLength(), 32767);
    }
    if (auto* box = qobject_cast<QComboBox*>(control)) QVERIFY(!box->isEditable());
}

// One setting for both protocols, each choice named as the protocol chosen names it.
void TestSetupLoginControls::popKindsNamedForTheProtocol() {
    TSetupFixture f;
    f.Open();
    const QStringList pop = {QStringLiteral("USER/PASS"), QStringLiteral("SASL PLAIN"),
                             QStringLiteral("OAuth2 token")};
    const QStringList imap = {QStringLiteral("LOGIN"), QStringLiteral("SASL PLAIN"),
                              QStringLiteral("OAuth2 token")};
    QCOMPARE(Items(f.PopKind()), pop);
    auto* protocol = f.Control<QComboBox>("MailProtocolCombo");
    f.PopKind()->setCurrentIndex(2);
    protocol->setCurrentIndex(1);
    QCOMPARE(Items(f.PopKind()), imap);
    QCOMPARE(f.PopKind()->currentIndex(), 2);
    protocol->setCurrentIndex(0);
    QCOMPARE(Items(f.PopKind()), pop);
    f.Button("Button2")->click();
    f.state->Settings.MailProtocol = "1";
    f.Open();
    QCOMPARE(Items(f.PopKind()), imap);
    QCOMPARE(Items(f.SmtpKind()), QStringList({QStringLiteral("Password (PLAIN/LOGIN)"),
                                               QStringLiteral("OAuth2 token")}));
}

void TestSetupLoginControls::showAndSet_data() {
    QTest::addColumn<QByteArray>("popAuth");
    QTest::addColumn<QByteArray>("popCommand");
    QTest::addColumn<QByteArray>("smtpAuth");
    QTest::addColumn<QByteArray>("smtpCommand");
    QTest::addColumn<int>("popChosen");
    QTest::addColumn<QString>("popTyped");
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("smtpChosen");
    QTest::addColumn<QString>("smtpTyped");
    QTest::addColumn<QByteArray>("smtpStored");
    const QByteArray none;
    QTest::newRow("defaults to SASL PLAIN and PLAIN/LOGIN")
        << QByteArray("0") << none << QByteArray("0") << none << 1 << QString() << true << 0
        << QString() << QByteArray("1");
    QTest::newRow("tokens from commands")
        << QByteArray("1") << none << QByteArray("1") << none << 2
        << QStringLiteral("oauth-helper --user 'jd@example.org'") << true << 1
        << QStringLiteral("pass show mail/smtp") << QByteArray("2");
    QTest::newRow("back to passwords, commands cleared")
        << QByteArray("2") << QByteArray("token-helper pop") << QByteArray("2")
        << QByteArray("token-helper smtp") << 0 << QStringLiteral("") << true << 0
        << QStringLiteral("") << QByteArray("1");
    QTest::newRow("no SMTP login, its values as they were")
        << QByteArray("2") << QByteArray("token-helper pop") << QByteArray("2")
        << QByteArray("token-helper smtp") << 2 << QString() << false << 0 << QString()
        << QByteArray("0");
}

void TestSetupLoginControls::showAndSet() {
    QFETCH(QByteArray, popAuth);
    QFETCH(QByteArray, popCommand);
    QFETCH(QByteArray, smtpAuth);
    QFETCH(QByteArray, smtpCommand);
    QFETCH(int, popChosen);
    QFETCH(QString, popTyped);
    QFETCH(bool, login);
    QFETCH(int, smtpChosen);
    QFETCH(QString, smtpTyped);
    QFETCH(QByteArray, smtpStored);
    TSetupFixture f;
    TSettings& s = f.state->Settings;
    s.POPAuth = popAuth;
    s.POPPasswdCommand = popCommand;
    s.SMTPAuth = smtpAuth;
    s.SMTPPasswdCommand = smtpCommand;
    f.Open();
    QCOMPARE(f.PopKind()->currentIndex(), popAuth.toInt());
    QCOMPARE(f.PopCommand()->text(), QString::fromLocal8Bit(popCommand));
    QCOMPARE(f.SmtpLogin()->isChecked(), smtpAuth != "0");
    QCOMPARE(f.SmtpKind()->currentIndex(), smtpAuth == "2" ? 1 : 0);
    QCOMPARE(f.SmtpCommand()->text(), QString::fromLocal8Bit(smtpCommand));

    f.PopKind()->setCurrentIndex(popChosen);
    if (!popTyped.isNull()) f.PopCommand()->setText(popTyped);
    f.SmtpLogin()->setChecked(login);
    if (login) {
        f.SmtpKind()->setCurrentIndex(smtpChosen);
        if (!smtpTyped.isNull()) f.SmtpCommand()->setText(smtpTyped);
    }
    f.Ok();
    QVERIFY2(f.boxes.Boxes().empty(), qPrintable(f.boxes.Texts().join(QLatin1Char('|'))));
    QVERIFY(f.setup->isHidden());
    const QByteArray wantPopCommand = popTyped.isNull() ? popCommand : popTyped.toLocal8Bit();
    const QByteArray wantSmtpCommand =
        login && !smtpTyped.isNull() ? smtpTyped.toLocal8Bit() : smtpCommand;
    for (const TSettings& t : {s, f.Stored()}) {
        QCOMPARE(t.POPAuth, QByteArray::number(popChosen));
        QCOMPARE(t.POPPasswdCommand, wantPopCommand);
        QCOMPARE(t.SMTPAuth, smtpStored);
        QCOMPARE(t.SMTPPasswdCommand, wantSmtpCommand);
        QCOMPARE(t.POPPasswd, QByteArray("pop-pw"));
        QCOMPARE(t.SMTPPasswd, QByteArray("smtp-pw"));
    }
}

// A command given stands for the password: the password box is disabled while the command box
// holds text, its stored value kept through OK; an emptied command gives the box back.
void TestSetupLoginControls::commandDisablesThePasswordBox_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("page");
    QTest::newRow("POP") << QStringLiteral("POP3PasswdCommandEditor")
                         << QStringLiteral("POP3PasswdEditor") << 1;
    QTest::newRow("SMTP") << QStringLiteral("SMTPPasswdCommandEditor")
                          << QStringLiteral("SMTPPasswdEditor") << 3;
}

void TestSetupLoginControls::commandDisablesThePasswordBox() {
    QFETCH(QString, command);
    QFETCH(QString, password);
    QFETCH(int, page);
    TSetupFixture f;
    TSettings& s = f.state->Settings;
    s.SMTPAuth = "1";
    s.POPPasswdCommand = "pop-helper";
    s.SMTPPasswdCommand = "smtp-helper";
    f.OpenOn(page);
    QLineEdit* commandBox = f.Edit(command.toLatin1().constData());
    QLineEdit* passwordBox = f.Edit(password.toLatin1().constData());
    QVERIFY(!passwordBox->isEnabled());
    QVERIFY(commandBox->isEnabled());
    QVERIFY(!passwordBox->text().isEmpty());  // kept, only not to be changed
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.Stored().POPPasswd, QByteArray("pop-pw"));
    QCOMPARE(f.Stored().SMTPPasswd, QByteArray("smtp-pw"));

    f.OpenOn(page);
    commandBox->selectAll();
    QTest::keyClick(commandBox, Qt::Key_Delete);
    QVERIFY(passwordBox->isEnabled());
    QTest::keyClicks(commandBox, QStringLiteral("x"));
    QVERIFY(!passwordBox->isEnabled());
    commandBox->clear();
    passwordBox->setText(QStringLiteral("typed-pw"));
    f.Ok();
    QVERIFY(f.boxes.Boxes().empty());
    const TSettings stored = f.Stored();
    QCOMPARE(page == 1 ? stored.POPPasswd : stored.SMTPPasswd, QByteArray("typed-pw"));
    QCOMPARE(page == 1 ? stored.POPPasswdCommand : stored.SMTPPasswdCommand, QByteArray());
    // Filled without a command the next time: the box is enabled again.
    f.Open();
    QVERIFY(passwordBox->isEnabled());
}

// How a send logs in and where its secret comes from matter only with a login.
void TestSetupLoginControls::smtpKindAndCommandWithALoginOnly() {
    TSetupFixture f;
    f.OpenOn(3);
    QVERIFY(!f.SmtpLogin()->isChecked());
    QVERIFY(!f.SmtpKind()->isEnabled());
    QVERIFY(!f.SmtpCommand()->isEnabled());
    QTest::mouseClick(f.SmtpLogin(), Qt::LeftButton);
    QVERIFY(f.SmtpKind()->isEnabled());
    QVERIFY(f.SmtpCommand()->isEnabled());
    QTest::mouseClick(f.SmtpLogin(), Qt::LeftButton);
    QVERIFY(!f.SmtpKind()->isEnabled());
    f.Button("Button2")->click();
    f.state->Settings.SMTPAuth = "2";
    f.OpenOn(3);
    QVERIFY(f.SmtpKind()->isEnabled());
    QVERIFY(f.SmtpCommand()->isEnabled());
    // The POP login is always the check's.
    QVERIFY(f.PopKind()->isEnabled());
    QVERIFY(f.PopCommand()->isEnabled());
}

// A token chosen in the drop-down never goes in the clear: OK refuses and saves nothing.
void TestSetupLoginControls::tokenInTheClearIsRefused_data() {
    QTest::addColumn<bool>("pop");
    QTest::addColumn<QString>("message");
    QTest::newRow("POP") << true << QString::fromLatin1(kOAuth2NeedsTls);
    QTest::newRow("SMTP") << false << QString::fromLatin1(kOAuth2NeedsTls);
}

void TestSetupLoginControls::tokenInTheClearIsRefused() {
    QFETCH(bool, pop);
    QFETCH(QString, message);
    TSetupFixture f;
    const QByteArray before = f.Hive();
    f.Open();
    if (pop) {
        f.Control<QComboBox>("POP3SecurityCombo")->setCurrentIndex(0);
        f.PopKind()->setCurrentIndex(2);
    } else {
        f.Control<QComboBox>("SMTPSecurityBox")->setCurrentIndex(0);
        f.SmtpLogin()->setChecked(true);
        f.SmtpKind()->setCurrentIndex(1);
    }
    f.Ok();
    QCOMPARE(f.boxes.Texts(), QStringList(message));
    QVERIFY(f.setup->isVisible());
    QCOMPARE(f.Hive(), before);
    QCOMPARE(f.state->Settings.POPAuth, QByteArray("0"));
    QCOMPARE(f.state->Settings.SMTPAuth, QByteArray("0"));
}

void TestSetupLoginControls::inTheTabOrder() {
    TSetupFixture f;
    f.state->Settings.SMTPAuth = "1";
    f.Open();
    const auto order = [](const QWidget* from, const QStringList& wanted) {
        QStringList seen;
        for (const QWidget* w = from->nextInFocusChain(); w != from && seen.size() < wanted.size();
             w = w->nextInFocusChain())
            if (wanted.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus) &&
                !seen.contains(w->objectName()))
                seen << w->objectName();
        return seen;
    };
    const QStringList general = {QStringLiteral("KeyringBox"), QStringLiteral("POP3AuthCombo"),
                                 QStringLiteral("POP3PasswdCommandEditor")};
    QCOMPARE(order(f.Check("ShowProgramsIcon"), general), general);
    const QStringList send = {QStringLiteral("SMTPAuthBox"),
                              QStringLiteral("SMTPAuthKindCombo"),
                              QStringLiteral("SMTPUserEditor"),
                              QStringLiteral("SMTPPasswdEditor"),
                              QStringLiteral("SMTPPasswdCommandEditor"),
                              QStringLiteral("TLSCAFileEditor")};
    QCOMPARE(order(f.Edit("SMTPPortEditor"), send), send);
    // The keyboard's way, with the login on: each next control gets the focus.
    f.Control<QTabWidget>("PageControl1")->setCurrentIndex(3);
    QWidget* box = f.SmtpLogin();
    box->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    for (qsizetype i = 1; i < send.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), send[i]);
    }
}

// Run by the suite at the usual font and at 192 dots per inch: each page keeps its controls whole,
// inside its group and over no other; at the usual font the dialog keeps its designed size.
void TestSetupLoginControls::fitThePages() {
    TSetupFixture f;
    f.Open();
    QVERIFY(QTest::qWaitForWindowExposed(f.setup.get()));
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) QCOMPARE(f.setup->size(), QSize(353, 357));
    auto* pages = f.Control<QTabWidget>("PageControl1");
    for (int page : {1, 3}) {
        pages->setCurrentIndex(page);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* group = pages->widget(page)->findChild<QGroupBox*>();
        QList<QWidget*> controls;
        for (QWidget* w : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible()) controls << w;
        for (QWidget* w : controls) {
            const QString name = w->objectName().isEmpty()
                                     ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
            QVERIFY2(group->contentsRect().contains(w->geometry()), qPrintable(name));
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(name));
            QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(name));
            for (QWidget* other : controls)
                if (other != w)
                    QVERIFY2(!w->geometry().intersects(other->geometry()), qPrintable(name));
        }
    }
    // Each below what it belongs to.
    QVERIFY(f.PopKind()->y() > f.Check("KeyringBox")->geometry().bottom());
    QVERIFY(f.PopCommand()->y() > f.PopKind()->geometry().bottom());
    QVERIFY(f.SmtpKind()->y() > f.SmtpLogin()->geometry().bottom());
    QVERIFY(f.Edit("SMTPUserEditor")->y() > f.SmtpKind()->geometry().bottom());
    QVERIFY(f.SmtpCommand()->y() > f.Edit("SMTPPasswdEditor")->geometry().bottom());
    QVERIFY(f.Edit("TLSCAFileEditor")->y() > f.SmtpCommand()->geometry().bottom());
}

QTEST_MAIN(TestSetupLoginControls)
#include "tst_SetupLoginControls.moc"
