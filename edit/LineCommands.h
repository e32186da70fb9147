// Steps on whole lines: add, update (name and pen), clear, delete.
#pragma once

#include "edit/EditTarget.h"
#include "edit/PointCommands.h"

#include <QUndoCommand>

#include <memory>

struct LinePen {
    QString name;
    TColor color = 0;
    int width = 1;
    TPenStyle style = psSolid;
};

// A new, empty line appended to the lines; it becomes the current line.
class AddLineCommand : public QUndoCommand {
public:
    AddLineCommand(EditTarget& target, LinePen pen, const QString& text);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    LinePen pen_;
    int previousCurrent_ = -1;
    std::unique_ptr<DataPointList> held_;  // the line while the step is undone, so a redo brings back the same one
};

// The line at an index removed with its points; the last remaining line becomes current. The step keeps
// the line itself, so taking it back costs no copy of its points.
class DeleteLineCommand : public QUndoCommand {
public:
    DeleteLineCommand(EditTarget& target, int lineIndex, const QString& text);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    int line_;
    int previousCurrent_ = -1;
    std::unique_ptr<DataPointList> held_;
};

// The line at an index takes another name and pen.
class UpdateLineCommand : public QUndoCommand {
public:
    UpdateLineCommand(EditTarget& target, int lineIndex, LinePen pen, const QString& text);
    void redo() override { Swap(); }
    void undo() override { Swap(); }

private:
    void Swap();

    EditTarget& target_;
    int line_;
    LinePen pen_;  // the pen the line does not have now
};

// The line at an index (-1: none) becomes the current line.
class ChooseLineCommand : public QUndoCommand {
public:
    ChooseLineCommand(EditTarget& target, int lineIndex, const QString& text);
    void redo() override { Choose(line_); }
    void undo() override { Choose(previous_); }

private:
    void Choose(int index);

    EditTarget& target_;
    int line_;
    int previous_;
};

// The line at an index loses its points; name and pen stay.
class ClearLineCommand : public QUndoCommand {
public:
    ClearLineCommand(EditTarget& target, int lineIndex, const QString& text);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    int line_;
    std::vector<PointValues> points_;
};

// The calibration replaced by another; every point converted again.
class CalibrationCommand : public QUndoCommand {
public:
    CalibrationCommand(EditTarget& target, const Calibration& next, const QString& text);
    void redo() override;
    void undo() override;

private:
    void Install(const Calibration& c);

    EditTarget& target_;
    Calibration before_, after_;
};
