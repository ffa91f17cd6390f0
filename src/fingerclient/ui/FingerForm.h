#pragma once

#include <QMainWindow>
#include <memory>

#include "fingerclient/FingerClientText.h"
#include "fingerclient/FingerView.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace tesslane {

class IMessageBoxes;
class IDocumentDialogs;
class TFingerQuery;

// The items of the finger client's menu bar, each named after its component.
struct TFingerMenu {
    QAction* Save = nullptr;
    QAction* Print = nullptr;
    QAction* PrinterSetup1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* SelectAll1 = nullptr;
};

// The finger client window: asks a finger server about a user, or for its user list, through
// the program's finger query, and shows the answer piece by piece. It is created hidden and lives
// for the whole run; closing it only hides it, and a query goes on while it is hidden.
class TFingerForm : public QMainWindow, public IFingerView {
    Q_OBJECT
  public:
    // The query is the program core's; the window shows it while the window exists.
    TFingerForm(TFingerQuery& query, IMessageBoxes& boxes, QWidget* parent = nullptr);
    ~TFingerForm() override;

    // The save and print dialogs; the desktop's own unless a test sets others (not owned).
    void SetDialogs(IDocumentDialogs* dialogs);

    // The tray command "&Finger...": shows the window (contents kept) in front.
    void Finger1Click();

    void FingerBtnClick();
    void Button1Click();
    void Button2Click();
    void SaveClick();
    void PrintClick();
    void PrinterSetup1Click();
    void Close1Click();
    void Copy1Click();
    void Clear1Click();
    void SelectAll1Click();

    QLineEdit* FingerEdit() const { return fingerEdit_; }
    QLineEdit* HostEdit() const { return hostEdit_; }
    QPushButton* FingerBtn() const { return fingerBtn_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    QPlainTextEdit* Memo1() const { return memo1_; }
    QString StatusText() const;
    const TFingerMenu& Menu() const { return menu_; }

    // What the query shows.
    void SetStatus(const QString& text) override;
    void QueryBegun() override;
    void AddResultBlock(const QByteArray& block) override;
    void SetFieldsEnabled(bool enabled) override;
    void QueryEnded() override;

  signals:
    // The window was closed or minimised (available), or shown again: whether the tray command
    // that shows it is offered.
    void Finger1Available(bool available);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormClose();

    void BuildMenu();
    void PlaceForFont();
    QPrinter& Printer();

    TFingerQuery& query_;
    IMessageBoxes& boxes_;
    std::unique_ptr<IDocumentDialogs> ownDialogs_;
    IDocumentDialogs* dialogs_ = nullptr;
    std::unique_ptr<QPrinter> printer_;  // made on first use, kept for the printer setup

    QFrame* panel1_;
    QLineEdit* fingerEdit_;
    QLabel* label1_;
    QLineEdit* hostEdit_;
    QPushButton* fingerBtn_;
    QPushButton* button1_;
    QPushButton* button2_;
    QPlainTextEdit* memo1_;
    QLabel* statusText_;

    TFingerMenu menu_;
    QString saveName_ = QStringLiteral("FingerResult");
    QString documentName_ = PrintedDocumentName({}, {});  // of the result as printed
    bool placed_ = false;
};

}  // namespace tesslane
