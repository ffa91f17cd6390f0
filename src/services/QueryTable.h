#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

namespace tesslane {

// The table of finger queries, kept as a string grid is: row 0 is the header row, rows 1 to
// RowCount - 2 hold the queries, the last row is always empty. Rows have no limit, so their
// texts live in one arena instead of an object per cell.
//
// As a Qt model it shows row 0 as the horizontal header and rows 1 to RowCount - 1 as its rows.
class TQueryTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColCount = 3;

    explicit TQueryTable(QObject* parent = nullptr);

    qsizetype RowCount() const { return static_cast<qsizetype>(QueryCount()) + 2; }
    QByteArray Cell(qsizetype row, int col) const;
    void SetHeader(const QByteArray& c0, const QByteArray& c1, const QByteArray& c2);
    void AddQueryRow(const QByteArray& from, const QByteArray& time, const QByteArray& askedFor);
    // RowCount back to 2 and row 1 empty; the header row stays.
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::size_t QueryCount() const { return (starts_.size() - 1) / kColCount; }

    std::array<QByteArray, kColCount> header_;
    std::vector<char> arena_;
    // Cell i starts at starts_[i] and ends where cell i + 1 starts.
    std::vector<std::uint64_t> starts_{0};
};

}  // namespace tesslane
