#include "core/PolarCalibration.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 2 * std::numbers::pi;

// An angle brought into [0, period).
double Wrapped(double angle, double period) {
    double a = std::fmod(angle, period);
    if (a < 0) a += period;
    // fmod of a value just below a multiple can round up to the period itself.
    return a >= period ? 0 : a;
}

}  // namespace

PolarProblem CheckPolarCalibration(const PolarCalibration& c) {
    if (!c.Complete()) return PolarProblem::NotComplete;
    if (c.radiusRef.relX == c.centre.relX && c.radiusRef.relY == c.centre.relY)
        return PolarProblem::RadiusPointAtCentre;
    if (c.zeroRef.relX == c.centre.relX && c.zeroRef.relY == c.centre.relY)
        return PolarProblem::ZeroPointAtCentre;
    if (!std::isfinite(c.radiusValue) || !std::isfinite(c.innerRadius) || c.radiusValue == c.innerRadius)
        return PolarProblem::RadiusValues;
    if (c.radiusScale == RadiusScale::Log10 && !(c.radiusValue > 0 && c.innerRadius > 0))
        return PolarProblem::RadiusValues;
    return PolarProblem::None;
}

PolarMap::PolarMap(const PolarCalibration& c, int width, int height) : c_(c) {
    if (width <= 0 || height <= 0 || CheckPolarCalibration(c) != PolarProblem::None) return;
    w_ = width, h_ = height;
    log_ = c.radiusScale == RadiusScale::Log10;
    cx_ = c.centre.relX * w_, cy_ = c.centre.relY * h_;
    const double refDistance = std::hypot(c.radiusRef.relX * w_ - cx_, c.radiusRef.relY * h_ - cy_);
    zeroAngle_ = std::atan2(-(c.zeroRef.relY * h_ - cy_), c.zeroRef.relX * w_ - cx_);
    sign_ = c.direction == AngleDirection::Clockwise ? -1 : 1;
    r0_ = log_ ? std::log10(c.innerRadius) : c.innerRadius;
    const double r1 = log_ ? std::log10(c.radiusValue) : c.radiusValue;
    perPixel_ = (r1 - r0_) / refDistance;
    toUnit_ = c.unit == AngleUnit::Degrees ? 180 / std::numbers::pi : 1;
    ok_ = std::isfinite(perPixel_) && perPixel_ != 0;
}

void PolarMap::ToPolar(double relX, double relY, double& r, double& theta) const {
    if (!ok_) {
        r = theta = kNaN;
        return;
    }
    const double dx = relX * w_ - cx_, dy = relY * h_ - cy_;
    const double u = r0_ + perPixel_ * std::hypot(dx, dy);
    r = log_ ? std::pow(10.0, u) : u;
    // At the centre itself the angle is that of the zero direction.
    const double screen = dx == 0 && dy == 0 ? zeroAngle_ : std::atan2(-dy, dx);
    theta = Wrapped(sign_ * (screen - zeroAngle_), kTwoPi) * toUnit_;
    if (c_.unit == AngleUnit::Degrees) theta = Wrapped(theta, 360);
    if (!std::isfinite(r) || !std::isfinite(theta)) r = theta = kNaN;
}

bool PolarMap::ToImage(double r, double theta, RelPoint& rel) const {
    if (!ok_ || !std::isfinite(r) || !std::isfinite(theta)) return false;
    if (log_ && !(r > 0)) return false;
    const double distance = ((log_ ? std::log10(r) : r) - r0_) / perPixel_;
    if (!(distance >= 0) || !std::isfinite(distance)) return false;
    const double screen = zeroAngle_ + sign_ * (theta / toUnit_);
    const double px = cx_ + distance * std::cos(screen), py = cy_ - distance * std::sin(screen);
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    rel = {px / w_, py / h_};
    return true;
}

void PolarMap::ToCartesian(double r, double theta, double& x, double& y) const {
    const double radians = theta / toUnit_;
    x = r * std::cos(radians);
    y = r * std::sin(radians);
}
