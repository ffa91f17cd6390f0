// The SMTP password, once given, goes to the server inside TLS in the AUTH exchange and nowhere
// else in clear: not into the settings file or the key's folder (not even as hex or as the
// base 64 of the login), the log, a message box, the tray tooltip or the program's output,
// across a successful send, a refused login and an exit that saves the settings.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "mail/SmtpSecure.h"
#include "mail/ui/MessageField.h"
#include "platform/ui/TrayIcon.h"
#include "settings/SettingsStore.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/SecrecyHarness.h"
#include "support/SmtpTlsPeer.h"
#include "support/TlsPeers.h"

using namespace tesslane;
using namespace tesslane::test;

namespace {

const QByteArray kUser = "jd";
const QByteArray kPassword = "Zr8-smtp-secret";

// Every form in which the password could leak.
QByteArrayList Forms() {
    return {kPassword, AsHiveHex(kPassword), kPassword.toBase64(),
            AuthPlainCommand(kUser, kPassword).mid(11)};
}

// The program with the login typed into the setup dialog's send page, the way a user gives it.
struct TSecretFixture : TSecrecyFixture {
    void GiveLogin(const QByteArray& caFile) {
        Start();
        mainForm->Menus().Setup1->trigger();
        QTRY_VERIFY(setup->isVisible());
        setup->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
        Type("SMTPServerEditor", "127.0.0.1");
        setup->findChild<QLineEdit*>(QStringLiteral("SMTPEMailEditor"))->clear();
        Type("SMTPEMailEditor", "jd@example.org");
        setup->findChild<QComboBox*>(QStringLiteral("SMTPSecurityBox"))->setCurrentIndex(2);
        setup->findChild<QCheckBox*>(QStringLiteral("SMTPAuthBox"))->setChecked(true);
        Type("SMTPUserEditor", kUser);
        Type("SMTPPasswdEditor", kPassword);
        Type("TLSCAFileEditor", caFile);
        setup->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        QTRY_VERIFY(setup->isHidden());
    }
    void Type(const char* edit, const QByteArray& text) {
        QTest::keyClicks(setup->findChild<QLineEdit*>(QLatin1String(edit)),
                         QString::fromLatin1(text));
    }
    void Send(quint16 port) {
        state->Settings.SMTPPort = QByteArray::number(port);
        mainForm->Menus().SendEMail1->trigger();
        auto* to = sendMail->findChild<QComboBox*>(QStringLiteral("ToEditor"));
        to->lineEdit()->setText(QStringLiteral("rcpt@example.org"));
        QTest::mouseClick(sendMail->findChild<QPushButton*>(QStringLiteral("OKBtn")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!state->MailSendInProgress, 30000);
    }
};

}  // namespace

class TestSmtpPasswordSecrecy : public QObject {
    Q_OBJECT
  private slots:
    void passwordAppearsNowhereInClear();
};

void TestSmtpPasswordSecrecy::passwordAppearsNowhereInClear() {
    TTestPki pki;
    QVERIFY2(pki.Ok(), pki.Log().constData());
    TAiosmtpd accepting(pki, "starttls", kUser, kPassword);
    TAiosmtpd refusing(pki, "starttls", kUser, "another password");
    QVERIFY(accepting.Port() != 0 && refusing.Port() != 0);
    TSecretFixture f;
    QByteArray output;
    {
        TCapturedOutput captured;
        f.GiveLogin(pki.CA());
        QCOMPARE(f.state->Settings.SMTPPasswd, kPassword);
        f.Send(accepting.Port());
        f.Send(refusing.Port());
        f.boxes.QueueAnswer(true);
        f.mainForm->Menus().Exit1->trigger();
        output = captured.Text();
    }
    // The login was used: one message arrived, the other server refused it.
    QVERIFY2(accepting.Messages().size() == 1, qPrintable(f.boxes.Texts().join(u'|')));
    QVERIFY(accepting.Record().contains("MAIL FROM:<jd@example.org> tls=1 auth=1"));
    QVERIFY(!refusing.Record().contains("MAIL"));
    QVERIFY(
        f.boxes.Texts().contains(QString::fromLatin1(kSmtpLoginRefusedText) +
                                 QStringLiteral("535 5.7.8 Authentication credentials invalid")));
    QVERIFY(f.state->TerminationRequested);

    const QByteArray stored = f.StoredBytes();
    QVERIFY(stored.contains("\"SMTPPasswd\"=hex:"));
    for (const QByteArray& form : Forms()) {
        QVERIFY2(!stored.contains(form), form.constData());
        QVERIFY2(!f.stat->Log().Text().contains(form), f.stat->Log().Text().constData());
        for (const auto& box : f.boxes.Boxes()) {
            QVERIFY2(!box.text.contains(QLatin1String(form)), qPrintable(box.text));
            QVERIFY2(!box.caption.contains(QLatin1String(form)), qPrintable(box.caption));
        }
        QVERIFY(!f.mainForm->TrayIcon()->ToolTip().contains(QLatin1String(form)));
        QVERIFY2(!output.contains(form), output.constData());
    }

    TSettings reloaded;
    LoadSettings(reloaded, "jdoe", {f.paths.hiveFile, &f.protection, {}});
    QCOMPARE(reloaded.SMTPPasswd, kPassword);
}

QTEST_MAIN(TestSmtpPasswordSecrecy)
#include "tst_SmtpPasswordSecrecy.moc"
