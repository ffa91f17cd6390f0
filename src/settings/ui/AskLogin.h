#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tesslane {

// Asks for a login name when the system cannot tell one. Accepted with OK; left in any other
// way (its Exit button) it stands for a request to end the program.
class TGetLogin : public QDialog {
    Q_OBJECT
  public:
    explicit TGetLogin(QWidget* parent = nullptr);

    QByteArray Text() const;
    QLineEdit* Edit1() const { return nameEdit_; }
    QPushButton* OKBtn() const { return okBtn_; }
    QPushButton* Button1() const { return exitButton_; }

  public slots:
    void reject() override;

  private:
    void Edit1Change();

    QLabel* explanationLabel_;
    QLineEdit* nameEdit_;
    QPushButton* okBtn_;
    QPushButton* exitButton_;
};

}  // namespace tesslane
