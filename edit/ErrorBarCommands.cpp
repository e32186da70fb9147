#include "edit/ErrorBarCommands.h"

#include <memory>

ErrorBars ErrorBarsFromClicks(const ErrorBarClicks& c) {
    const auto offset = [&](RelPoint end) {
        return RelPoint{end.relX - c.point.relX, end.relY - c.point.relY};
    };
    ErrorBars bars;
    bars.high = offset(c.high);
    bars.hasLow = c.hasLow;
    bars.hasLeft = c.hasLeft;
    bars.hasRight = c.hasRight;
    if (c.hasLow) bars.low = offset(c.low);
    if (c.hasLeft) bars.left = offset(c.left);
    if (c.hasRight) bars.right = offset(c.right);
    return bars;
}

CaptureErrorBarPointCommand::CaptureErrorBarPointCommand(EditTarget& target, int lineIndex,
                                                         const ErrorBarClicks& clicks, const QString& text)
    : target_(target), line_(lineIndex), clicks_(clicks) {
    setText(text);
}

void CaptureErrorBarPointCommand::redo() {
    DataPointList& line = *target_.Lines()[static_cast<std::size_t>(line_)];
    const Calibration& calibration = target_.CurrentCalibration();
    auto point = std::make_unique<DataPoint>();
    point->relX = clicks_.point.relX;
    point->relY = clicks_.point.relY;
    ImageToData(calibration, point->relX, point->relY, point->x, point->y);
    point->bars = std::make_unique<ErrorBars>(ErrorBarsFromClicks(clicks_));
    ConvertErrorBars(calibration, *point);
    if (!line.AddPoint(point.get())) {
        setObsolete(true);  // the line is full: nothing was done
        return;
    }
    point.release();
    target_.PointsAppended(line, 1);
}

void CaptureErrorBarPointCommand::undo() {
    DataPointList& line = *target_.Lines()[static_cast<std::size_t>(line_)];
    line.DeleteLastPoint();
    target_.PointsRemovedFromEnd(line, 1);
}
