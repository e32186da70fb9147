// Steps on points with error bars.
#pragma once

#include "edit/EditTarget.h"

#include <QUndoCommand>

// Where the user clicked for one point with error bars, as places on the picture (not offsets).
struct ErrorBarClicks {
    RelPoint point, high, low, left, right;
    bool hasLow = false, hasLeft = false, hasRight = false;
};

// The bars of a point at clicks.point, their ends as offsets from it, values not yet converted.
ErrorBars ErrorBarsFromClicks(const ErrorBarClicks& clicks);

// One point with its error bars appended to the end of a line, as one step.
class CaptureErrorBarPointCommand : public QUndoCommand {
public:
    CaptureErrorBarPointCommand(EditTarget& target, int lineIndex, const ErrorBarClicks& clicks,
                                const QString& text);
    void redo() override;
    void undo() override;

private:
    EditTarget& target_;
    int line_;
    ErrorBarClicks clicks_;
};
