#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

namespace tesslane {

// The table of finger queries, kept as a string grid is: row 0 is the header row, rows 1 to
// RowCount - 2 hold the queries, the last row is always empty. Anyone who reaches the finger
// port adds rows, so the table keeps the newest kMaxRows of them and at most kMaxTextBytes of
// their texts, the oldest leaving first. The texts live in one arena instead of an object per
// cell; the room of the rows that left is taken back now and then, not per row.
//
// As a Qt model it shows row 0 as the horizontal header and rows 1 to RowCount - 1 as its rows.
class TQueryTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColCount = 3;
    static constexpr std::size_t kMaxRows = 10000;
    static constexpr std::size_t kMaxTextBytes = 4 * 1024 * 1024;

    explicit TQueryTable(QObject* parent = nullptr);

    qsizetype RowCount() const { return static_cast<qsizetype>(QueryCount()) + 2; }
    QByteArray Cell(qsizetype row, int col) const;
    void SetHeader(const QByteArray& fromHeader, const QByteArray& timeHeader,
                   const QByteArray& askedForHeader);
    // True when this row is the first for which older ones had to leave since the table was
    // made. A row larger than the whole limit is kept alone.
    bool AddQueryRow(const QByteArray& from, const QByteArray& time, const QByteArray& askedFor);
    // The bytes of the queries' texts, all three columns.
    std::size_t TextBytes() const { return arena_.size() - starts_[firstCell_]; }
    // RowCount back to 2 and row 1 empty; the header row stays.
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::size_t QueryCount() const { return (starts_.size() - 1 - firstCell_) / kColCount; }
    // How many of the oldest rows must leave for one of rowBytes to fit.
    std::size_t RowsToLeave(std::size_t rowBytes) const;
    // Drops what the rows that left held.
    void Compact();

    std::array<QByteArray, kColCount> header_;
    std::vector<char> arena_;
    // Cell i starts at starts_[i] and ends where cell i + 1 starts; the cells before firstCell_
    // belong to rows that have left.
    std::vector<std::uint64_t> starts_{0};
    std::size_t firstCell_ = 0;
    bool oldestHaveLeft_ = false;
};

}  // namespace tesslane
