// What the undo steps change, and whom they tell. The Document (document/Document.h) implements it over
// the work and announces each change with a signal; tests implement it over plain fields.
//
// The steps refer to lines by their index in Lines() and to points by their index in the line. That is
// sound because the undo stack only ever undoes a step in the state right after it was done (or redone):
// every change to lines, points and calibration goes through a step.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"

#include <vector>

class EditTarget {
public:
    virtual ~EditTarget() = default;

    virtual LineList& Lines() = 0;
    virtual DataPointList* CurrentLine() = 0;
    virtual void SetCurrentLine(DataPointList* line) = 0;
    virtual Calibration& CurrentCalibration() = 0;

    // After the change; each names the line it touched, which need not be the current line. Only adding
    // and deleting lines change the current line (and taking them back restores it), so undo and redo
    // bring back the whole state.
    // `count` points were appended to the end of the line.
    virtual void PointsAppended(DataPointList& line, int count) = 0;
    // `count` points were removed from the end of the line.
    virtual void PointsRemovedFromEnd(DataPointList& line, int count) = 0;
    // The points at these indices (ascending) are about to change place (a PointsMoved follows), so a
    // view can note where they were.
    virtual void PointsMoving(DataPointList& /*line*/, const std::vector<int>& /*indices*/) {}
    // The points at these indices (ascending) changed place; the line's structure is the same.
    virtual void PointsMoved(DataPointList& line, const std::vector<int>& indices) = 0;
    // Points were inserted or removed anywhere in the line.
    virtual void PointsReplaced(DataPointList& line) = 0;
    // Lines were added, removed, renamed or restyled, or the current line changed.
    virtual void LinesChanged() = 0;
    // The same, told more precisely; by default each is a LinesChanged. A step that changes the current
    // line sets it (SetCurrentLine) before it tells of the line.
    // A line was inserted at this index.
    virtual void LineAdded(int /*index*/) { LinesChanged(); }
    // The line at this index was taken out.
    virtual void LineRemoved(int /*index*/) { LinesChanged(); }
    // The line at this index took another name or pen.
    virtual void LineRestyled(int /*index*/) { LinesChanged(); }
    // Another line (or none) became the current line; the lines are the same.
    virtual void CurrentLineChosen() { LinesChanged(); }
    // The calibration was replaced and every point converted again.
    virtual void CalibrationChanged() = 0;
};

// Index of line in lines; -1 when it is not there (or null).
int LineIndex(const LineList& lines, const DataPointList* line);
