#include "services/QueryTable.h"

#include <utility>

namespace tesslane {

namespace {

// The room of the rows that left is taken back once it holds this much, so each byte and cell
// is moved a bounded number of times on average however long the run.
constexpr std::size_t kCompactBytes = TQueryTable::kMaxTextBytes / 4;
constexpr std::size_t kCompactCells = TQueryTable::kMaxRows * TQueryTable::kColCount / 4;

}  // namespace

TQueryTable::TQueryTable(QObject* parent) : QAbstractTableModel(parent) {}

QByteArray TQueryTable::Cell(qsizetype row, int col) const {
    if (col < 0 || col >= kColCount || row < 0) return {};
    if (row == 0) return header_[static_cast<std::size_t>(col)];
    const auto query = static_cast<std::size_t>(row - 1);
    if (query >= QueryCount()) return {};
    const std::size_t cell = firstCell_ + query * kColCount + static_cast<std::size_t>(col);
    const std::uint64_t begin = starts_[cell];
    const std::uint64_t end = starts_[cell + 1];
    return QByteArray(arena_.data() + begin, static_cast<qsizetype>(end - begin));
}

void TQueryTable::SetHeader(const QByteArray& fromHeader, const QByteArray& timeHeader,
                            const QByteArray& askedForHeader) {
    header_ = {fromHeader, timeHeader, askedForHeader};
    emit headerDataChanged(Qt::Horizontal, 0, kColCount - 1);
}

bool TQueryTable::AddQueryRow(const QByteArray& from, const QByteArray& time,
                              const QByteArray& askedFor) {
    const std::size_t leaving =
        RowsToLeave(static_cast<std::size_t>(from.size() + time.size() + askedFor.size()));
    const bool firstToMakeRoom = leaving > 0 && !std::exchange(oldestHaveLeft_, true);
    const auto append = [&] {
        for (const QByteArray* text : {&from, &time, &askedFor}) {
            arena_.insert(arena_.end(), text->begin(), text->end());
            starts_.push_back(arena_.size());
        }
    };
    if (leaving == 0) {
        // The empty last row takes the texts and a new empty row follows it: to a view, a row
        // arrives in front of the empty one.
        const int filled = rowCount() - 1;
        beginInsertRows({}, filled, filled);
        append();
        endInsertRows();
        return firstToMakeRoom;
    }
    // The new row takes the place of the last row to leave, which is told as a change of every
    // row (each moves up one), not as a removal: a view's header walks all its rows on each
    // removal, so a full table taking a row for a row would cost it that walk per query.
    if (leaving > 1) {
        beginRemoveRows({}, 0, static_cast<int>(leaving) - 2);
        firstCell_ += (leaving - 1) * kColCount;
        endRemoveRows();
    }
    firstCell_ += kColCount;
    append();
    if (starts_[firstCell_] >= kCompactBytes || firstCell_ >= kCompactCells) Compact();
    emit dataChanged(index(0, 0), index(static_cast<int>(QueryCount()) - 1, kColCount - 1));
    return firstToMakeRoom;
}

std::size_t TQueryTable::RowsToLeave(std::size_t rowBytes) const {
    const std::size_t count = QueryCount();
    const std::uint64_t end = arena_.size();
    std::size_t leaving = 0;
    while (leaving < count &&
           (count - leaving >= kMaxRows ||
            end - starts_[firstCell_ + leaving * kColCount] + rowBytes > kMaxTextBytes))
        ++leaving;
    return leaving;
}

void TQueryTable::Compact() {
    const std::uint64_t gone = starts_[firstCell_];
    arena_.erase(arena_.begin(), arena_.begin() + static_cast<std::ptrdiff_t>(gone));
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(firstCell_));
    for (std::uint64_t& start : starts_) start -= gone;
    firstCell_ = 0;
}

void TQueryTable::Clear() {
    beginResetModel();
    arena_.clear();
    arena_.shrink_to_fit();
    starts_.assign(1, 0);
    starts_.shrink_to_fit();
    firstCell_ = 0;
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
