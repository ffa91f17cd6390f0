#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "services/LogBuffer.h"
#include "services/LogModel.h"
#include "services/QueryTable.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace tesslane {

// The statistics window: a view on the table of finger queries and the log every service writes
// to. Both record while the window is hidden; the log's text is shown lazily, so a burst of lines
// costs one update of the field instead of one layout per line.
class TStatDialog : public QDialog {
    Q_OBJECT
  public:
    // Shows the program's log and table.
    TStatDialog(TLogModel& log, TQueryTable& table, QWidget* parent = nullptr);
    // Shows a log and table of its own.
    explicit TStatDialog(QWidget* parent = nullptr);
    ~TStatDialog() override;

    void AppendLogLine(const QByteArray& text);
    void AddQueryRow(const QByteArray& from, const QByteArray& time, const QByteArray& askedFor);

    void Statistics1Click();
    void Button1Click() { hide(); }
    void ClearBtnClick();

    const TLogBuffer& Log() const { return log_->Buffer(); }
    const TQueryTable& Table() const { return *table_; }
    QPlainTextEdit* Memo1() const { return logField_; }
    // Brings the field up to date with the log now (normally done once per event-loop pass).
    void FlushLog();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TStatDialog(std::unique_ptr<TLogModel> log, std::unique_ptr<TQueryTable> table,
                QWidget* parent);
    void Memo1Change();
    void ScheduleFlush();

    std::unique_ptr<TLogModel> ownLog_;
    std::unique_ptr<TQueryTable> ownTable_;
    TLogModel* log_;
    TQueryTable* table_;
    QLabel* queriesLabel_;
    QTableView* tableView_;
    QLabel* logLabel_;
    QPlainTextEdit* logField_;
    QPushButton* clearBtn_;
    QPushButton* okButton_;
    // What the field shows: the log's text up to shownBytes_, of generation shownGeneration_.
    qsizetype shownBytes_ = 0;
    std::uint64_t shownGeneration_ = UINT64_MAX;
    bool shownOneCharPerByte_ = false;
    bool flushScheduled_ = false;
    bool updatingField_ = false;
};

}  // namespace tesslane
