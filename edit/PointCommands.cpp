#include "edit/PointCommands.h"

#include <memory>

namespace {

DataPointList& LineAt(EditTarget& target, int index) { return *target.Lines()[static_cast<std::size_t>(index)]; }

bool Append(DataPointList& line, const PointValues& v) {
    auto point = std::make_unique<DataPoint>();
    point->relX = v.relX;
    point->relY = v.relY;
    point->x = v.x;
    point->y = v.y;
    if (v.bars) point->bars = std::make_unique<ErrorBars>(*v.bars);
    if (!line.AddPoint(point.get())) return false;
    point.release();  // the line owns it now
    return true;
}

PointValues Converted(const Calibration& calibration, RelPoint rel) {
    PointValues v{rel.relX, rel.relY, 0, 0, nullptr};
    ImageToData(calibration, v.relX, v.relY, v.x, v.y);
    return v;
}

}  // namespace

// Compares addresses, not contents, so two lines with equal names and points stay distinct.
int LineIndex(const LineList& lines, const DataPointList* line) {
    if (!line) return -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].get() == line) return static_cast<int>(i);
    return -1;
}

std::vector<PointValues> TailValues(const DataPointList& line, int first) {
    std::vector<PointValues> values;
    const int n = line.PointCount();
    if (first < n) values.reserve(static_cast<std::size_t>(n - first));
    for (int i = first; i < n; ++i) {
        const DataPoint* p = line.GetPoint(i);
        values.push_back(
            {p->relX, p->relY, p->x, p->y, p->bars ? std::make_shared<const ErrorBars>(*p->bars) : nullptr});
    }
    return values;
}

// tail holds values, not pointers into the line, so deleting the old points first does not harm
// it. Appending stops at the first point the line refuses.
void ReplaceTail(DataPointList& line, int first, const std::vector<PointValues>& tail) {
    while (line.PointCount() > first) line.DeleteLastPoint();
    for (const PointValues& v : tail)
        if (!Append(line, v)) break;
}

// ---------------------------------------------------------------- capture

CapturePointCommand::CapturePointCommand(EditTarget& target, int lineIndex, RelPoint rel, const QString& text)
    : target_(target), line_(lineIndex), rel_(rel) {
    setText(text);
}

void CapturePointCommand::redo() {
    DataPointList& line = LineAt(target_, line_);
    if (!Append(line, Converted(target_.CurrentCalibration(), rel_))) {
        setObsolete(true);  // the line is full: nothing was done, so there is no step
        return;
    }
    target_.PointsAppended(line, 1);
}

void CapturePointCommand::undo() {
    DataPointList& line = LineAt(target_, line_);
    line.DeleteLastPoint();
    target_.PointsRemovedFromEnd(line, 1);
}

// ---------------------------------------------------------------- append

AppendPointsCommand::AppendPointsCommand(EditTarget& target, int lineIndex, std::vector<RelPoint> points,
                                         const QString& text, QUndoCommand* parent)
    : QUndoCommand(parent), target_(target), line_(lineIndex), points_(std::move(points)) {
    setText(text);
}

void AppendPointsCommand::redo() {
    DataPointList& line = LineAt(target_, line_);
    const Calibration& calibration = target_.CurrentCalibration();
    // Counted afresh on every redo, since undo deletes exactly this many: if 10 points are offered
    // and the line takes 4, added_ is 4 and the other 6 are not tried again.
    added_ = 0;
    for (const RelPoint& rel : points_) {
        if (!Append(line, Converted(calibration, rel))) break;
        ++added_;
    }
    if (added_ == 0) {
        // QUndoStack drops an obsolete command, so no step without effect stays in the history.
        setObsolete(true);
        return;
    }
    target_.PointsAppended(line, added_);
}

void AppendPointsCommand::undo() {
    DataPointList& line = LineAt(target_, line_);
    for (int i = 0; i < added_; ++i) line.DeleteLastPoint();
    target_.PointsRemovedFromEnd(line, added_);
}

// ---------------------------------------------------------------- remove

RemovePointsCommand::RemovePointsCommand(EditTarget& target, int lineIndex, std::vector<int> indices,
                                         const QString& text)
    : target_(target), line_(lineIndex), indices_(std::move(indices)) {
    setText(text);
}

void RemovePointsCommand::redo() {
    DataPointList& line = LineAt(target_, line_);
    if (indices_.empty()) return;
    // Only the part of the line from the first removed point on is rebuilt.
    const int first = indices_.front();
    const std::vector<PointValues> tail = TailValues(line, first);
    removed_.clear();
    std::vector<PointValues> kept;
    kept.reserve(tail.size());
    // One cursor walks indices_ along with the tail, which works only while they ascend without
    // repeats. In a line of 6 points with indices 2 and 4, the tail is points 2 to 5; k = 0 and k
    // = 2 go to removed_, and points 3 and 5 are kept.
    std::size_t next = 0;
    for (std::size_t k = 0; k < tail.size(); ++k) {
        if (next < indices_.size() && indices_[next] == first + static_cast<int>(k)) {
            removed_.push_back(tail[k]);
            ++next;
        } else {
            kept.push_back(tail[k]);
        }
    }
    ReplaceTail(line, first, kept);
    target_.PointsReplaced(line);
}

void RemovePointsCommand::undo() {
    DataPointList& line = LineAt(target_, line_);
    if (indices_.empty()) return;
    const int first = indices_.front();
    const std::vector<PointValues> kept = TailValues(line, first);
    std::vector<PointValues> tail;
    tail.reserve(kept.size() + removed_.size());
    std::size_t next = 0, k = 0;
    // i is the position in the restored line. With indices 2 and 4, positions 2 and 4 take from
    // removed_ and 3 and 5 from kept, so the old order returns. Removed points at the very end are
    // covered by the second half of the condition.
    for (int i = first; k < kept.size() || next < removed_.size(); ++i) {
        if (next < removed_.size() && indices_[next] == i) tail.push_back(removed_[next++]);
        else tail.push_back(kept[k++]);
    }
    ReplaceTail(line, first, tail);
    target_.PointsReplaced(line);
}

// ---------------------------------------------------------------- move

MovePointsCommand::MovePointsCommand(EditTarget& target, int lineIndex, std::vector<int> indices,
                                     std::vector<RelPoint> from, std::vector<RelPoint> to, const QString& text,
                                     bool nudge)
    : target_(target),
      line_(lineIndex),
      indices_(std::move(indices)),
      from_(std::move(from)),
      to_(std::move(to)),
      nudge_(nudge) {
    setText(text);
}

void MovePointsCommand::Place(const std::vector<RelPoint>& places) {
    DataPointList& line = LineAt(target_, line_);
    const Calibration& calibration = target_.CurrentCalibration();
    target_.PointsMoving(line, indices_);
    for (std::size_t k = 0; k < indices_.size(); ++k) {
        DataPoint* p = line.GetPoint(indices_[k]);
        if (!p) continue;
        line.MovePoint(indices_[k], places[k].relX, places[k].relY);
        ImageToData(calibration, p->relX, p->relY, p->x, p->y);
        ConvertErrorBars(calibration, *p);
    }
    target_.PointsMoved(line, indices_);
}

// Pushing a command runs redo() at once, also for a drag whose points are already in place; as to_
// holds absolute places and not offsets, the repeat does not shift them further.
void MovePointsCommand::redo() { Place(to_); }

void MovePointsCommand::undo() { Place(from_); }

// QUndoStack calls this on the earlier step when both ids are equal and not -1, so a drag never
// gets here. from_ stays as it is: nudges from 0.10 to 0.11 and from 0.11 to 0.12 become one step
// from 0.10 to 0.12, taken back by a single undo. Returning true makes the stack delete the newer
// step.
bool MovePointsCommand::mergeWith(const QUndoCommand* other) {
    const auto* next = dynamic_cast<const MovePointsCommand*>(other);
    if (!next || !next->nudge_ || next->line_ != line_ || next->indices_ != indices_) return false;
    to_ = next->to_;
    return true;
}
