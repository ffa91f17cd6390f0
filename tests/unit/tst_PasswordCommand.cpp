#include <QtTest>
#include <chrono>
#include <memory>

#include "platform/PasswordCommand.h"

using tesslane::TPasswordCommand;
using namespace std::chrono_literals;

namespace {

// Processes of a group still running. A zombie counts as gone: whoever adopted it reaps it.
int LiveMembers(qint64 group) {
    int live = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isProcess = false;
        entry.toLongLong(&isProcess);
        if (!isProcess) continue;
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = file.readAll();
        // After the name in parentheses: state, parent, group.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z") ++live;
    }
    return live;
}

// The program's own child is gone only once it has been reaped.
bool Reaped(qint64 pid) { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

// Runs commands that first write the shell's number, which is also its group's, to a file.
class TRunFixture {
  public:
    TRunFixture()
        : runner_(std::make_unique<TPasswordCommand>()),
          succeeded_(runner_.get(), &TPasswordCommand::Succeeded),
          failed_(runner_.get(), &TPasswordCommand::Failed),
          pidFile_(dir_.filePath(QStringLiteral("pid"))) {}

    void Start(const QByteArray& command, std::chrono::milliseconds limit) {
        runner_->Start("echo $$ >'" + pidFile_.toLocal8Bit() + "'; " + command, limit);
    }
    TPasswordCommand& Runner() { return *runner_; }
    void DestroyRunner() { runner_.reset(); }
    QSignalSpy& Succeeded() { return succeeded_; }
    QSignalSpy& Failed() { return failed_; }
    qsizetype Reports() const { return succeeded_.size() + failed_.size(); }
    // The shell's number, once it has written it.
    qint64 Leader() const {
        QFile file(pidFile_);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return file.readAll().trimmed().toLongLong();
    }
    bool GroupGone() const {
        const qint64 leader = Leader();
        return leader > 0 && LiveMembers(leader) == 0 && Reaped(leader);
    }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<TPasswordCommand> runner_;
    QSignalSpy succeeded_;
    QSignalSpy failed_;
    QString pidFile_;
};

constexpr int kReportWaitMs = 10000;
// SIGTERM, the grace, SIGKILL and the reaping.
constexpr int kGroupEndWaitMs = 5000;

}  // namespace

class TestPasswordCommand : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void eventLoopRunsMeanwhile();
    void cancelled();
    void destroyed();
    void startedAgainWhileRunning();
};

void TestPasswordCommand::initTestCase() { qputenv("TESSLANE_TEST_TOKEN", "from the environment"); }

void TestPasswordCommand::runs_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QByteArray>("secret");  // empty: a failure is reported
    QTest::addColumn<QString>("failure");
    const int quick = 10000;  // far beyond what these take: only a fault reaches it
    const int hang = 300;
    const QString failed = QString::fromLatin1(tesslane::kPasswordCommandFailedText);

    QTest::newRow("prints the secret")
        << QByteArray("echo s3cret") << quick << QByteArray("s3cret") << QString();
    QTest::newRow("arguments and quotes") << QByteArray(R"(printf '%s|%s\n' "a b" 'c"d')") << quick
                                          << QByteArray(R"(a b|c"d)") << QString();
    QTest::newRow("CR LF line end, first line only")
        << QByteArray(R"(printf 'tok en\r\nsecond\r\n')") << quick << QByteArray("tok en")
        << QString();
    QTest::newRow("no line end") << QByteArray("printf x") << quick << QByteArray("x") << QString();
    QTest::newRow("the user's environment")
        << QByteArray(R"(printf '%s\n' "$TESSLANE_TEST_TOKEN")") << quick
        << QByteArray("from the environment") << QString();
    QTest::newRow("no input: reading ends at once")
        << QByteArray(R"(read line; echo "read $? [$line]")") << quick << QByteArray("read 1 []")
        << QString();
    QTest::newRow("much output: only the first line counts, the pipe never fills")
        << QByteArray("yes secret | head -n 200000") << quick << QByteArray("secret") << QString();
    QTest::newRow("a warning on stderr beside success")
        << QByteArray("echo unlocked >&2; echo s3cret") << quick << QByteArray("s3cret")
        << QString();

    QTest::newRow("fails with stderr")
        << QByteArray("echo oops >&2; exit 3") << quick << QByteArray()
        << failed + QStringLiteral("exit status 3: oops");
    QTest::newRow("fails without stderr") << QByteArray("exit 1") << quick << QByteArray()
                                          << failed + QStringLiteral("exit status 1");
    QTest::newRow("stderr's first line, without its CR LF")
        << QByteArray(R"(printf 'bad\r\nworse\n' >&2; exit 2)") << quick << QByteArray()
        << failed + QStringLiteral("exit status 2: bad");
    QTest::newRow("prints the secret, then fails: the secret is not told")
        << QByteArray("echo s3cret; exit 4") << quick << QByteArray()
        << failed + QStringLiteral("exit status 4");
    QTest::newRow("prints nothing")
        << QByteArray("true") << quick << QByteArray() << failed + QStringLiteral("no output");
    QTest::newRow("prints an empty first line")
        << QByteArray("echo; echo second") << quick << QByteArray()
        << failed + QStringLiteral("no output");
    QTest::newRow("killed by a signal") << QByteArray("kill -9 $$") << quick << QByteArray()
                                        << failed + QStringLiteral("killed by signal 9");
    QTest::newRow("the shell cannot run the command")
        << QByteArray("/nonexistent/helper") << quick << QByteArray()
        << failed + QStringLiteral("exit status 127: sh: 1: /nonexistent/helper: not found");

    QTest::newRow("hangs") << QByteArray("sleep 100") << hang << QByteArray()
                           << failed + QStringLiteral("timed out");
    QTest::newRow("hangs after a word on stderr")
        << QByteArray("echo waiting for the keyring >&2; sleep 100") << hang << QByteArray()
        << failed + QStringLiteral("timed out: waiting for the keyring");
    QTest::newRow("hangs, deaf to SIGTERM") << QByteArray("trap '' TERM; sleep 100") << hang
                                            << QByteArray() << failed + QStringLiteral("timed out");
    QTest::newRow("forks a child that hangs, and waits for it")
        << QByteArray("sleep 100 & echo x; wait") << hang << QByteArray()
        << failed + QStringLiteral("timed out");
    // The child keeps the output open: the result is the shell's, taken when it exits.
    QTest::newRow("forks a child that hangs, and exits after printing")
        << QByteArray("sleep 100 & echo x") << quick << QByteArray("x") << QString();
    QTest::newRow("forks a child deaf to SIGTERM, and exits after printing")
        << QByteArray("(trap '' TERM; sleep 100) & echo x") << quick << QByteArray("x")
        << QString();
}

void TestPasswordCommand::runs() {
    QFETCH(QByteArray, command);
    QFETCH(int, limitMs);
    QFETCH(QByteArray, secret);
    QFETCH(QString, failure);

    TRunFixture run;
    run.Start(command, std::chrono::milliseconds(limitMs));
    QVERIFY(run.Runner().Running());
    QCOMPARE(run.Reports(), 0);  // never from within Start
    QTRY_COMPARE_WITH_TIMEOUT(run.Reports(), 1, kReportWaitMs);
    QVERIFY(!run.Runner().Running());
    if (secret.isEmpty()) {
        QCOMPARE(run.Failed().takeFirst().at(0).toString(), failure);
    } else {
        QCOMPARE(run.Succeeded().takeFirst().at(0).toByteArray(), secret);
    }
    // Nothing the command started is left, the shell is reaped, and the report came once.
    QTRY_VERIFY_WITH_TIMEOUT(run.GroupGone(), kGroupEndWaitMs);
    QCOMPARE(run.Reports(), 0);
}

// The run waits on the event loop, never in it: the command here ends only once a timer of the
// loop has made a file, so a runner that blocked the loop would run into its limit.
void TestPasswordCommand::eventLoopRunsMeanwhile() {
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("go"));
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        if (++ticks == 3) QFile(flag).open(QIODevice::WriteOnly);
    });
    TRunFixture run;
    run.Start("while [ ! -e '" + flag.toLocal8Bit() + "' ]; do sleep 0.01; done; echo done", 10s);
    tick.start(10);
    QTRY_COMPARE_WITH_TIMEOUT(run.Reports(), 1, kReportWaitMs);
    QCOMPARE(run.Succeeded().size(), 1);
    QCOMPARE(run.Succeeded().first().at(0).toByteArray(), QByteArray("done"));
    QVERIFY(ticks >= 3);
}

void TestPasswordCommand::cancelled() {
    TRunFixture run;
    run.Start("sleep 100 & sleep 100", 10s);
    QTRY_VERIFY_WITH_TIMEOUT(run.Leader() > 0, kReportWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(LiveMembers(run.Leader()) >= 2, kReportWaitMs);  // and its child
    run.Runner().Cancel();
    QVERIFY(!run.Runner().Running());
    QTRY_VERIFY_WITH_TIMEOUT(run.GroupGone(), kGroupEndWaitMs);
    QCOMPARE(run.Reports(), 0);
    // The runner serves again.
    run.Runner().Start("echo again");
    QTRY_COMPARE_WITH_TIMEOUT(run.Succeeded().size(), 1, kReportWaitMs);
    QCOMPARE(run.Succeeded().first().at(0).toByteArray(), QByteArray("again"));
}

void TestPasswordCommand::destroyed() {
    TRunFixture run;
    run.Start("trap '' TERM; sleep 100 & sleep 100", 10s);
    QTRY_VERIFY_WITH_TIMEOUT(run.Leader() > 0, kReportWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(LiveMembers(run.Leader()) >= 2, kReportWaitMs);  // and its child
    run.DestroyRunner();
    QTRY_VERIFY_WITH_TIMEOUT(run.GroupGone(), kGroupEndWaitMs);
    QCOMPARE(run.Reports(), 0);
}

// A new start ends the run still going; only the new one reports.
void TestPasswordCommand::startedAgainWhileRunning() {
    TRunFixture run;
    run.Start("sleep 100", 10s);
    QTRY_VERIFY_WITH_TIMEOUT(run.Leader() > 0, kReportWaitMs);
    const qint64 first = run.Leader();
    run.Start("echo second", 10s);
    QTRY_COMPARE_WITH_TIMEOUT(run.Reports(), 1, kReportWaitMs);
    QCOMPARE(run.Succeeded().first().at(0).toByteArray(), QByteArray("second"));
    QTRY_VERIFY_WITH_TIMEOUT(LiveMembers(first) == 0 && Reaped(first), kGroupEndWaitMs);
}

QTEST_GUILESS_MAIN(TestPasswordCommand)
#include "tst_PasswordCommand.moc"
