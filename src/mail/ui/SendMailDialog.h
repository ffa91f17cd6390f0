#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>

#include "mail/MailWindows.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tesslane {

struct TProgramState;
class IMessageBoxes;
class TMailSend;
class TMessageField;

// The send-mail window: recipient, subject and message. Send checks them and hands them to the
// SMTP dialogue; the fields keep their text for as long as the program runs.
class TSendMailDialog : public QDialog, public IMailEditor {
    Q_OBJECT
  public:
    explicit TSendMailDialog(QWidget* parent = nullptr);

    // What Send needs: the settings and send state, the boxes, the dialogue it starts.
    void Attach(const TProgramState& state, IMessageBoxes& boxes, TMailSend& send);

    void OKBtnClick();
    void CancelBtnClick();

    // ToEditor, SubjectEditor, MsgEditor, OKBtn and CancelBtn together.
    void SetSendControlsEnabled(bool enabled) override;
    void CloseSendMailWindow() override { hide(); }
    // The message field's lines as shown, in UTF-8.
    QList<QByteArray> MessageLines() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* toLabel_;
    QComboBox* toEditor_;
    QLabel* subjectLabel_;
    QLineEdit* subjectEditor_;
    QLabel* messageLabel_;
    TMessageField* msgEditor_;
    QPushButton* okBtn_;
    QPushButton* cancelBtn_;

    const TProgramState* state_ = nullptr;
    IMessageBoxes* boxes_ = nullptr;
    TMailSend* send_ = nullptr;
};

}  // namespace tesslane
