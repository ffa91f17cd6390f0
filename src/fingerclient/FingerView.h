#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

// What a finger query changes in the finger client window: its status bar, its result area, the
// user and host fields and the Finger button. The window provides it; tests fake it.
class IFingerView {
  public:
    virtual ~IFingerView() = default;

    // The status bar's one text.
    virtual void SetStatus(const QString& text) = 0;
    // A query begins: the result area is emptied, and Finger cannot be pressed until it ends.
    virtual void QueryBegun() = 0;
    // A block for the end of the result area: a piece of the answer, or the error line, as
    // ResultBlock makes it.
    virtual void AddResultBlock(const QByteArray& block) = 0;
    // FingerEdit and HostEdit, which a running query keeps as they were when it began.
    virtual void SetFieldsEnabled(bool enabled) = 0;
    // The query is over (the server closed, an error, Stop): Finger can be pressed again.
    virtual void QueryEnded() = 0;
};

}  // namespace tesslane
