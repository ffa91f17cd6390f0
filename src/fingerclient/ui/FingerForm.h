#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>

#include "fingerclient/FingerClientText.h"
#include "fingerclient/FingerResult.h"
#include "platform/ServerDialogue.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace tesslane {

struct TProgramState;
class IMessageBoxes;
class IDocumentDialogs;
class TSockets;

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

// The finger client window: asks a finger server about a user, or for its user list, and shows
// the answer piece by piece. It is created hidden and lives for the whole run; closing it only
// hides it, and a query goes on while it is hidden.
class TFingerForm : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFingerForm(QWidget* parent = nullptr);
    ~TFingerForm() override;

    // What the window works with; the main window hands it over before showing the window.
    void Attach(TProgramState& state, IMessageBoxes& boxes,
                std::function<void(const QByteArray&)> appendLogLine);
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

    TSockets& Sockets() { return *sockets_; }
    QLineEdit* FingerEdit() const { return fingerEdit_; }
    QLineEdit* HostEdit() const { return hostEdit_; }
    QPushButton* FingerBtn() const { return fingerBtn_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    QPlainTextEdit* Memo1() const { return memo1_; }
    QString StatusText() const;
    const TFingerResult& Result() const { return result_; }
    const TFingerMenu& Menu() const { return menu_; }
    // The bytes of the answer received so far, counted from 0 as each query goes out.
    std::int32_t BytesReceived() const { return bytesReceived_; }
    // Lets a test stand for an answer far longer than it sends.
    void SetBytesReceived(std::int32_t count) { bytesReceived_ = count; }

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
    void SocketsSessionConnected(int socket);
    void SocketsDataAvailable(int socket);
    void SocketsSessionClosed(int socket);
    void SocketsErrorOccurred(int socket, int error, const QByteArray& msg);
    void FormClose();

    void BuildMenu();
    void PlaceForFont();
    void SetStatus(const QString& text);
    void SetFieldsEnabled(bool enabled);
    void AppendBlock(const QByteArray& piece);
    void ClearResult();
    void ReleaseConnection(int socket);
    QPrinter& Printer();

    TProgramState* state_ = nullptr;
    IMessageBoxes* boxes_ = nullptr;
    std::function<void(const QByteArray&)> appendLogLine_;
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
    TSockets* sockets_;

    TFingerMenu menu_;
    TFingerResult result_;
    // The query: one answer read to its end, ended once, by the server, an error or Stop.
    TServerDialogue query_{nullptr};
    std::int32_t bytesReceived_ = 0;
    QString saveName_ = QStringLiteral("FingerResult");
    QString documentName_ = PrintedDocumentName({}, {});  // of the result as printed
    bool placed_ = false;
};

}  // namespace tesslane
