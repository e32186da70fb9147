#include "dialogs/PointGrid.h"

#include "core/NumberText.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kColumns = 3;
constexpr int kNumberColumnWidth = 50;   // px, column 0
constexpr int kDefaultColumnWidth = 64;  // px, a string grid's default column width
constexpr int kRowHeight = 24;           // px, a string grid's default row height
const std::array<QString, kColumns> kHeader = {QStringLiteral("NO."), QStringLiteral("X"),
                                               QStringLiteral("Y")};

// A point value as the grid shows it: at most nine decimals; a value the calibration could not compute
// (NaN) shows as an empty cell.
QString PointValueText(double v, const AxisValueFormat& format) {
    if (std::isnan(v)) return QString();
    if (format.IsDate()) return AxisValueText(v, format, QLocale::system(), SystemDecimalSeparator());
    return FormatFloat(QStringLiteral("0.#########"), v, SystemDecimalSeparator());
}

}  // namespace

// Body rows only: model row r is grid row r + 1. A row is blank when it refers to no point.
class PointGridModel : public QAbstractTableModel {
public:
    struct Row {
        int number = 0;
        const DataPoint* point = nullptr;
    };

    explicit PointGridModel(QObject* parent) : QAbstractTableModel(parent), rows_(1) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // The tool tip shows a value in full where the 64 px column cuts it short.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Text(index.column(), index.row());
        if (role == Qt::BackgroundRole && index.column() == 0) return fixedBrush;
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
            return kHeader[static_cast<std::size_t>(section)];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    QString Text(int col, int bodyRow) const {
        if (bodyRow < 0 || bodyRow >= static_cast<int>(rows_.size()) || col < 0 || col >= kColumns) return {};
        const Row& r = rows_[static_cast<std::size_t>(bodyRow)];
        if (!r.point) return {};
        switch (col) {
            case 0:
                return QString::number(r.number);
            case 1:
                return PointValueText(r.point->x, xFormat);
            default:
                return PointValueText(r.point->y, yFormat);
        }
    }

    void Resize(int bodyRows) {
        const int old = static_cast<int>(rows_.size());
        if (bodyRows > old) {
            beginInsertRows({}, old, bodyRows - 1);
            rows_.resize(static_cast<std::size_t>(bodyRows));
            endInsertRows();
        } else if (bodyRows < old) {
            beginRemoveRows({}, bodyRows, old - 1);
            rows_.resize(static_cast<std::size_t>(bodyRows));
            endRemoveRows();
        }
    }

    void Set(int bodyRow, Row row) {
        if (bodyRow < 0 || bodyRow >= static_cast<int>(rows_.size())) return;
        rows_[static_cast<std::size_t>(bodyRow)] = row;
        emit dataChanged(index(bodyRow, 0), index(bodyRow, kColumns - 1), {Qt::DisplayRole});
    }

    void SetFormats(const AxisValueFormat& x, const AxisValueFormat& y) {
        if (x == xFormat && y == yFormat) return;
        xFormat = x, yFormat = y;
        if (!rows_.empty())
            emit dataChanged(index(0, 1), index(int(rows_.size()) - 1, kColumns - 1), {Qt::DisplayRole});
    }

    AxisValueFormat xFormat, yFormat;

    void BlankAll() {
        std::fill(rows_.begin(), rows_.end(), Row{});
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, kColumns - 1),
                             {Qt::DisplayRole});
    }

    // No model reset: a reset would also reset the column widths of the horizontal header.
    void Fill(const DataPointList& line) {
        const int n = line.PointCount();
        Resize(n + 1);
        for (int i = 0; i < n; ++i) rows_[static_cast<std::size_t>(i)] = Row{i + 1, line.GetPoint(i)};
        rows_.back() = Row{};
        emit dataChanged(index(0, 0), index(n, kColumns - 1), {Qt::DisplayRole});
    }

    QBrush fixedBrush;

private:
    std::vector<Row> rows_;
};

TPointGrid::TPointGrid(QWidget* parent) : QTableView(parent), model_(new PointGridModel(this)) {
    setModel(model_);
    model_->fixedBrush = palette().button();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    // The number column takes the place of row headers.
    verticalHeader()->hide();
    // Fixed, uniform rows: the view never measures a row, which keeps 100,000 rows cheap.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultSectionSize(kDefaultColumnWidth);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFixedHeight(kRowHeight);
    header->resizeSection(0, kNumberColumnWidth);
    // X and Y share the rest of the grid's width, so values of nine decimals show whole instead of
    // cut short.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
}

TPointGrid::~TPointGrid() = default;

int TPointGrid::RowCount() const {
    return model_->rowCount() + 1;
}

void TPointGrid::SetRowCount(int rowCount) {
    // A string grid keeps at least one row below its fixed header row.
    model_->Resize(std::max(rowCount, 2) - 1);
}

QString TPointGrid::Cell(int col, int row) const {
    if (row == 0) return col >= 0 && col < kColumns ? kHeader[static_cast<std::size_t>(col)] : QString();
    return model_->Text(col, row - 1);
}

void TPointGrid::SetPointRow(int row, int number, const DataPoint* point) {
    model_->Set(row - 1, PointGridModel::Row{number, point});
}

void TPointGrid::ClearRow(int row) {
    model_->Set(row - 1, PointGridModel::Row{});
}

void TPointGrid::ClearCells() {
    model_->BlankAll();
}

void TPointGrid::SetAxisFormats(const AxisValueFormat& x, const AxisValueFormat& y) {
    model_->SetFormats(x, y);
}

void TPointGrid::ShowLine(const DataPointList& line) {
    model_->Fill(line);
}

void TPointGrid::SetRowSelection(bool rows) {
    clearSelection();
    setSelectionMode(rows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setSelectionBehavior(rows ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

std::vector<int> TPointGrid::SelectedPointIndices() const {
    std::vector<int> indices;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (!model_->Text(0, r).isEmpty()) indices.push_back(r);  // body row r shows point r
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

void TPointGrid::SelectPoints(const std::vector<int>& indices) {
    // Runs of neighbouring rows become one range each, so a large selection stays one cheap call.
    QItemSelection selection;
    const int last = model_->columnCount() - 1;
    for (std::size_t k = 0; k < indices.size();) {
        std::size_t end = k + 1;
        while (end < indices.size() && indices[end] == indices[end - 1] + 1) ++end;
        selection.select(model_->index(indices[k], 0), model_->index(indices[end - 1], last));
        k = end;
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!indices.empty()) scrollTo(model_->index(indices.front(), 0));
}
