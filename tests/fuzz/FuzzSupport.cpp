/*
 * Holds what a fuzz run needs around the code under test: the application object, the splitting of
 * an input, the recorder of what the services report, and the abort that marks a finding. Calls on
 * the recorder fill plain fields that can be compared afterwards, and Reset clears them between
 * inputs. The log's size is checked during recording, so a finding can also come from inside a
 * service's call.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tesslane::fuzz {

// Qt keeps a reference to the argument count and uses the argument array later, so both must
// outlive the application.
void StartApplication(int* argc, char*** argv) {
    // Never destroyed: the fuzzer ends the process from its own exit handlers, after some of
    // the toolkit's global objects are gone, and destroying the application then crashes.
    static QCoreApplication* const app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app);
}

void Finding(const char* what, const QByteArray& detail) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    // Percent-encoding keeps arbitrary bytes on one printable line: CR LF becomes %0D%0A, while
    // spaces stay as they are.
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toPercentEncoding(" ").constData());
    std::abort();
}

TInput TInput::From(const std::uint8_t* bytes, std::size_t size) {
    TInput in;
    if (size == 0) return in;
    in.flags = bytes[0];
    // The bytes 05 41 42 give flags 5, so Bit(0) and Bit(2) hold, and data "AB"; a single byte
    // leaves data empty.
    in.data =
        QByteArray(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    return in;
}

void TRecordingHost::Reset(bool boxesRunTheLoop) {
    log.Clear();
    logLines.clear();
    replies.clear();
    ownLines.clear();
    replyPending_ = false;
    table.Clear();
    boxes_.Clear();
    boxes_.RunPendingEventsWhileOpen(boxesRunTheLoop ? 3 : 0);
    toolTip.clear();
    picture = kIdlePicture;
    itemsEnabled = true;
    newMailCounts.clear();
    intervalStopped = false;
    newMailIconHidden = false;
    beeps = 0;
}

void TRecordingHost::AppendLogLine(const QByteArray& text) {
    log.Append(text);
    logLines << text;
    (replyPending_ ? replies : ownLines) << text;
    // Only the first line after DataAnnounced counts as the reply; clearing the flag sends later
    // ones to ownLines.
    replyPending_ = false;
    Expect(log.Text().size() <= TLogBuffer::kLimit, "log above its limit");
}

void TRecordingHost::AddQueryRow(const QByteArray& from, const QByteArray& time,
                                 const QByteArray& askedFor) {
    table.AddQueryRow(from, time, askedFor);
}

void TRecordingHost::ProcessPendingEvents() { QCoreApplication::processEvents(); }

QDateTime TRecordingHost::Now() const { return {QDate(1996, 12, 3), QTime(16, 5, 0)}; }

TMachineFacts TRecordingHost::Machine() const { return {"Linux", 6, 1, 76, "DESK1"}; }

void TRecordingHost::SetCheckStatus(const QString& text, int newPicture) {
    toolTip = text;
    picture = newPicture;
}

}  // namespace tesslane::fuzz
