#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

namespace tesslane {

// The start of every failure a password command reports; what went wrong follows.
inline constexpr char kPasswordCommandFailedText[] = "The password command failed: ";

// Takes a secret from a command line the user named (a keyring lookup, a password manager, a
// token helper): `/bin/sh -c` runs it with no input (/dev/null), the program's environment and
// default signal handling, in a process group of its own, on the event loop. One run reports
// once: Succeeded with the first line of standard output, without its line end, when the shell
// exits with status 0 after printing a line that is not empty; else Failed with
// kPasswordCommandFailedText and one of "exit status N", "killed by signal N", "timed out",
// "no output" or "could not be started (reason)", followed by ": " and the first line of
// standard error when it has one.
//
// The result is taken when the shell exits: a child it left behind holding the output open does
// not hold the run. The whole group is then ended (SIGTERM, SIGKILL after a short grace), and so
// it is when the limit runs out, on Cancel and when the runner is destroyed: nothing the command
// started outlives its run. Of each output only the first kMaxKeptOutput bytes are kept; the
// rest is read and dropped so the command never blocks on a full pipe.
//
// What the command prints is never logged, here or anywhere below.
class TPasswordCommand : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kLimit{15000};
    static constexpr qsizetype kMaxKeptOutput = 64 * 1024;

    explicit TPasswordCommand(QObject* parent = nullptr);
    ~TPasswordCommand() override;

    // Starts `commandLine`, ending a run still going first (without its report). The report
    // comes from the event loop, never from within this call, even when nothing could start.
    void Start(const QByteArray& commandLine, std::chrono::milliseconds limit = kLimit);
    // Ends the run going, if any, without a report.
    void Cancel();
    // A run is going: its report has not come yet.
    bool Running() const;

  signals:
    void Succeeded(const QByteArray& secret);
    void Failed(const QString& reason);

  private:
    struct TRun;

    void ShellExited();
    void LimitReached();
    // Ends the run and, on its own, the run's process group.
    void EndRun();
    void ReportSuccess(const QByteArray& secret);
    void ReportFailure(const QString& what, const QByteArray& errorOutput);
    void Deliver();

    std::unique_ptr<TRun> run_;
    // Each report goes out from an event of its own, never from inside a notifier's signal or a
    // call of the owner's, so the owner may start again or delete the runner when it comes.
    QTimer report_;
    bool succeeded_ = false;
    QByteArray secret_;
    QString failure_;
};

}  // namespace tesslane
