/*
 * Keeps the query texts back to back in one byte arena, with a list of offsets marking where cells
 * start and end. Cell() counts the header as row 0 while the model's row 0 is the first query, so
 * data() adds 1. The query count is derived from the offsets alone, so both vectors must grow and
 * be reset together.
 */
#include "services/QueryTable.h"

namespace tesslane {

TQueryTable::TQueryTable(QObject* parent) : QAbstractTableModel(parent) {}

QByteArray TQueryTable::Cell(qsizetype row, int col) const {
    if (col < 0 || col >= kColCount || row < 0) return {};
    if (row == 0) return header_[static_cast<std::size_t>(col)];
    const auto query = static_cast<std::size_t>(row - 1);
    if (query >= QueryCount()) return {};
    // Row 2, column 1 is query 1 and cell 1 * 3 + 1 = 4, so its bytes run from starts_[4] up to
    // starts_[5].
    const std::size_t cell = query * kColCount + static_cast<std::size_t>(col);
    const std::uint64_t begin = starts_[cell];
    const std::uint64_t end = starts_[cell + 1];
    return QByteArray(arena_.data() + begin, static_cast<qsizetype>(end - begin));
}

void TQueryTable::SetHeader(const QByteArray& c0, const QByteArray& c1, const QByteArray& c2) {
    header_ = {c0, c1, c2};
    emit headerDataChanged(Qt::Horizontal, 0, kColCount - 1);
}

void TQueryTable::AddQueryRow(const QByteArray& from, const QByteArray& time,
                              const QByteArray& askedFor) {
    // The empty last row takes the texts and a new empty row follows it.
    const int newRow = rowCount();
    beginInsertRows({}, newRow, newRow);
    for (const QByteArray* text : {&from, &time, &askedFor}) {
        arena_.insert(arena_.end(), text->begin(), text->end());
        // The end of this text is also the start of the next cell, which keeps starts_ one entry
        // longer than the number of cells.
        starts_.push_back(arena_.size());
    }
    endInsertRows();
    const int filled = newRow - 1;
    emit dataChanged(index(filled, 0), index(filled, kColCount - 1));
}

void TQueryTable::Clear() {
    beginResetModel();
    arena_.clear();
    arena_.shrink_to_fit();
    // The single 0 must stay: QueryCount() subtracts 1 from the size, which would wrap around on
    // an empty vector.
    starts_.assign(1, 0);
    starts_.shrink_to_fit();
    endResetModel();
}

int TQueryTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(QueryCount() + 1);
}

int TQueryTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColCount;
}

QVariant TQueryTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return QString::fromLocal8Bit(Cell(index.row() + 1, index.column()));
}

QVariant TQueryTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromLocal8Bit(Cell(0, section));
}

}  // namespace tesslane
