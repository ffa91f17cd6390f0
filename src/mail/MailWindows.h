#pragma once

#include <QString>

namespace tesslane {

// What a send changes in the send-mail window: ToEditor, SubjectEditor, MsgEditor, OKBtn and
// CancelBtn together, and the window itself.
class IMailEditor {
  public:
    virtual ~IMailEditor() = default;
    virtual void SetSendControlsEnabled(bool enabled) = 0;
    virtual void CloseSendMailWindow() = 0;
};

// What a send changes in its progress window: TextProgress, ProgressBar and the window itself.
class IMailProgress {
  public:
    virtual ~IMailProgress() = default;
    virtual void SetProgressText(const QString& text) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void ShowProgressWindow() = 0;
    virtual void CloseProgressWindow() = 0;
};

}  // namespace tesslane
