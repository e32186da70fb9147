// Axis calibration: turning a position on the picture into chart values.
#pragma once

#include "core/Data.h"
#include "core/DateAxis.h"

#include <array>
#include <cstdint>

// Converts the relative position (relX, relY) into chart values (x, y) from the two X reference points,
// the two Y reference points and their axis values. Each value is found by projecting the position onto
// one axis along the direction of the other, so rotated and sheared axes convert correctly.
// A value that cannot be computed (a zero divisor: X reference points at one relX, Y reference points
// at one relY, parallel axes) comes out as NaN, never as an infinity.
void ImageToData(double relX, double relY, double xMinValue, double xMaxValue, double yMinValue,
                 double yMaxValue, double xMinRefX, double xMinRefY, double xMaxRefX, double xMaxRefY,
                 double yMinRefX, double yMinRefY, double yMaxRefX, double yMaxRefY, double& x, double& y);

// y of the straight line through (x1, y1) and (x2, y2) at x. x1 == x2 is the caller's to avoid.
double LineValueAt(double x1, double x2, double y1, double y2, double x);

enum class AxisScale : std::uint8_t { Linear, Log10 };

// One point of the four-point (perspective) calibration: its place on the picture and both chart values.
struct PerspectivePoint {
    RelPoint ref;
    bool set = false;
    double x = 0, y = 0;
};

struct Calibration {
    bool xMinSet = false, xMaxSet = false, yMinSet = false, yMaxSet = false;
    RelPoint xMinRef, xMaxRef, yMinRef, yMaxRef;
    double xMinValue = 0, xMaxValue = 1, yMinValue = 0, yMaxValue = 1;
    AxisScale xScale = AxisScale::Linear, yScale = AxisScale::Linear;
    // Dates and times on an axis: the values are seconds (core/DateAxis.h) and convert linearly; the
    // formats say how they are typed and shown. A date axis is never a log axis.
    AxisValueFormat xValues, yValues;
    // A photographed chart: the projective transform through four picked points replaces the two points
    // per axis while this is on. The axis scales still apply (the chart values are interpolated in log10
    // units on a log axis).
    bool perspective = false;
    std::array<PerspectivePoint, 4> perspectivePoints{};

    // Every point the conversion needs is picked: the four reference points, or under perspective the
    // four perspective points.
    bool Complete() const {
        if (perspective)
            return perspectivePoints[0].set && perspectivePoints[1].set && perspectivePoints[2].set &&
                   perspectivePoints[3].set;
        return xMinSet && xMaxSet && yMinSet && yMaxSet;
    }
};

// ImageToData with the calibration's reference points and values.
void ImageToData(const Calibration& calibration, double relX, double relY, double& x, double& y);

// The inverse: the relative position of the chart values (x, y); false (rel untouched) where there is
// none (a calibration that cannot convert, one whose reference points it needs are not all picked, a
// value <= 0 on a log axis, a result that is not finite).
bool DataToImage(const Calibration& calibration, double x, double y, RelPoint& rel);

// Recomputes x and y of every point of every line from its relX, relY; looks at no flag.
void RecalculatePoints(const LineList& lines, const Calibration& calibration);
// The values of a point's error bar ends (DataPoint::bars) from their places; nothing without bars.
void ConvertErrorBars(const Calibration& calibration, DataPoint& point);

// A calibration prepared for many conversions: the logarithms of the axis values and the perspective
// transform are worked out once. Gives exactly what ImageToData and DataToImage give.
class CalibrationMap {
public:
    explicit CalibrationMap(const Calibration& calibration);

    void ToData(double relX, double relY, double& x, double& y) const;
    bool ToImage(double x, double y, RelPoint& rel) const;
    // Under perspective: whether the four points define a transform at all.
    bool HasTransform() const { return !perspective_ || transform_; }

private:
    bool ToImageLinear(double u, double v, RelPoint& rel) const;

    Calibration c_;
    bool logX_, logY_, perspective_;
    // Axis values in interpolation units (log10 on a log axis).
    double x1_, x2_, y1_, y2_;
    // Perspective: picture -> normalised interpolation units and back, row-major 3 x 3. A chart value u
    // is uOrigin_ + uScale_ * (normalised u), likewise v; the normalisation keeps the matrices well
    // conditioned whatever the axis values' magnitude.
    bool transform_ = false;
    double h_[9] = {}, inv_[9] = {};
    double uOrigin_ = 0, uScale_ = 1, vOrigin_ = 0, vScale_ = 1;
    double backSign_ = 1;  // sign of the back transform's denominator on the picked points' side
};

// Whether three of the four positions lie on one straight line (or two coincide), compared by the angle
// they make, so the test does not depend on the distances' magnitude.
bool AnyThreeCollinear(const std::array<RelPoint, 4>& points);

enum class CalibrationProblem {
    None,             // converts
    NotComplete,      // a reference point is not picked yet
    XPointsStacked,   // both X reference points in one picture column
    YPointsLevel,     // both Y reference points in one picture row
    AxesParallel,     // the X and Y axes run in the same direction
    // Perspective calibration:
    PerspectivePointsCollinear,  // three of the four picked points lie on one line
    PerspectiveValuesCollinear,  // three of the four points' chart values lie on one line
    PerspectiveCrossed,          // the values go round the four points in another order than the picture
};

// Whether the calibration converts positions at all, and if not, why. Judges the picked points' geometry
// only (under perspective also the four points' values, which shape the transform); axis values at the
// ends of the double range are no problem here.
CalibrationProblem CheckCalibration(const Calibration& calibration);
