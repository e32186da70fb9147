// Select Points mode: a press on or next to a point of the current line selects it, a drag moves the
// selection, a drag from empty picture draws a rubber band; the grid's rows and the scene show the same
// selection. Arrow nudges and Delete act on it (TForm1::EditKeyDown).
#pragma once

#include "core/Data.h"
#include "dialogs/PictureTool.h"

#include <QObject>
#include <QPointF>

#include <vector>

class TPictureArea;
class TPointGrid;
class QAction;

class TSelectTool : public QObject, public TPictureTool {
    Q_OBJECT

public:
    // How near a press must come to a point to take it, in logical pixels.
    static constexpr double kReach = 5.0;

    explicit TSelectTool(TPictureArea& area, QObject* parent);

    bool IsOn() const { return on_; }
    // Takes the pointer on the picture (or gives it back) and switches the grid to whole-row selection.
    void SetOn(bool on);
    // Indices (ascending) of the selected points of the current line.
    std::vector<int> Selected() const;
    void Select(std::vector<int> indices);
    // Removes the selected points as one step; false when nothing is selected.
    bool DeleteSelection();
    // Points of line (null: any line) from index `first` on are gone: they leave the selection.
    void ForgetPointsFrom(const DataPointList* line, int first);
    // The data dialog's grid: its row selection and the tool's selection follow each other.
    void AttachGrid(TPointGrid* grid);

    // Index of the point of the current line nearest to pos within kReach; -1 when none.
    int PointAt(QPointF pos) const;

    bool MouseDown(QMouseEvent* event, QPointF pos) override;
    bool MouseMove(QMouseEvent* event, QPointF pos) override;
    bool MouseUp(QMouseEvent* event, QPointF pos) override;
    void Paint(QPainter& painter) override;

    QAction* action = nullptr;  // Edit > Select Points, also the toolbar toggle

private:
    QPointF CanvasOf(const DataPoint& p) const;
    void ShowInGrid();
    void GridSelectionChanged();

    TPictureArea& form_;
    bool on_ = false;
    const DataPointList* line_ = nullptr;  // the line the selection belongs to
    std::vector<int> selected_;
    enum class Drag { None, Points, Band } drag_ = Drag::None;
    QPointF pressAt_, dragTo_;
    std::vector<RelPoint> dragFrom_;
    bool syncing_ = false;  // the grid is being told: its echo is not a user's choice
};
