#include <signal.h>

#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "platform/SessionEnd.h"
#include "platform/ui/DesktopShell.h"

using namespace tesslane;

// Stands in for the desktop's opener, so the test sees what would have been opened.
class TUrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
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

  private:
    TUrlCatcher catcher_;
    QTemporaryDir dir_;
};

void TestDesktopShell::init() {
    catcher_.urls.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher_, "open");
}

void TestDesktopShell::cleanup() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestDesktopShell::executableIsStartedWithoutAShell() {
    const QString marker = dir_.filePath(QStringLiteral("started"));
    const QString program = dir_.filePath(QStringLiteral("prog with blank"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$#\" > \"$0.args\"\ntouch '" + marker.toLocal8Bit() + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TDesktopShell shell;
    QVERIFY(shell.Open(program.toLocal8Bit(), IShell::Show::Normal) > 32);
    QTRY_VERIFY(QFile::exists(marker));
    // The program got no arguments: its path with a blank was not split.
    const auto argCount = [&] {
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
    QTest::newRow("program followed by arguments") << QByteArray("/bin/sh -c true");
}

void TestDesktopShell::refusals() {
    QFETCH(QByteArray, file);
    TDesktopShell shell;
    QVERIFY(shell.Open(file, IShell::Show::Normal) <= 32);
    QVERIFY(catcher_.urls.isEmpty());
}

void TestDesktopShell::endSignalBecomesAnEvent() {
    TSessionEnd sessionEnd;
    QSignalSpy ended(&sessionEnd, &TSessionEnd::EndSession);
    ::raise(SIGTERM);
    QVERIFY(ended.wait(5000));
    ::raise(SIGHUP);
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.count(), 2);
}

QTEST_MAIN(TestDesktopShell)
#include "tst_DesktopShell.moc"
