#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "settings/MachineFacts.h"

namespace tesslane {

// What the services and the mail clients need from the program around them: the statistics
// window, the main tray icon, message boxes, the clock and the machine's facts. The main window
// provides it.
class IServiceHost {
  public:
    virtual ~IServiceHost() = default;
    virtual void AppendLogLine(const QByteArray& text) = 0;
    virtual void AddQueryRow(const QByteArray& from, const QByteArray& time,
                             const QByteArray& askedFor) = 0;
    virtual void SetTrayToolTip(const QString& text) = 0;
    virtual void ShowMessage(const QString& text) = 0;
    virtual void Beep() = 0;
    // Lets every pending event run once, as a long handler does to keep the program alive.
    virtual void ProcessPendingEvents() = 0;
    virtual QDateTime Now() const = 0;
    virtual TMachineFacts Machine() const = 0;
};

}  // namespace tesslane
