/*
 * Checks TDesktopShell and its neighbours on a real desktop system: programs are started as
 * processes, documents and addresses are handed to the desktop's opener, and end signals become Qt
 * signals. Small shell scripts written by the tests serve as the programs and leave files behind
 * as proof that they ran. TUrlCatcher takes the opener's place for the file and https schemes,
 * from init to cleanup of each test. The last test goes one level up, through ProgramsClick, with
 * a changed PATH.
 */
#include <signal.h>

#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "platform/SessionEnd.h"
#include "platform/ui/DesktopShell.h"
#include "settings/Settings.h"
#include "shell/Launcher.h"
#include "support/Fakes.h"

using namespace tesslane;

// Stands in for the desktop's opener, so the test sees what would have been opened.
class TUrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    // QDesktopServices calls this slot by the name given as a string in init, so the compiler will
    // not notice if the two stop matching.
    void open(const QUrl& url) { urls << url; }
};

class TestDesktopShell : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void executableIsStartedWithoutAShell();
    void documentGoesToTheOpener();
    void urlGoesToTheOpener();
    void refusals_data();
    void refusals();
    void endSignalBecomesAnEvent();
    void launcherFindsProgramsOnThePath_data();
    void launcherFindsProgramsOnThePath();

  private:
    // One catcher and one folder serve all the tests of the class, so init has to empty the list
    // before each test and data row.
    TUrlCatcher catcher_;
    QTemporaryDir dir_;
};

void TestDesktopShell::init() {
    catcher_.urls.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher_, "open");
}

// The handlers hold for the whole process and point at catcher_, so they are taken out again after
// each test.
void TestDesktopShell::cleanup() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestDesktopShell::executableIsStartedWithoutAShell() {
    const QString marker = dir_.filePath(QStringLiteral("started"));
    const QString program = dir_.filePath(QStringLiteral("prog with blank"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script first writes its argument count to a file named after itself with .args added,
    // then creates the marker. Arguments split off at the blanks would raise the count above 0.
    script.write("#!/bin/sh\necho \"$#\" > \"$0.args\"\ntouch '" + marker.toLocal8Bit() + "'\n");
    // Closing flushes the text to disk before the program is run.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TDesktopShell shell;
    // Results above 32 mean success and the others failure, the convention of the Windows call
    // ShellExecute.
    QVERIFY(shell.Open(program.toLocal8Bit(), IShell::Show::Normal) > 32);
    // The script runs in a process of its own, so its traces are waited for.
    QTRY_VERIFY(QFile::exists(marker));
    // The program got no arguments: its path with a blank was not split.
    const auto argCount = [&] {
        // Gives empty bytes while the file is not there yet, which lets the comparison below
        // simply be repeated.
        QFile args(program + QStringLiteral(".args"));
        return args.open(QIODevice::ReadOnly) ? args.readAll() : QByteArray();
    };
    QTRY_COMPARE(argCount(), QByteArray("0\n"));
    QVERIFY(catcher_.urls.isEmpty());
}

void TestDesktopShell::documentGoesToTheOpener() {
    const QString document = dir_.filePath(QStringLiteral("notes.txt"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    TDesktopShell shell;
    QVERIFY(shell.Open(document.toLocal8Bit(), IShell::Show::Normal) > 32);
    QCOMPARE(catcher_.urls, QList<QUrl>{QUrl::fromLocalFile(document)});
}

void TestDesktopShell::urlGoesToTheOpener() {
    TDesktopShell shell;
    QVERIFY(shell.Open("https://tesslane.example.invalid/", IShell::Show::Maximized) > 32);
    QCOMPARE(catcher_.urls, QList<QUrl>{QUrl(QStringLiteral("https://tesslane.example.invalid/"))});
}

void TestDesktopShell::refusals_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("missing file") << QByteArray("/no/such/program");
    // The whole text is taken as one file name, and no file has that name, although /bin/sh alone
    // would start.
    QTest::newRow("program followed by arguments") << QByteArray("/bin/sh -c true");
}

void TestDesktopShell::refusals() {
    QFETCH(QByteArray, file);
    TDesktopShell shell;
    QVERIFY(shell.Open(file, IShell::Show::Normal) <= 32);
    QVERIFY(catcher_.urls.isEmpty());
}

void TestDesktopShell::endSignalBecomesAnEvent() {
    // Has to exist before the signals are raised, as the default action of SIGTERM and SIGHUP
    // would end the test process.
    TSessionEnd sessionEnd;
    QSignalSpy ended(&sessionEnd, &TSessionEnd::EndSession);
    ::raise(SIGTERM);
    // wait sees only what is emitted while it runs, so the event has to come from the event loop
    // and not from within raise.
    QVERIFY(ended.wait(5000));
    ::raise(SIGHUP);
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.count(), 2);
}

void TestDesktopShell::launcherFindsProgramsOnThePath_data() {
    QTest::addColumn<QString>("setting");  // {bin} and {dir} stand for the two folders
    QTest::addColumn<QString>("started");  // the program that ran; empty: none
    QTest::addColumn<bool>("opened");      // the desktop's opener got the document
    QTest::addColumn<bool>("refused");     // the user was told it could not be started
    QTest::newRow("absolute path") << "{bin}/tl-browser"
                                   << "tl-browser" << false << false;
    QTest::newRow("bare name on the path") << "tl-browser"
                                           << "tl-browser" << false << false;
    // Lies in the second folder put on the path, so the search may not stop at the first.
    QTest::newRow("bare name in a later path folder") << "tl-reader"
                                                      << "tl-reader" << false << false;
    QTest::newRow("bare name nowhere") << "tl-no-such-program"
                                       << "" << false << true;
    // The text is not split at the blank, so tl-browser is not found although it is on the path.
    QTest::newRow("bare name with arguments") << "tl-browser --new"
                                              << "" << false << true;
    QTest::newRow("document") << "{dir}/notes.txt"
                              << "" << true << false;
    QTest::newRow("path with blanks") << "{dir}/my tools/tl-ftp"
                                      << "tl-ftp" << false << false;
}

void TestDesktopShell::launcherFindsProgramsOnThePath() {
    QFETCH(QString, setting);
    QFETCH(QString, started);
    QFETCH(bool, opened);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString later = dir.filePath(QStringLiteral("later"));
    const QString tools = dir.filePath(QStringLiteral("my tools"));
    const QString marks = dir.filePath(QStringLiteral("marks"));
    for (const QString& folder : {bin, later, tools, marks}) QVERIFY(QDir().mkpath(folder));
    const auto program = [&](const QString& path) {
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script leaves an empty file named after itself: bin/tl-browser creates
        // marks/tl-browser.
        script.write("#!/bin/sh\ntouch \"" + marks.toLocal8Bit() + "/$(basename \"$0\")\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    program(bin + QStringLiteral("/tl-browser"));
    program(later + QStringLiteral("/tl-reader"));
    program(tools + QStringLiteral("/tl-ftp"));
    QFile document(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(document.open(QIODevice::WriteOnly));
    document.close();
    const QByteArray oldPath = qgetenv("PATH");
    // The two folders go in front, and the old path stays behind them because the scripts still
    // need touch and basename.
    qputenv("PATH", (bin + QLatin1Char(':') + later).toLocal8Bit() + ':' + oldPath);

    TSettings settings;
    settings.ProgramsWWW = QString(setting)
                               .replace(QStringLiteral("{bin}"), bin)
                               .replace(QStringLiteral("{dir}"), dir.path())
                               .toLocal8Bit();
    TDesktopShell shell;
    test::TFakeMessageBoxes boxes;
    // Index 0 starts the program set in ProgramsWWW.
    ProgramsClick(settings, 0, shell, boxes);
    // Put back before the checks, which may leave the function early and would otherwise pass the
    // changed path on to later tests.
    qputenv("PATH", oldPath);

    const QStringList refusal{
        QStringLiteral("Error starting application. Check path and filename.")};
    // A refusal gives exactly one box; a start or an opened document gives none.
    QCOMPARE(boxes.Texts(), refused ? refusal : QStringList());
    QCOMPARE(catcher_.urls.isEmpty(), !opened);
    if (!started.isEmpty()) {
        QTRY_VERIFY(QFile::exists(marks + QLatin1Char('/') + started));
    } else {
        QVERIFY(QDir(marks).isEmpty());
    }
}

QTEST_MAIN(TestDesktopShell)
#include "tst_DesktopShell.moc"
