#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QtTest>
#include <tuple>

#include "fingerclient/FingerQuery.h"
#include "fingerclient/ui/FingerForm.h"
#include "platform/Sockets.h"
#include "platform/ui/DocumentDialogs.h"
#include "support/HiveText.h"
#include "support/MainFormFixture.h"
#include "support/ScriptedServer.h"
#include "support/WithoutFileOverride.h"

using namespace tesslane;
using namespace tesslane::test;
using P = TScriptedServer;

namespace {

// Stands in for the save and print dialogs: answers as the test says and records the calls.
class TFakeDocumentDialogs final : public IDocumentDialogs {
  public:
    std::optional<QString> AskSaveFileName(QWidget*, const QString& suggested) override {
        suggestions << suggested;
        return saveName;
    }
    bool AskPrint(QWidget*, QPrinter& printer) override {
        ++prints;
        orientationAtPrint = printer.pageLayout().orientation();
        docNameAtPrint = printer.docName();
        if (pdf.isEmpty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
    void AskPrinterSetup(QWidget*, QPrinter& printer) override {
        ++setups;
        printer.setPageOrientation(QPageLayout::Landscape);
    }

    std::optional<QString> saveName;  // nothing: the user cancels
    QStringList suggestions;
    QString pdf;  // empty: the user cancels printing
    int prints = 0;
    int setups = 0;
    QPageLayout::Orientation orientationAtPrint = QPageLayout::Portrait;
    QString docNameAtPrint;
};

// The whole program with the finger client window opened from the tray menu; the core's finger
// query does the asking.
struct TClientFixture : TMainFormFixture {
    TClientFixture() {
        Start();
        Finger1()->trigger();
        finger->SetDialogs(&dialogs);
    }
    TFingerForm& Form() { return *finger; }
    QAction* Finger1() const { return mainForm->Menus().Finger1; }
    void Query(quint16 port, const QString& user,
               const QString& host = QStringLiteral("127.0.0.1")) {
        core->FingerClientSocket().SetPort(QString::number(port));
        Form().FingerEdit()->setText(user);
        Form().HostEdit()->setText(host);
        Form().FingerBtnClick();
    }
    void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!state->FingerQueryActive, 10000); }
    QString Shown() const { return finger->Memo1()->toPlainText(); }
    // What Save writes.
    const QByteArray& Result() const { return core->FingerQuery().Result().Text(); }
    // The window takes a new query.
    bool Ready() const {
        return finger->FingerEdit()->isEnabled() && finger->HostEdit()->isEnabled() &&
               finger->FingerBtn()->isEnabled() && !state->FingerQueryActive;
    }

    TFakeDocumentDialogs dialogs;
};

QList<P::Step> Answer(const QByteArray& query, const QByteArray& answer) {
    return {P::Expect(query), P::Send(answer), P::Close()};
}

// A loopback port on which nothing listens.
quint16 ClosedPort() {
    QTcpServer server;
    // Port 0 lets the system choose a free one. The server is destroyed on return, so the number
    // handed back belongs to a port that no longer listens.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The text as the result area shows it, with a plain line feed for CR LF: "a\r\n" becomes "a\n".
QString Field(QByteArray text) {
    text.replace("\r\n", "\n");
    return QString::fromLatin1(text);
}

}  // namespace

class TestFingerForm : public QObject {
    Q_OBJECT
  private slots:
    void windowAsBuilt();
    void queryOnTheWire_data();
    void queryOnTheWire();
    void answerInTwoPiecesIsTwoBlocks();
    void newQueryEmptiesTheResult();
    void shortHostIsRefused_data();
    void shortHostIsRefused();
    void errors_data();
    void errors();
    void stopWhileConnecting();
    void stopWhileReceiving();
    void keys();
    void closingKeepsTheQueryRunning_data();
    void closingKeepsTheQueryRunning();
    void saveWritesTheTextShown();
    void saveFailureGivesTheErrorBox();
    void printGoesToTheChosenPrinter();
    void printerSetupAppliesToLaterPrinting();
    void copySelectAllClear();
    void saveIntoAFolderTheUserMayNotWrite_data();
    void saveIntoAFolderTheUserMayNotWrite();
    void tabLeavesTheResultArea();
    void printedResultIsNamedAfterTheQuery_data();
    void printedResultIsNamedAfterTheQuery();
    void noWindowOwnsASocketComponent();
};

void TestFingerForm::windowAsBuilt() {
    TClientFixture f;
    TFingerForm& form = f.Form();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(431, 285));
    QCOMPARE(QApplication::focusWidget(), form.FingerEdit());
    struct Control {
        QWidget* widget;
        QRect geometry;
        const char* text;
        const char* toolTip;
    };
    const Control controls[] = {
        {form.FingerEdit(), {8, 8, 89, 21}, "", "Type a user name here"},
        {form.HostEdit(), {120, 8, 113, 21}, "", "Type the host computers name here"},
        {form.FingerBtn(), {240, 8, 41, 21}, "Finger", "Clich here to finger"},
        {form.Button1(), {288, 8, 49, 21}, "Stop", "Click here to abort a finger query"},
        {form.Button2(), {344, 8, 49, 21}, "Close", "Click here to close window"},
    };
    for (const Control& c : controls) {
        QCOMPARE(c.widget->geometry(), c.geometry);
        QCOMPARE(c.widget->toolTip(), QLatin1String(c.toolTip));
        if (auto* button = qobject_cast<QPushButton*>(c.widget))
            QCOMPARE(button->text(), QLatin1String(c.text));
    }
    QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("@"));
    QCOMPARE(form.findChild<QWidget*>(QStringLiteral("Panel1"))->height(), 33);
    QCOMPARE(form.statusBar()->height(), 19);
    QVERIFY(form.Memo1()->isReadOnly());
    QCOMPARE(form.Memo1()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.Memo1()->font().pixelSize(), 13);
    QVERIFY(form.Memo1()->font().bold());
    // The window holds no socket component: the core's query asks.
    QVERIFY(form.findChildren<TSockets*>().isEmpty());
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (QWidget* next :
         {static_cast<QWidget*>(form.HostEdit()), static_cast<QWidget*>(form.FingerBtn()),
          static_cast<QWidget*>(form.Button1()), static_cast<QWidget*>(form.Button2())}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    const TFingerMenu& menu = form.Menu();
    const QList<std::tuple<QAction*, const char*, QKeySequence>> items = {
        {menu.Save, "Save", QKeySequence(QStringLiteral("Ctrl+S"))},
        {menu.Print, "Print", QKeySequence(QStringLiteral("Ctrl+P"))},
        {menu.PrinterSetup1, "PrinterSetup1", QKeySequence()},
        {menu.Close1, "Close1", QKeySequence()},
        {menu.Copy1, "Copy1", QKeySequence(QStringLiteral("Ctrl+C"))},
        {menu.Clear1, "Clear1", QKeySequence()},
        {menu.SelectAll1, "SelectAll1", QKeySequence(QStringLiteral("Ctrl+A"))}};
    for (const auto& [item, name, shortcut] : items) {
        QVERIFY2(item != nullptr, name);
        QCOMPARE(item->objectName(), QLatin1String(name));
        QCOMPARE(item->shortcut(), shortcut);
    }
    QVERIFY(!f.Finger1()->isEnabled());
}

void TestFingerForm::queryOnTheWire_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("user") << QStringLiteral("jdoe") << QByteArray("jdoe\r\n");
    // An empty user name is a valid query and still sends the line end.
    QTest::newRow("empty: CR LF alone") << QString() << QByteArray("\r\n");
    // The part after the @ is passed on to the server as typed; it does not change the host
    // connected to.
    QTest::newRow("further host unchanged")
        << QStringLiteral("user@otherhost") << QByteArray("user@otherhost\r\n");
    // The leading blank must not be trimmed.
    QTest::newRow("blanks as typed") << QStringLiteral(" /W jdoe") << QByteArray(" /W jdoe\r\n");
}

void TestFingerForm::queryOnTheWire() {
    QFETCH(QString, user);
    QFETCH(QByteArray, wire);
    TScriptedServer peer(Answer(wire, "Login: jdoe\r\n"));
    TClientFixture f;
    f.Query(peer.Port(), user);
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connecting..."));
    QVERIFY(!f.Ready());
    f.WaitIdle();
    QVERIFY2(peer.Failure().isEmpty(), qPrintable(peer.Failure()));
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connection closed."));
    QCOMPARE(peer.Received(), wire);
    QCOMPARE(f.Result(), QByteArray("Login: jdoe\r\n\r\n"));
    QCOMPARE(f.Shown(), QStringLiteral("Login: jdoe\n\n"));
    QVERIFY(f.Ready());
}

void TestFingerForm::answerInTwoPiecesIsTwoBlocks() {
    const QByteArray first = QByteArray("Login: jdoe\r\n") + QByteArray(985, 'a') + "\r\n";
    const QByteArray second = QByteArray(234, 'b');
    QCOMPARE(first.size() + second.size(), 1234);
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Pause(200), P::Send(first), P::Pause(300),
                          P::Send(second), P::Pause(400), P::Close()});
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    QTRY_COMPARE(f.Form().StatusText(), QStringLiteral("Connected !"));
    QTRY_COMPARE(f.Form().StatusText(), QStringLiteral("Received: 1000 bytes."));
    QTRY_COMPARE(f.Form().StatusText(), QStringLiteral("Received: 1234 bytes."));
    const QByteArray shown = first + "\r\n" + second + "\r\n";
    QCOMPARE(f.Result(), shown);
    QCOMPARE(f.Shown(), Field(shown));
    f.WaitIdle();
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connection closed."));
}

void TestFingerForm::newQueryEmptiesTheResult() {
    TScriptedServer peer(Answer("jdoe\r\n", "first answer"));
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    QCOMPARE(f.Shown(), QStringLiteral("first answer\n"));

    TScriptedServer second({P::Expect("jdoe\r\n"), P::Pause(300), P::Send("second"), P::Close()});
    f.Query(second.Port(), QStringLiteral("jdoe"));
    QCOMPARE(f.Shown(), QString());
    QCOMPARE(f.Result(), QByteArray());
    f.WaitIdle();
    QCOMPARE(f.Shown(), QStringLiteral("second\n"));
    QCOMPARE(peer.Connections(), 1);
}

void TestFingerForm::shortHostIsRefused_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << QString();
    // Four characters are still too few, so the check is on length and not just on an empty field.
    QTest::newRow("4 characters") << QStringLiteral("abcd");
}

void TestFingerForm::shortHostIsRefused() {
    QFETCH(QString, host);
    TScriptedServer peer(Answer("jdoe\r\n", "old result"));
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    f.Query(peer.Port(), QStringLiteral("jdoe"), host);
    QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Give a real host name, please !")));
    QCOMPARE(f.boxes.Boxes().front().kind, QStringLiteral("message"));
    QCOMPARE(f.Shown(), QStringLiteral("old result\n"));
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connection closed."));
    QVERIFY(f.Ready());
    QTest::qWait(100);
    QCOMPARE(peer.Connections(), 1);
}

void TestFingerForm::errors_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1") << true
                             << QByteArray("Connection refused");
    // The top-level name invalid is reserved, so it never resolves.
    QTest::newRow("unresolvable") << QStringLiteral("nowhere.invalid") << false
                                  << QByteArray("Host not found");
    QTest::newRow("reset in the answer")
        << QStringLiteral("127.0.0.1") << false << QByteArray("Connection reset by peer");
}

void TestFingerForm::errors() {
    QFETCH(QString, host);
    QFETCH(bool, closedPort);
    QFETCH(QByteArray, message);
    const bool reset = message.contains("reset");
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Send("partial"), P::Pause(200), P::Reset()});
    TClientFixture f;
    const quint16 port = closedPort ? ClosedPort() : peer.Port();
    f.Query(port, QStringLiteral("jdoe"), host);
    f.WaitIdle();
    const QByteArray line = "Finger Client Error:" + message + "\r\n";
    QCOMPARE(f.Result(), reset ? "partial\r\n" + line : line);
    QCOMPARE(f.Shown(), Field(f.Result()));
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Error occured."));
    QVERIFY(f.Ready());
    QVERIFY(f.boxes.Boxes().empty());

    // Ready again: the next query runs.
    TScriptedServer good(Answer("jdoe\r\n", "fine"));
    f.Query(good.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    QCOMPARE(f.Shown(), QStringLiteral("fine\n"));
}

void TestFingerForm::stopWhileConnecting() {
    TScriptedServer peer(Answer("jdoe\r\n", "too late"));
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connecting..."));
    f.Form().Button1Click();
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Canceled."));
    QVERIFY(f.Ready());
    QTest::qWait(300);
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Canceled."));
    QCOMPARE(f.Shown(), QString());

    // With nothing running, Stop only empties the status bar.
    f.Form().Button1Click();
    QCOMPARE(f.Form().StatusText(), QString());
    QVERIFY(f.Ready());
}

void TestFingerForm::stopWhileReceiving() {
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Send("partial\r\n"), P::Pause(5000),
                          P::Send("rest"), P::Close()});
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    QTRY_COMPARE(f.Form().StatusText(), QStringLiteral("Received: 9 bytes."));
    f.Form().Button1Click();
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Canceled."));
    QVERIFY(f.Ready());
    QCOMPARE(f.Shown(), QStringLiteral("partial\n\n"));
}

void TestFingerForm::keys() {
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Pause(5000), P::Send("late"), P::Close()});
    TClientFixture f;
    TFingerForm& form = f.Form();
    f.core->FingerClientSocket().SetPort(QString::number(peer.Port()));
    form.HostEdit()->setText(QStringLiteral("127.0.0.1"));
    QTest::keyClicks(form.FingerEdit(), QStringLiteral("jdoe"));
    QTest::keyClick(form.FingerEdit(), Qt::Key_Return);
    QCOMPARE(form.StatusText(), QStringLiteral("Connecting..."));
    QTRY_COMPARE(form.StatusText(), QStringLiteral("Connected !"));
    QTest::keyClick(form.Memo1(), Qt::Key_Escape);
    QCOMPARE(form.StatusText(), QStringLiteral("Canceled."));
    QVERIFY(f.Ready());

    // Enter on a focused button presses that button, not Finger.
    form.Button2()->setFocus();
    QTest::keyClick(form.Button2(), Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QCOMPARE(peer.Connections(), 1);
}

void TestFingerForm::closingKeepsTheQueryRunning_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Close button") << QStringLiteral("Button2");
    QTest::newRow("File, Close") << QStringLiteral("Close1");
    QTest::newRow("close box") << QStringLiteral("box");
}

void TestFingerForm::closingKeepsTheQueryRunning() {
    QFETCH(QString, way);
    TScriptedServer peer({P::Expect("jdoe\r\n"), P::Pause(300), P::Send("the answer"), P::Close()});
    TClientFixture f;
    QVERIFY(f.Form().isVisible());
    QVERIFY(!f.Finger1()->isEnabled());
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    if (way == QLatin1String("Button2")) {
        QTest::mouseClick(f.Form().Button2(), Qt::LeftButton);
    } else if (way == QLatin1String("Close1")) {
        f.Form().Menu().Close1->trigger();
    } else {
        QVERIFY(f.Form().close() == false);
    }
    QVERIFY(!f.Form().isVisible());
    QVERIFY(f.Finger1()->isEnabled());
    f.WaitIdle();
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connection closed."));

    f.Finger1()->trigger();
    QVERIFY(f.Form().isVisible());
    QVERIFY(!f.Finger1()->isEnabled());
    QCOMPARE(f.Shown(), QStringLiteral("the answer\n"));
    QCOMPARE(f.Form().FingerEdit()->text(), QStringLiteral("jdoe"));
}

void TestFingerForm::saveWritesTheTextShown() {
    TScriptedServer peer({P::Expect("\r\n"), P::Send("Login\tName\r\njdoe\tJane\n"), P::Pause(200),
                          P::Send("Plan: \xe9t\xe9"), P::Close()});
    TClientFixture f;
    f.Query(peer.Port(), QString());
    f.WaitIdle();
    const QByteArray expected = "Login\tName\r\njdoe\tJane\r\n\r\nPlan: \xe9t\xe9\r\n";
    QCOMPARE(f.Result(), expected);

    QVERIFY(f.dir.isValid());
    const QString path = f.dir.filePath(QStringLiteral("result.txt"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }
    f.dialogs.saveName = path;
    f.Form().SaveClick();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected);
    saved.close();
    // The lines as the field shows them, with CR LF between them.
    QByteArray shown = f.Shown().toUtf8();
    shown.replace("\n", "\r\n");
    QCOMPARE(QByteArray(shown).replace("\xef\xbf\xbd", "\xe9"), expected);
    QVERIFY(f.boxes.Boxes().empty());

    // A cancelled dialog writes nothing; the next dialog offers the last name.
    f.dialogs.saveName.reset();
    f.Form().Clear1Click();
    f.Form().SaveClick();
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), expected);
    QCOMPARE(f.dialogs.suggestions, (QStringList{QStringLiteral("FingerResult"), path}));
}

void TestFingerForm::saveFailureGivesTheErrorBox() {
    TScriptedServer peer(Answer("jdoe\r\n", "keep me"));
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    const QString plainFile = f.dir.filePath(QStringLiteral("plain"));
    {
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder that cannot be written, even by the superuser: it is a file.
    f.dialogs.saveName = plainFile + QStringLiteral("/FingerResult");
    f.Form().SaveClick();
    QCOMPARE(f.boxes.Boxes().size(), std::size_t{1});
    const TFakeMessageBoxes::Box& box = f.boxes.Boxes().front();
    QCOMPARE(box.kind, QStringLiteral("error"));
    QCOMPARE(box.caption, QStringLiteral("Error"));
    QCOMPARE(box.text, QStringLiteral("Could not save. Error occured."));
    QCOMPARE(f.Shown(), QStringLiteral("keep me\n"));
    QCOMPARE(f.Form().StatusText(), QStringLiteral("Connection closed."));
}

namespace {

// Reads the text of a PDF through the pdftotext program, which writes to standard output for "-".
// Gives an empty text when the program is missing, fails or takes more than 30 seconds; the caller
// reports that.
QString PdfText(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace

void TestFingerForm::printGoesToTheChosenPrinter() {
    QByteArray answer;
    for (int i = 1; i <= 150; ++i)
        answer += "line " + QByteArray::number(i) + "\tof the answer\r\n";
    const QByteArray wide = "wide:" + QByteArray(300, 'w') + "<end>";
    answer += wide;
    TScriptedServer peer(Answer("jdoe\r\n", answer));
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();

    f.Form().PrintClick();  // cancelled
    QCOMPARE(f.dialogs.prints, 1);

    f.dialogs.pdf = f.dir.filePath(QStringLiteral("result.pdf"));
    f.Form().PrintClick();
    QVERIFY(f.boxes.Boxes().empty());
    const QString text = PdfText(f.dialogs.pdf);
    QVERIFY2(!text.isEmpty(), "no text read back from the PDF (is pdftotext installed?)");
    QVERIFY2(text.count(QLatin1Char('\f')) >= 2, "150 lines fit on one page");
    qsizetype at = 0;
    for (int i = 1; i <= 150; ++i) {
        const QString line = QStringLiteral("line %1 ").arg(i);
        const qsizetype found = text.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable(line));
        at = found + line.size();
    }
    // The wide line is carried on, not cut off.
    QString flat = text.mid(at);
    flat.remove(QRegularExpression(QStringLiteral("\\s")));
    QVERIFY(flat.contains(QString::fromLatin1(wide)));
}

// The Title of the PDF's document information, as pdfinfo reads it.
QString PdfTitle(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdfinfo"), {pdf});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return QStringLiteral("(no pdfinfo)");
    const QString info = QString::fromUtf8(tool.readAllStandardOutput());
    const auto match =
        QRegularExpression(QStringLiteral("^Title: *(.*)$"), QRegularExpression::MultilineOption)
            .match(info);
    return match.hasMatch() ? match.captured(1) : QString();
}

void TestFingerForm::printedResultIsNamedAfterTheQuery_data() {
    QTest::addColumn<QString>("user");  // empty: the user list
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("name");
    QTest::newRow("a user") << QStringLiteral("jdoe") << QByteArray("jdoe\r\n")
                            << QStringLiteral("Finger jdoe@127.0.0.1");
    QTest::newRow("the user list")
        << QString() << QByteArray("\r\n") << QStringLiteral("Finger @127.0.0.1");
    QTest::newRow("outside ASCII")
        << QStringLiteral("j\u00fcrgen") << QByteArray("j\xc3\xbcrgen\r\n")
        << QStringLiteral("Finger j\u00fcrgen@127.0.0.1");
}

void TestFingerForm::printedResultIsNamedAfterTheQuery() {
    QFETCH(QString, user);
    QFETCH(QByteArray, query);
    QFETCH(QString, name);
    TScriptedServer peer(Answer(query, "Login: jdoe\r\n"));
    TClientFixture f;
    f.Query(peer.Port(), user);
    f.WaitIdle();
    // Fields changed after the query do not rename its result.
    f.Form().FingerEdit()->setText(QStringLiteral("someone-else"));
    f.dialogs.pdf = f.dir.filePath(QStringLiteral("named.pdf"));
    f.Form().PrintClick();
    QVERIFY(f.boxes.Boxes().empty());
    QCOMPARE(f.dialogs.docNameAtPrint, name);
    QCOMPARE(PdfTitle(f.dialogs.pdf), name);
    // Cleared, the result is the query's no more.
    f.Form().Menu().Clear1->trigger();
    f.Form().PrintClick();
    QCOMPARE(f.dialogs.docNameAtPrint, QStringLiteral("Finger Client"));
}

void TestFingerForm::printerSetupAppliesToLaterPrinting() {
    TClientFixture f;
    f.Form().Menu().PrinterSetup1->trigger();
    QCOMPARE(f.dialogs.setups, 1);
    f.dialogs.pdf = f.dir.filePath(QStringLiteral("empty.pdf"));
    // Nothing was queried, and an empty result still prints.
    f.Form().PrintClick();
    // The orientation chosen in the setup dialog reached the printer used by the later print
    // command.
    QCOMPARE(f.dialogs.orientationAtPrint, QPageLayout::Landscape);
    QVERIFY(QFile::exists(f.dialogs.pdf));
}

void TestFingerForm::copySelectAllClear() {
    TScriptedServer peer(Answer("jdoe\r\n", "Login: jdoe\r\nName: Jane"));
    TClientFixture f;
    TFingerForm& form = f.Form();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    form.FingerEdit()->setFocus();
    form.FingerEdit()->selectAll();

    // The menu's keys reach the menu items, also from the user field.
    QTest::keyClick(form.FingerEdit(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(form.Memo1()->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'),
             QStringLiteral("Login: jdoe\nName: Jane\n"));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form.FingerEdit(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Login: jdoe\nName: Jane\n"));
    QTest::keyClick(form.FingerEdit(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.dialogs.suggestions.size(), 1);
    QTest::keyClick(form.FingerEdit(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.dialogs.prints, 1);

    form.Menu().Clear1->trigger();
    QCOMPARE(f.Shown(), QString());
    QCOMPARE(f.Result(), QByteArray());
    QCOMPARE(form.StatusText(), QString());
    QCOMPARE(form.FingerEdit()->text(), QStringLiteral("jdoe"));
}

void TestFingerForm::saveIntoAFolderTheUserMayNotWrite_data() {
    QTest::addColumn<bool>("existing");
    // Writing into an existing file needs rights on the file, not on its folder, so this must work
    // where no new file can be made.
    QTest::newRow("an existing file the user may write: written in place") << true;
    QTest::newRow("a new file: refused") << false;
}

void TestFingerForm::saveIntoAFolderTheUserMayNotWrite() {
    QFETCH(bool, existing);
    TScriptedServer peer(Answer("jdoe\r\n", "Plan: \xe9t\xe9"));
    TClientFixture f;
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    const QString folder = f.dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/result.txt");
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther));
    f.dialogs.saveName = path;
    {
        const TWithoutFileOverride asAUser;
        f.Form().SaveClick();
    }
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (existing) {
        QVERIFY(f.boxes.Boxes().empty());
        QCOMPARE(ReadFileBytes(path), QByteArray("Plan: \xe9t\xe9\r\n"));
        // Nothing was left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList(QStringLiteral("result.txt")));
    } else {
        QCOMPARE(f.boxes.Texts(), QStringList(QStringLiteral("Could not save. Error occured.")));
        QVERIFY(!QFile::exists(path));
    }
}

void TestFingerForm::tabLeavesTheResultArea() {
    TScriptedServer peer(Answer("jdoe\r\n", "Login: jdoe\r\nName: Jane\r\n"));
    TClientFixture f;
    TFingerForm& form = f.Form();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    f.Query(peer.Port(), QStringLiteral("jdoe"));
    f.WaitIdle();
    const QString result = f.Shown();
    // The result is selected and copied, which leaves the focus in the result area.
    QTest::mouseClick(form.Memo1()->viewport(), Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), form.Memo1());
    form.Menu().SelectAll1->trigger();
    form.Menu().Copy1->trigger();
    QTest::keyClick(form.Memo1(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != form.Memo1());
    // Tab goes round the window and reaches the host field again.
    for (int i = 0; i < 8 && QApplication::focusWidget() != form.HostEdit(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.HostEdit());
    form.Memo1()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form.Memo1());
    QTest::keyClick(form.Memo1(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != form.Memo1());
    QCOMPARE(f.Shown(), result);
}

void TestFingerForm::noWindowOwnsASocketComponent() {
    TClientFixture f;
    for (QWidget* window : f.Windows()) {
        QVERIFY(window != nullptr);
        QVERIFY2(window->findChildren<TSockets*>().isEmpty(), qPrintable(window->objectName()));
    }
}

QTEST_MAIN(TestFingerForm)
#include "tst_FingerForm.moc"
