#include "fingerclient/ui/FingerForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include "fingerclient/FingerClientText.h"
#include "fingerclient/FingerQuery.h"
#include "fingerclient/ResultFile.h"
#include "fingerclient/ui/FingerPrint.h"
#include "platform/MessageBoxes.h"
#include "platform/ui/FontFit.h"
#include "platform/ui/QtDocumentDialogs.h"
#include "platform/ui/WindowFront.h"

namespace tesslane {

namespace {

// Decodes with the system's local 8-bit encoding and makes one line feed of each CR LF pair:
// "a\r\nb" becomes "a\nb". Only the shown text is changed this way; the bytes in result_ are not
// touched.
QString ToField(QByteArray text) {
    text.replace("\r\n", "\n");
    return QString::fromLocal8Bit(text);
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const char* toolTip) {
    auto* edit = new QLineEdit(parent);  // owned by the panel
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(QLatin1String(toolTip));
    return edit;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* text, const char* toolTip) {
    auto* button = new QPushButton(QLatin1String(text), parent);  // owned by the panel
    button->setObjectName(QLatin1String(name));
    button->setToolTip(QLatin1String(toolTip));
    return button;
}

// The window's menu shortcuts, which win over the fields' own use of the same keys.
bool IsMenuShortcut(const QKeyEvent& key) {
    // The modifiers must be exactly Ctrl: Ctrl+Shift+A does not match and stays with the field.
    if (key.modifiers() != Qt::ControlModifier) return false;
    // These are the shortcuts set in BuildMenu; one added there needs its key here too, or a
    // focused field may claim it first.
    switch (key.key()) {
        case Qt::Key_S:
        case Qt::Key_P:
        case Qt::Key_C:
        case Qt::Key_A:
            return true;
        default:
            return false;
    }
}

}  // namespace

TFingerForm::TFingerForm(TFingerQuery& query, IMessageBoxes& boxes, QWidget* parent)
    : QMainWindow(parent),
      query_(query),
      boxes_(boxes),
      ownDialogs_(std::make_unique<TQtDocumentDialogs>()),
      dialogs_(ownDialogs_.get()),
      panel1_(new QFrame),
      fingerEdit_(NewEdit(panel1_, "FingerEdit", "Type a user name here")),
      label1_(new QLabel(QStringLiteral("@"), panel1_)),
      hostEdit_(NewEdit(panel1_, "HostEdit", "Type the host computers name here")),
      fingerBtn_(NewButton(panel1_, "FingerBtn", "Finger", "Clich here to finger")),
      button1_(NewButton(panel1_, "Button1", "Stop", "Click here to abort a finger query")),
      button2_(NewButton(panel1_, "Button2", "Close", "Click here to close window")),
      memo1_(new QPlainTextEdit),
      statusText_(new QLabel) {
    setObjectName(QStringLiteral("FingerForm"));
    setWindowTitle(QStringLiteral("Finger Client"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/program32.xpm")));

    auto* client = new QWidget;  // owned by the window once set as its central widget
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    layout->addWidget(panel1_);

    label1_->setObjectName(QStringLiteral("Label1"));
    // Sixteen pixels at the usual 96 dots per inch, growing with the desktop's font resolution.
    QFont at = label1_->font();
    at.setPointSize(12);
    at.setBold(true);
    label1_->setFont(at);
    label1_->setStyleSheet(QStringLiteral("color: black"));

    fingerBtn_->setDefault(true);
    setTabOrder(fingerEdit_, hostEdit_);
    setTabOrder(hostEdit_, fingerBtn_);
    setTabOrder(fingerBtn_, button1_);
    setTabOrder(button1_, button2_);

    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setReadOnly(true);
    // A read-only field has no use for Tab: it moves on, so the keyboard never gets stuck here.
    memo1_->setTabChangesFocus(true);
    memo1_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(13);
    courier.setBold(true);
    memo1_->setFont(courier);
    QPalette black = memo1_->palette();
    black.setColor(QPalette::Text, Qt::black);
    memo1_->setPalette(black);
    layout->addWidget(memo1_, 1);
    setCentralWidget(client);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusBar()->addWidget(statusText_, 1);
    PlaceForFont();

    BuildMenu();
    for (QWidget* field : {static_cast<QWidget*>(fingerEdit_), static_cast<QWidget*>(hostEdit_),
                           static_cast<QWidget*>(memo1_)})
        field->installEventFilter(this);
    fingerEdit_->setFocus();

    connect(fingerBtn_, &QPushButton::clicked, this, &TFingerForm::FingerBtnClick);
    connect(button1_, &QPushButton::clicked, this, &TFingerForm::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &TFingerForm::Button2Click);
    query_.AttachView(this);
}

// A query still running goes on without a window to show it.
TFingerForm::~TFingerForm() { query_.AttachView(nullptr); }

void TFingerForm::PlaceForFont() {
    TFontFit places;
    places.Place(fingerEdit_, {8, 8, 89, 21});
    places.Label(label1_, {100, 8, 20, 21});
    places.Place(hostEdit_, {120, 8, 113, 21});
    places.Place(fingerBtn_, {240, 8, 41, 21});
    places.Place(button1_, {288, 8, 49, 21});
    places.Place(button2_, {344, 8, 49, 21});
    // The status bar keeps 3 pixels above its text and 2 below.
    constexpr int kStatusBarHeight = 19;
    constexpr int kStatusTextMargins = 5;
    places.Require([this](double factor) {
        return statusText_->fontMetrics().height() + kStatusTextMargins <=
               TFontFit::Scaled(kStatusBarHeight, factor);
    });
    const double factor = places.Apply(*this);
    panel1_->setFixedHeight(TFontFit::Scaled(33, factor));
    statusBar()->setFixedHeight(TFontFit::Scaled(kStatusBarHeight, factor));
    // The outer size 439 x 312 less the frame and the caption; the menu bar lies inside.
    resize(TFontFit::Scaled(QSize(431, 285), factor));
}

void TFingerForm::BuildMenu() {
    const auto add = [this](QMenu* menu, const char* name, const char* text, QKeySequence shortcut,
                            void (TFingerForm::*handler)()) {
        QAction* item = menu->addAction(QLatin1String(text));
        item->setObjectName(QLatin1String(name));
        item->setShortcut(shortcut);
        // The lambda keeps its own copy of the member pointer, since add has long returned when
        // the item is chosen.
        connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return item;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    menu_.Save =
        add(file, "Save", "&Save...", QKeySequence(Qt::CTRL | Qt::Key_S), &TFingerForm::SaveClick);
    menu_.Print = add(file, "Print", "Print...", QKeySequence(Qt::CTRL | Qt::Key_P),
                      &TFingerForm::PrintClick);
    menu_.PrinterSetup1 =
        add(file, "PrinterSetup1", "Printer Setup...", {}, &TFingerForm::PrinterSetup1Click);
    file->addSeparator();
    menu_.Close1 = add(file, "Close1", "&Close", {}, &TFingerForm::Close1Click);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    menu_.Copy1 =
        add(edit, "Copy1", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &TFingerForm::Copy1Click);
    menu_.Clear1 = add(edit, "Clear1", "C&lear", {}, &TFingerForm::Clear1Click);
    edit->addSeparator();
    menu_.SelectAll1 = add(edit, "SelectAll1", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A),
                           &TFingerForm::SelectAll1Click);
}

// Null brings back the window's own dialogs, so dialogs_ always points to something.
void TFingerForm::SetDialogs(IDocumentDialogs* dialogs) {
    dialogs_ = dialogs != nullptr ? dialogs : ownDialogs_.get();
}

QString TFingerForm::StatusText() const { return statusText_->text(); }

void TFingerForm::SetStatus(const QString& text) { statusText_->setText(text); }

void TFingerForm::QueryBegun() {
    memo1_->clear();
    fingerBtn_->setEnabled(false);
}

void TFingerForm::AddResultBlock(const QByteArray& block) {
    QTextCursor end(memo1_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(ToField(block));
}

// Locked while a query runs: the user name is read only once the connection is up, so an edit in
// between would change what is asked.
void TFingerForm::SetFieldsEnabled(bool enabled) {
    fingerEdit_->setEnabled(enabled);
    hostEdit_->setEnabled(enabled);
}

void TFingerForm::QueryEnded() { fingerBtn_->setEnabled(true); }

void TFingerForm::Finger1Click() {
    hide();
    if (!placed_) {
        placed_ = true;
        const QScreen* screen = this->screen();
        if (screen != nullptr)
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                            screen->availableGeometry()));
    }
    ShowInFront(*this);
}

void TFingerForm::FingerBtnClick() {
    // A host refused leaves the result, and its name, as they were.
    if (!query_.Start(fingerEdit_->text().toLocal8Bit(), hostEdit_->text())) return;
    documentName_ = PrintedDocumentName(fingerEdit_->text(), hostEdit_->text());
}

void TFingerForm::Button1Click() { query_.Stop(); }

// Hides the window without ending the query; pieces still to come are added to the hidden pane.
void TFingerForm::Button2Click() {
    emit Finger1Available(true);
    hide();
}

void TFingerForm::Close1Click() { Button2Click(); }

void TFingerForm::FormClose() {
    hide();
    emit Finger1Available(true);
}

void TFingerForm::changeEvent(QEvent* event) {
    // Minimised, the window is out of sight: the tray command brings it back.
    if (event->type() == QEvent::WindowStateChange && isVisible())
        emit Finger1Available(isMinimized());
    QMainWindow::changeEvent(event);
}

void TFingerForm::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; a query in progress goes on.
    event->ignore();
    FormClose();
}

// Receives the keys that the focused widget ignores, since Qt passes an ignored key event on to
// the parent.
void TFingerForm::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, or Finger; Esc presses Stop.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With the focus in a text field there is no focused button, so Finger is pressed. A click
        // on a disabled button does nothing, so Enter cannot start a second query during the
        // first.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused != nullptr ? focused : fingerBtn_)->click();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        button1_->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Returning true hides the event from the field but does not accept it. Accepting it would tell Qt
// that the key is ordinary input, and the menu shortcut would not fire.
bool TFingerForm::eventFilter(QObject* watched, QEvent* event) {
    // Left unclaimed by the field, the key goes to the menu item that carries it.
    if (event->type() == QEvent::ShortcutOverride &&
        IsMenuShortcut(*static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TFingerForm::SaveClick() {
    const std::optional<QString> name = dialogs_->AskSaveFileName(this, saveName_);
    if (!name) return;
    saveName_ = *name;
    if (!SaveResultFile(*name, query_.Result().Text()))
        boxes_.ShowError(QStringLiteral("Error"), QStringLiteral("Could not save. Error occured."));
}

// One printer object serves both the setup and the print command, so settings a dialog stores in
// it last until the next job.
QPrinter& TFingerForm::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

void TFingerForm::PrintClick() {
    QPrinter& printer = Printer();
    // The job's name in the print queue, and the title of a PDF made of it.
    printer.setDocName(documentName_);
    if (!dialogs_->AskPrint(this, printer)) return;
    // The whole result and one line end after it, as one job.
    if (!PrintPlainText(printer, QString::fromLocal8Bit(query_.Result().Text() + "\r\n")))
        boxes_.ShowError(QStringLiteral("Error"),
                         QStringLiteral("Could not print. Error occured."));
}

void TFingerForm::PrinterSetup1Click() { dialogs_->AskPrinterSetup(this, Printer()); }

// Copies the selection in the answer, even when the focus is in another field; with nothing
// selected the clipboard stays unchanged.
void TFingerForm::Copy1Click() { memo1_->copy(); }

void TFingerForm::Clear1Click() {
    query_.ClearResult();
    memo1_->clear();
    documentName_ = PrintedDocumentName({}, {});
    SetStatus(QString());
}

void TFingerForm::SelectAll1Click() { memo1_->selectAll(); }

}  // namespace tesslane
