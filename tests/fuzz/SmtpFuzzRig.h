#pragma once
// What the two SMTP send targets share: the input's reply separator, the dialogue the send must
// say, and the host and windows that record what the send did. fuzz_smtp_dialogue plays the
// replies through the scripted sockets, fuzz_smtp_loopback over a real connection.

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>

#include "mail/SendMailWindows.h"
#include "services/ServiceHost.h"

namespace tesslane::fuzz::smtp {

inline constexpr char kSeparator = '\x1e';
inline const QByteArray kRecipient = "rcpt@example.org";
inline const QByteArray kSubject = "Fuzz";
inline const QList<QByteArray> kFieldLines{
    "Hi,",           ".", "..two", "a line long enough to go out in more than one piece",
    "with\r\nbreak", ""};
inline const QString kSuccess = QStringLiteral("E-Mail message sent succesfully !");
inline const QString kFailure =
    QStringLiteral("Unable to send mail. Please check your setup and net connection.");

// What the client must say, one entry per reply it waits for.
inline std::array<QByteArray, 6> Dialogue(const QByteArray& sender) {
    return {"HELO tesslane.invalid\r\n",
            "MAIL FROM:<" + sender + ">\r\n",
            "RCPT TO:<" + kRecipient + ">\r\n",
            "DATA\r\n",
            "To: " + kRecipient + "\r\nFrom: " + sender + "\r\nSubject: " + kSubject +
                "\r\n\r\nHi,\r\n..\r\n...two\r\n"
                "a line long enough to go out in more than one piece\r\nwith\r\nbreak\r\n"
                "\r\n.\r\n",
            "QUIT\r\n"};
}

enum class TEnd { HalfClose, Reset, Silent };

// The statistics log and the boxes, telling the replies read from the program's own lines: a
// reply is the first line logged in a data notification.
class TSmtpHost final : public IServiceHost {
  public:
    void Reset(bool boxesRunTheLoop) {
        replies.clear();
        ownLines.clear();
        boxes.clear();
        boxesRunTheLoop_ = boxesRunTheLoop;
        replyPending_ = false;
    }
    void DataAnnounced() { replyPending_ = true; }
    void DataHandled() { replyPending_ = false; }

    void AppendLogLine(const QByteArray& text) override {
        (replyPending_ ? replies : ownLines) << text;
        replyPending_ = false;
    }
    void AddQueryRow(const QByteArray&, const QByteArray&, const QByteArray&) override {}
    void SetTrayToolTip(const QString&) override {}
    void ShowMessage(const QString& text) override {
        boxes << text;
        if (!boxesRunTheLoop_) return;
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void Beep() override {}
    void ProcessPendingEvents() override { QCoreApplication::processEvents(); }
    QDateTime Now() const override { return {QDate(1996, 12, 3), QTime(16, 5, 0)}; }
    TMachineFacts Machine() const override { return {"Linux", 6, 1, 76, "DESK1"}; }

    QList<QByteArray> replies;
    QList<QByteArray> ownLines;
    QStringList boxes;

  private:
    bool boxesRunTheLoop_ = false;
    bool replyPending_ = false;
};

class TRecordingWindows final : public ISendMailWindows {
  public:
    void Reset() {
        controls.clear();
        sendMailClosed = 0;
        progressText.clear();
        progressPosition = -1;
        progressShown = 0;
        progressClosed = 0;
    }
    void SetSendControlsEnabled(bool enabled) override { controls << enabled; }
    void CloseSendMailWindow() override { ++sendMailClosed; }
    void SetProgressText(const QString& text) override { progressText = text; }
    void SetProgressPosition(int position) override { progressPosition = position; }
    void ShowProgressWindow() override { ++progressShown; }
    void CloseProgressWindow() override { ++progressClosed; }

    QList<bool> controls;
    int sendMailClosed = 0;
    QString progressText;
    int progressPosition = -1;
    int progressShown = 0;
    int progressClosed = 0;
};

}  // namespace tesslane::fuzz::smtp
