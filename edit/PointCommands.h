// Steps on the points of one line: capture, append, delete, move and nudge.
#pragma once

#include "edit/EditTarget.h"

#include <QUndoCommand>

#include <memory>
#include <vector>

// Ids of the steps that merge with the step before them.
enum EditCommandId : int { kNudgeCommandId = 1 };

// Every stored field of a point, so a point taken out and put back is the same to the bit.
struct PointValues {
    double relX = 0, relY = 0, x = 0, y = 0;
    std::shared_ptr<const ErrorBars> bars;  // null without error bars
};

// One point appended to the end of a line. Kept small on purpose: a long session is mostly these.
class CapturePointCommand : public QUndoCommand {
public:
    CapturePointCommand(EditTarget& target, int lineIndex, RelPoint rel, const QString& text);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    int line_;
    RelPoint rel_;
};

// Points appended to the end of a line as one step.
class AppendPointsCommand : public QUndoCommand {
public:
    AppendPointsCommand(EditTarget& target, int lineIndex, std::vector<RelPoint> points, const QString& text,
                        QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    int line_;
    std::vector<RelPoint> points_;
    int added_ = 0;  // how many the line took (it stops growing at its size limit)
};

// Points at any indices of one line removed as one step.
class RemovePointsCommand : public QUndoCommand {
public:
    // indices: ascending, without repeats, each below the line's point count.
    RemovePointsCommand(EditTarget& target, int lineIndex, std::vector<int> indices, const QString& text);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    int line_;
    std::vector<int> indices_;
    std::vector<PointValues> removed_;  // parallel to indices_
};

// Points of one line given new places. A drag is one of these pushed at the release, with the points
// already where it leaves them; a nudge merges with the nudge before it when both move the same points.
class MovePointsCommand : public QUndoCommand {
public:
    // indices ascending; from and to parallel to them.
    MovePointsCommand(EditTarget& target, int lineIndex, std::vector<int> indices, std::vector<RelPoint> from,
                      std::vector<RelPoint> to, const QString& text, bool nudge);
    void redo() override;
    void undo() override;
    int id() const override { return nudge_ ? kNudgeCommandId : -1; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void Place(const std::vector<RelPoint>& places);

    EditTarget& target_;
    int line_;
    std::vector<int> indices_;
    std::vector<RelPoint> from_, to_;
    bool nudge_;
};

// Removes the points of `line` from index `first` to the end, then appends `tail`.
void ReplaceTail(DataPointList& line, int first, const std::vector<PointValues>& tail);
// The values of the points from index `first` to the end.
std::vector<PointValues> TailValues(const DataPointList& line, int first);
