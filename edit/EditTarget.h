// What the undo steps change, and whom they tell. The main window implements it over its own state;
// tests implement it over plain fields.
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
    // The calibration was replaced and every point converted again.
    virtual void CalibrationChanged() = 0;
};

// Index of line in lines; -1 when it is not there (or null).
int LineIndex(const LineList& lines, const DataPointList* line);
