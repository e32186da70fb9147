#include "axes/AxisCalibration.h"

#include <algorithm>

namespace {

struct Ends {
    double lowValue, highValue;
    double lowPx, lowPy, highPx, highPy;
};

Ends AxisEnds(const AxisProposal& axis, bool yAxis) {
    const auto [low, high] =
        std::minmax_element(axis.ticks.begin(), axis.ticks.end(),
                            [](const ProposedTick& a, const ProposedTick& b) { return a.value < b.value; });
    Ends e{low->value, high->value, low->px, low->py, high->px, high->py};
    // Along the axis, the fitted position: it averages the ticks' placement.
    if (yAxis) {
        e.lowPy = FitPosition(axis.fit, e.lowValue), e.highPy = FitPosition(axis.fit, e.highValue);
    } else {
        e.lowPx = FitPosition(axis.fit, e.lowValue), e.highPx = FitPosition(axis.fit, e.highValue);
    }
    return e;
}

}  // namespace

Calibration ProposedCalibration(const AxesProposal& proposal, QSize picture, const Calibration& base) {
    Calibration c = base;
    if (picture.isEmpty()) return c;
    const auto rel = [&](double px, double py) {
        return RelPoint{(px - 0.5) / picture.width(), (py - 0.5) / picture.height()};
    };
    if (proposal.x.proposed && proposal.x.ticks.size() >= 2) {
        const Ends e = AxisEnds(proposal.x, false);
        c.xMinValue = e.lowValue, c.xMaxValue = e.highValue;
        c.xMinRef = rel(e.lowPx, e.lowPy), c.xMaxRef = rel(e.highPx, e.highPy);
        c.xMinSet = c.xMaxSet = true;
        c.xScale = proposal.x.scale;
        c.perspective = false;
    }
    if (proposal.y.proposed && proposal.y.ticks.size() >= 2) {
        const Ends e = AxisEnds(proposal.y, true);
        c.yMinValue = e.lowValue, c.yMaxValue = e.highValue;
        c.yMinRef = rel(e.lowPx, e.lowPy), c.yMaxRef = rel(e.highPx, e.highPy);
        c.yMinSet = c.yMaxSet = true;
        c.yScale = proposal.y.scale;
        c.perspective = false;
    }
    return c;
}
