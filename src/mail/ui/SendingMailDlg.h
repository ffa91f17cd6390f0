#pragma once

#include <QDialog>

#include "mail/MailWindows.h"

class QLabel;
class QProgressBar;

namespace tesslane {

// The progress window of a send: the step under way and a bar over the five stages. The SMTP
// dialogue sets it, shows it and closes it.
class TSendingMailDlg : public QDialog, public IMailProgress {
    Q_OBJECT
  public:
    explicit TSendingMailDlg(QWidget* parent = nullptr);

    QLabel* TextProgress() const { return textProgress_; }
    QProgressBar* ProgressBar() const { return progressBar_; }

    void SetProgressText(const QString& text) override;
    void SetProgressPosition(int position) override;
    void ShowProgressWindow() override;
    void CloseProgressWindow() override { hide(); }

  private:
    QLabel* progressLabel_;
    QLabel* textProgress_;
    QProgressBar* progressBar_;
};

}  // namespace tesslane
