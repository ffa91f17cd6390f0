#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>

#include "services/LogBuffer.h"

namespace tesslane {

// The statistics log as the program shares it: every service appends to it, the statistics
// window shows it and edits it, and each change is announced so a view can catch up.
class TLogModel : public QObject {
    Q_OBJECT
  public:
    explicit TLogModel(QObject* parent = nullptr) : QObject(parent) {}

    // Adds text as the new last line, on a line of its own also after text the user typed
    // without a line break. True when the log restarted.
    bool Append(const QByteArray& text);
    // The user edited the text. True when the log restarted.
    bool Replace(const QByteArray& text);
    void Clear();

    const QByteArray& Text() const { return buffer_.Text(); }
    std::uint64_t Generation() const { return buffer_.Generation(); }
    const TLogBuffer& Buffer() const { return buffer_; }

  signals:
    void Changed();

  private:
    TLogBuffer buffer_;
};

}  // namespace tesslane
