#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "mail/MailWindows.h"
#include "mail/SendMailWindows.h"

namespace tesslane::test {

// The send-mail window without widgets: whether its controls take input (and every change, in
// order) and how often the send closed it.
class TFakeMailEditor final : public IMailEditor {
  public:
    void SetSendControlsEnabled(bool enabled) override {
        controlsEnabled = enabled;
        controls.append(enabled);
        if (!enabled) ++locks;
    }
    void CloseSendMailWindow() override {
        shown = false;
        ++closes;
    }

    bool controlsEnabled = true;
    QList<bool> controls;
    bool shown = true;  // the send starts from the open window
    int locks = 0;
    int closes = 0;
};

// The progress window without widgets: every text and position it was given, in order, and
// how often it was shown and closed.
class TFakeMailProgress final : public IMailProgress {
  public:
    void SetProgressText(const QString& text) override { texts.append(text); }
    void SetProgressPosition(int position) override { positions.append(position); }
    void ShowProgressWindow() override {
        shown = true;
        ++shows;
    }
    void CloseProgressWindow() override {
        shown = false;
        ++closes;
    }

    QString Text() const { return texts.isEmpty() ? QString() : texts.back(); }
    int Position() const { return positions.isEmpty() ? 0 : positions.back(); }

    QStringList texts;
    QList<int> positions;
    bool shown = false;
    int shows = 0;
    int closes = 0;
};

// Both windows as a send sees them, for a send made without the program core.
class TFakeSendMailWindows final : public ISendMailWindows {
  public:
    void SetSendControlsEnabled(bool enabled) override { editor.SetSendControlsEnabled(enabled); }
    void CloseSendMailWindow() override { editor.CloseSendMailWindow(); }
    void SetProgressText(const QString& text) override { progress.SetProgressText(text); }
    void SetProgressPosition(int position) override { progress.SetProgressPosition(position); }
    void ShowProgressWindow() override { progress.ShowProgressWindow(); }
    void CloseProgressWindow() override { progress.CloseProgressWindow(); }

    // As before a send.
    void Reset() {
        editor = TFakeMailEditor();
        progress = TFakeMailProgress();
    }

    TFakeMailEditor editor;
    TFakeMailProgress progress;
};

}  // namespace tesslane::test
