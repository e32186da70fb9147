#include "edit/LineCommands.h"

#include <utility>

namespace {

DataPointList& LineAt(EditTarget& target, int index) { return *target.Lines()[static_cast<std::size_t>(index)]; }

}  // namespace

// ---------------------------------------------------------------- add

AddLineCommand::AddLineCommand(EditTarget& target, LinePen pen, const QString& text)
    : target_(target), pen_(std::move(pen)) {
    setText(text);
}

void AddLineCommand::redo() {
    LineList& lines = target_.Lines();
    previousCurrent_ = LineIndex(lines, target_.CurrentLine());
    if (!held_) held_ = std::make_unique<DataPointList>(pen_.color, pen_.style, pen_.name, pen_.width);
    DataPointList* added = held_.get();
    lines.push_back(std::move(held_));
    target_.SetCurrentLine(added);
    target_.LineAdded(static_cast<int>(lines.size()) - 1);
}

void AddLineCommand::undo() {
    LineList& lines = target_.Lines();
    held_ = std::move(lines.back());
    lines.pop_back();
    target_.SetCurrentLine(previousCurrent_ >= 0 ? lines[static_cast<std::size_t>(previousCurrent_)].get()
                                                 : nullptr);
    target_.LineRemoved(static_cast<int>(lines.size()));
}

// ---------------------------------------------------------------- delete

DeleteLineCommand::DeleteLineCommand(EditTarget& target, int lineIndex, const QString& text)
    : target_(target), line_(lineIndex) {
    setText(text);
}

void DeleteLineCommand::redo() {
    LineList& lines = target_.Lines();
    previousCurrent_ = LineIndex(lines, target_.CurrentLine());
    held_ = std::move(lines[static_cast<std::size_t>(line_)]);
    lines.erase(lines.begin() + line_);
    target_.SetCurrentLine(lines.empty() ? nullptr : lines.back().get());
    target_.LineRemoved(line_);
}

void DeleteLineCommand::undo() {
    LineList& lines = target_.Lines();
    lines.insert(lines.begin() + line_, std::move(held_));
    target_.SetCurrentLine(previousCurrent_ >= 0 ? lines[static_cast<std::size_t>(previousCurrent_)].get()
                                                 : nullptr);
    target_.LineAdded(line_);
}

// ---------------------------------------------------------------- update

UpdateLineCommand::UpdateLineCommand(EditTarget& target, int lineIndex, LinePen pen, const QString& text)
    : target_(target), line_(lineIndex), pen_(std::move(pen)) {
    setText(text);
}

void UpdateLineCommand::Swap() {
    DataPointList& line = LineAt(target_, line_);
    std::swap(line.name, pen_.name);
    std::swap(line.color, pen_.color);
    std::swap(line.width, pen_.width);
    std::swap(line.style, pen_.style);
    target_.LineRestyled(line_);
}

// ---------------------------------------------------------------- choose

ChooseLineCommand::ChooseLineCommand(EditTarget& target, int lineIndex, const QString& text)
    : target_(target), line_(lineIndex), previous_(LineIndex(target.Lines(), target.CurrentLine())) {
    setText(text);
}

void ChooseLineCommand::Choose(int index) {
    target_.SetCurrentLine(index >= 0 ? target_.Lines()[static_cast<std::size_t>(index)].get() : nullptr);
    target_.CurrentLineChosen();
}

// ---------------------------------------------------------------- clear

ClearLineCommand::ClearLineCommand(EditTarget& target, int lineIndex, const QString& text)
    : target_(target), line_(lineIndex) {
    setText(text);
}

void ClearLineCommand::redo() {
    DataPointList& line = LineAt(target_, line_);
    points_ = TailValues(line, 0);
    line.ClearPoints();
    target_.PointsReplaced(line);
}

void ClearLineCommand::undo() {
    DataPointList& line = LineAt(target_, line_);
    ReplaceTail(line, 0, points_);
    // clear() alone keeps the capacity; the copy is not needed while the line holds its points,
    // and redo() takes a new one.
    points_.clear();
    points_.shrink_to_fit();
    target_.PointsReplaced(line);
}

// ---------------------------------------------------------------- calibration

CalibrationCommand::CalibrationCommand(EditTarget& target, const Calibration& next, const QString& text)
    : target_(target), before_(target.CurrentCalibration()), after_(next) {
    setText(text);
}

// Undo converts the points again from their relative positions instead of restoring saved x and y.
// before_ is copied at construction, so the step must be created while the old calibration is
// still in place.
void CalibrationCommand::Install(const Calibration& c) {
    target_.CurrentCalibration() = c;
    RecalculatePoints(target_.Lines(), c);
    target_.CalibrationChanged();
}

void CalibrationCommand::redo() { Install(after_); }

void CalibrationCommand::undo() { Install(before_); }
