#include "services/ui/StatDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>

#include "platform/ui/FontFit.h"
#include "platform/ui/WindowFront.h"

namespace tesslane {

namespace {

// The log is shown in the locale's encoding when it is valid in it, else one character per byte:
// either way the field's text turns back into exactly the bytes it came from, so an edit changes
// only what was typed.
bool OneCharPerByte(const QByteArray& text) { return !text.isValidUtf8(); }

QString ToField(QByteArray text, bool oneCharPerByte) {
    text.replace("\r\n", "\n");
    return oneCharPerByte ? QString::fromLatin1(text) : QString::fromLocal8Bit(text);
}

QByteArray FromField(const QString& text, bool oneCharPerByte) {
    QByteArray bytes = oneCharPerByte ? text.toLatin1() : text.toLocal8Bit();
    bytes.replace("\n", "\r\n");
    return bytes;
}

// The selected block of the query table as lines of tab-separated cells, as spreadsheets paste
// it. Line breaks inside a cell (the raw query) become blanks so each row stays one line.
QString SelectedCellsText(const QTableView& view) {
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return {};
    int top = selected.front().row(), bottom = top;
    int left = selected.front().column(), right = left;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QString text;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            if (col > left) text += QLatin1Char('\t');
            QString cell = view.model()->index(row, col).data().toString();
            cell.replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            text += cell;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

// The view copies only its current cell; a person who selected a block expects the block.
class TQueryTableView : public QTableView {
  public:
    using QTableView::QTableView;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(SelectedCellsText(*this));
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
};

}  // namespace

TStatDialog::TStatDialog(QWidget* parent)
    : TStatDialog(std::make_unique<TLogModel>(), std::make_unique<TQueryTable>(), parent) {}

TStatDialog::TStatDialog(std::unique_ptr<TLogModel> log, std::unique_ptr<TQueryTable> table,
                         QWidget* parent)
    : TStatDialog(*log, *table, parent) {
    ownLog_ = std::move(log);
    ownTable_ = std::move(table);
}

TStatDialog::~TStatDialog() = default;

TStatDialog::TStatDialog(TLogModel& log, TQueryTable& table, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      log_(&log),
      table_(&table),
      queriesLabel_(new QLabel(QStringLiteral("Finger Queries:"), this)),
      tableView_(new TQueryTableView(this)),
      logLabel_(new QLabel(QStringLiteral("Other Information:"), this)),
      logField_(new QPlainTextEdit(this)),
      clearBtn_(new QPushButton(QStringLiteral("&Clear Log"), this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("StatDialog"));
    setWindowTitle(QStringLiteral("Statistics"));

    queriesLabel_->setObjectName(QStringLiteral("Label1"));

    tableView_->setObjectName(QStringLiteral("Table"));
    tableView_->setModel(table_);
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->setHighlightSections(false);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    tableView_->setShowGrid(true);
    tableView_->setWordWrap(false);

    logLabel_->setObjectName(QStringLiteral("Label2"));

    logField_->setObjectName(QStringLiteral("Memo1"));
    logField_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logField_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(logField_, &QPlainTextEdit::textChanged, this, &TStatDialog::Memo1Change);
    logField_->installEventFilter(this);
    logField_->viewport()->installEventFilter(this);

    clearBtn_->setObjectName(QStringLiteral("ClearBtn"));
    connect(clearBtn_, &QPushButton::clicked, this, &TStatDialog::ClearBtnClick);

    okButton_->setObjectName(QStringLiteral("Button1"));
    okButton_->setDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &TStatDialog::Button1Click);

    TFontFit places;
    places.Label(queriesLabel_, {8, 8, 457, 16});
    places.Place(tableView_, {8, 24, 457, 73});
    places.Label(logLabel_, {8, 104, 457, 16});
    places.Place(logField_, {8, 120, 457, 81});
    places.Place(clearBtn_, {8, 216, 75, 25});
    places.Place(okButton_, {392, 216, 75, 25});
    // The header is one line of text 16 pixels high; the rows are never less high than their
    // text.
    constexpr int kRowHeight = 16;
    constexpr int kColumnWidth = 143;
    QHeaderView* header = tableView_->horizontalHeader();
    places.Require([header](double factor) {
        return header->fontMetrics().height() <= TFontFit::Scaled(kRowHeight, factor);
    });
    const double factor = places.Apply(*this);
    tableView_->verticalHeader()->setDefaultSectionSize(TFontFit::Scaled(kRowHeight, factor));
    header->setDefaultSectionSize(TFontFit::Scaled(kColumnWidth, factor));
    header->setFixedHeight(TFontFit::Scaled(kRowHeight, factor));
    setFixedSize(TFontFit::Scaled(QSize(473, 250), factor));

    connect(log_, &TLogModel::Changed, this, &TStatDialog::ScheduleFlush);
}

void TStatDialog::AppendLogLine(const QByteArray& text) { log_->Append(text); }

void TStatDialog::AddQueryRow(const QByteArray& from, const QByteArray& time,
                              const QByteArray& askedFor) {
    table_->AddQueryRow(from, time, askedFor);
}

void TStatDialog::Statistics1Click() {
    table_->SetHeader("From:", "Time:", "Asked For:");
    ShowInFront(*this);
}

void TStatDialog::ClearBtnClick() {
    log_->Clear();
    table_->Clear();
}

void TStatDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FlushLog();
}

void TStatDialog::ScheduleFlush() {
    // A few updates a second are enough for a person reading; laying out every line as it
    // comes would cost the services far more than logging itself.
    constexpr int kFlushDelayMs = 40;
    if (flushScheduled_ || !isVisible()) return;
    flushScheduled_ = true;
    QTimer::singleShot(kFlushDelayMs, this, [this] {
        flushScheduled_ = false;
        FlushLog();
    });
}

void TStatDialog::FlushLog() {
    const QByteArray& text = log_->Text();
    const bool oneCharPerByte = OneCharPerByte(text);
    if (shownGeneration_ == log_->Generation() && shownBytes_ == text.size() &&
        shownOneCharPerByte_ == oneCharPerByte)
        return;
    updatingField_ = true;
    QScrollBar* bar = logField_->verticalScrollBar();
    if (shownGeneration_ != log_->Generation() || shownOneCharPerByte_ != oneCharPerByte) {
        logField_->setPlainText(ToField(text, oneCharPerByte));
    } else {
        QTextCursor end(logField_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(ToField(text.mid(shownBytes_), oneCharPerByte));
    }
    bar->setValue(bar->maximum());
    updatingField_ = false;
    shownBytes_ = text.size();
    shownGeneration_ = log_->Generation();
    shownOneCharPerByte_ = oneCharPerByte;
}

bool TStatDialog::eventFilter(QObject* watched, QEvent* event) {
    // An edit acts on the log as it is now, not on a field still waiting for its refresh.
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::Drop:
            FlushLog();
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void TStatDialog::Memo1Change() {
    if (updatingField_) return;
    if (shownGeneration_ != log_->Generation()) {
        // Edited by a way no event announced, on text the log no longer holds: show the log.
        FlushLog();
        return;
    }
    // The user typed into the log: the field's text, plus lines not yet shown, is the log now.
    const QByteArray unshown = log_->Text().mid(shownBytes_);
    const QByteArray fieldText = FromField(logField_->toPlainText(), shownOneCharPerByte_);
    const bool restarted = log_->Replace(fieldText + unshown);
    if (!restarted) {
        shownBytes_ = fieldText.size();
        shownGeneration_ = log_->Generation();
        if (unshown.isEmpty()) return;
    }
    ScheduleFlush();
}

}  // namespace tesslane
