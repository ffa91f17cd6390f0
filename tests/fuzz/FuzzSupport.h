#pragma once

// What the fuzz targets share: one application object per process, the tests' event-loop wait
// (tests/support), a host that records everything the services hand it, and a check that ends
// the run with a finding.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "mail/MailCheckHost.h"
#include "services/LogBuffer.h"
#include "services/QueryTable.h"
#include "support/Fakes.h"
#include "support/RunUntil.h"

namespace tesslane::fuzz {

// Creates the application object the first time (libFuzzer's arguments are passed on).
void StartApplication(int* argc, char*** argv);

// Runs the event loop until done() holds; false when timeoutMs passed first.
using test::RunUntil;

// A broken expectation is a finding: the message, then an abort libFuzzer records as a crash.
[[noreturn]] void Finding(const char* what, const QByteArray& detail = {});
inline void Expect(bool condition, const char* what, const QByteArray& detail = {}) {
    if (!condition) Finding(what, detail);
}

// The first byte of an input as switches, the rest as data.
struct TInput {
    std::uint8_t flags = 0;
    QByteArray data;
    static TInput From(const std::uint8_t* bytes, std::size_t size);
    bool Bit(int n) const { return (flags >> n) & 1u; }
};

// Records what the services report, as the main window and the statistics window would: the
// log (telling the replies read from the program's own lines, when the target says which is
// which), the query table, the boxes and the tray.
class TRecordingHost final : public IMailCheckHost {
  public:
    // boxesRunTheLoop: every box lets the pending events run, as a modal box does.
    void Reset(bool boxesRunTheLoop = false);
    // A reply is the first line logged while the data notification that read it runs.
    void DataAnnounced() { replyPending_ = true; }
    void DataHandled() { replyPending_ = false; }
    QStringList Boxes() const { return boxes_.Texts(); }

    void AppendLogLine(const QByteArray& text) override;
    void AddQueryRow(const QByteArray& from, const QByteArray& time,
                     const QByteArray& askedFor) override;
    void SetTrayToolTip(const QString& text) override { toolTip = text; }
    void ShowMessage(const QString& text) override { boxes_.ShowMessage(text); }
    void Beep() override { ++beeps; }
    void ProcessPendingEvents() override;
    QDateTime Now() const override;
    TMachineFacts Machine() const override;
    void SetCheckStatus(const QString& text, int picture) override;
    void SetCheckItemsEnabled(bool enabled) override { itemsEnabled = enabled; }
    void NotifyNewMail(std::uint16_t count) override { newMailCounts << count; }
    void StopIntervalChecking() override { intervalStopped = true; }
    void HideNewMailIcon() override { newMailIconHidden = true; }

    TLogBuffer log;
    QList<QByteArray> logLines;
    // The log's lines again, as replies read and the program's own.
    QList<QByteArray> replies;
    QList<QByteArray> ownLines;
    TQueryTable table;
    QString toolTip;
    int picture = kIdlePicture;
    bool itemsEnabled = true;
    QList<std::uint16_t> newMailCounts;
    bool intervalStopped = false;
    bool newMailIconHidden = false;
    int beeps = 0;

  private:
    test::TFakeMessageBoxes boxes_;
    bool replyPending_ = false;
};

}  // namespace tesslane::fuzz
