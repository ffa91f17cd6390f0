// Measures what the statistics window costs: resident memory added by 100 000 query rows (the
// table keeps the newest 10 000), the time of one row once the table is full, with the window
// hidden and shown, and the time of one log line with the window hidden, shown, and shown with a
// burst of lines.
// Run on the offscreen platform: QT_QPA_PLATFORM=offscreen build/bench/bench_stat
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "services/ui/StatDialog.h"

namespace {

// Reads the process's own VmRSS entry and returns its figure, or -1 if the file can't be opened or
// has no such entry.
long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Averages the time per appended line; 40 000 000 ns for 20 000 lines gives 2.00.
double MicrosPerLine(tesslane::TStatDialog& d, int lines, bool flushEach) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        d.AppendLogLine("Daytime req, socket(" + QByteArray::number(i) +
                        ") Peer IP=127.0.0.1 Peer Port=40312");
        if (flushEach) QCoreApplication::processEvents();
    }
    // Runs inside the timed span, so work the dialog has left to the event loop is charged to the
    // lines that caused it.
    QCoreApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / lines;
}

void AddRow(tesslane::TStatDialog& d, int i) {
    d.AddQueryRow("192.0.2." + QByteArray::number(i % 250),
                  "22/12/2026 05:" + QByteArray::number(10 + i % 50) + ":00",
                  i % 2 ? QByteArray("jdoe\r\n") : QByteArray("\r\n"));
}

double MicrosPerRow(tesslane::TStatDialog& d, int rows, bool eventLoopEach) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        AddRow(d, i);
        if (eventLoopEach) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / rows;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tesslane::TStatDialog dialog;

    const long before = ResidentKiB();
    for (int i = 0; i < 100000; ++i) AddRow(dialog, i);
    const long after = ResidentKiB();
    std::printf("query table: 100000 rows add %.1f MB resident\n",
                static_cast<double>(after - before) / 1024.0);
    std::printf("query row, table full, window hidden: %.2f us\n",
                MicrosPerRow(dialog, 20000, false));

    std::printf("log line, window hidden: %.2f us\n", MicrosPerLine(dialog, 20000, false));
    dialog.Statistics1Click();
    QCoreApplication::processEvents();
    std::printf("log line, window shown, one per event-loop pass: %.2f us\n",
                MicrosPerLine(dialog, 2000, true));
    std::printf("log line, window shown, burst of 20000: %.2f us\n",
                MicrosPerLine(dialog, 20000, false));
    std::printf("query row, table full, window shown, one per event-loop pass: %.2f us\n",
                MicrosPerRow(dialog, 5000, true));
    return 0;
}
