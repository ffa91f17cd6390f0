#pragma once

#include <QString>

namespace tesslane {

// What a send needs of the two mail windows. The main window provides it.
class ISendMailWindows {
  public:
    virtual ~ISendMailWindows() = default;
    // ToEditor, SubjectEditor, MsgEditor, OKBtn and CancelBtn of the send-mail window.
    virtual void SetSendControlsEnabled(bool enabled) = 0;
    virtual void CloseSendMailWindow() = 0;
    // TextProgress and ProgressBar of the progress window, and the window itself.
    virtual void SetProgressText(const QString& text) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void ShowProgressWindow() = 0;
    virtual void CloseProgressWindow() = 0;
};

}  // namespace tesslane
