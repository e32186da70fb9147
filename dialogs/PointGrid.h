// The data dialog's grid of points: row 0 is the header ("NO.", "X", "Y"), column 0 the point number.
// Rows refer to points and are formatted only when shown, so a grid of 100,000 rows fills at once.
#pragma once

#include "core/Data.h"
#include "core/DateAxis.h"

#include <QTableView>

class PointGridModel;

class TPointGrid : public QTableView {
    Q_OBJECT

public:
    explicit TPointGrid(QWidget* parent = nullptr);
    ~TPointGrid() override;

    // Counts the header row, like the rows of a string grid.
    int RowCount() const;
    void SetRowCount(int rowCount);
    // The text of a cell; row 0 is the header.
    QString Cell(int col, int row) const;
    // Row `row` (>= 1) shows `number` ("%i") and the point's x and y ("0.#########").
    void SetPointRow(int row, int number, const DataPoint* point);
    // Row `row` (>= 1) becomes blank.
    void ClearRow(int row);
    // Every row below the header becomes blank; the row count stays.
    void ClearCells();
    // The whole grid at once: RowCount = PointCount + 2, row i (1..PointCount) shows point i - 1 with
    // number i, the last row blank. Same end state as SetRowCount plus SetPointRow for every point, in
    // one model reset instead of one change signal per row.
    void ShowLine(const DataPointList& line);
    // How the X and Y columns show values: numbers as above, or on an axis of dates the dates in the
    // axis's format. Rows already shown change with it.
    void SetAxisFormats(const AxisValueFormat& x, const AxisValueFormat& y);

    // Whole rows, several at once (Select Points mode), or single cells as designed.
    void SetRowSelection(bool rows);
    // Indices (ascending) of the points whose rows are selected; blank rows do not count.
    std::vector<int> SelectedPointIndices() const;
    // Selects the rows of these points (indices into the shown line) and nothing else, and scrolls the
    // first into view.
    void SelectPoints(const std::vector<int>& indices);

private:
    PointGridModel* model_;
};
