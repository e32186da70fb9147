// Fitting an axis through its ticks: picture position against value, linear or in decades.
#pragma once

#include "core/Calibration.h"

#include <vector>

struct TickSample {
    double position = 0;  // along the axis, picture pixels
    double value = 0;     // what the label says
};

struct AxisFitResult {
    bool ok = false;
    AxisScale scale = AxisScale::Linear;
    // position = offset + slope * t(value), t the identity or log10
    double offset = 0, slope = 0;
    std::vector<int> used;  // indices into the samples that agree with the fit
    double residual = 0;    // largest distance, in pixels, of a used tick from the fitted line
    double rms = 0;         // root mean square of the used ticks' distances
    double confidence = 0;  // 0..1
    // The farthest, in pixels, that a line through every used tick's place (each known to within
    // AxisFitRules::tickHalfWidth) maps the ends one tick spacing beyond the outermost ticks from this
    // fit; infinite when no line passes through them all, 0 when not checked.
    double endSpread = 0;
};

// The design of the refusal: at least `minimumTicks` labels must agree, the worst tick of those kept lies
// within `maximumResidual` pixels of the line, and the kept ticks are at least half of those read, so a few
// misreads are outvoted but a mostly misread axis is refused. `increasing` is the direction the values must
// grow in along `position` (+1: with it, -1: against it, as on a Y axis whose pixel rows grow downward);
// a fit the other way is refused, which catches labels whose minus signs were all lost. Log10 is chosen
// over linear when all values are positive and its fit keeps more ticks or fits clearly better.
struct AxisFitRules {
    int minimumTicks = 3;
    double maximumResidual = 0.75;
    int increasing = +1;
    // The largest standard error, in pixels, of the fitted position one tick spacing beyond the
    // outermost ticks.
    double maximumEndError = 0.35;
    // How far, in pixels, a tick found on a picture may be from its true place (drawn on whole pixels,
    // a tick is rounded by up to half a pixel); 0: not checked. When checked, no line may pass within it
    // of every used tick is refused, and so is a fit of at most `fewTicks` ticks whose end spread (see
    // AxisFitResult::endSpread) exceeds `maximumEndSpread`.
    double tickHalfWidth = 0;
    int fewTicks = 4;
    double maximumEndSpread = 1;
};

AxisFitResult FitAxis(const std::vector<TickSample>& samples, const AxisFitRules& rules = {});

// The position the fit gives for a value; NaN where there is none (a value <= 0 on a log axis).
double FitPosition(const AxisFitResult& fit, double value);
