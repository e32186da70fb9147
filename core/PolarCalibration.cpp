#include "core/PolarCalibration.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kLn10 = std::numbers::ln10;

// An angle of (-2 period, 2 period) brought into [0, period) without fmod, which costs as much as the
// rest of the conversion.
double Wrapped(double angle, double period) {
    if (angle < 0) angle += period;
    if (angle < 0) angle += period;
    if (angle >= period) angle -= period;
    // Adding the period to a tiny negative angle can round up to the period itself.
    return angle >= period || angle < 0 ? 0 : angle;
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

template <bool kLog, bool kDegrees>
inline void PolarMap::Convert(double relX, double relY, double& r, double& theta) const {
    const double dx = relX * w_ - cx_, dy = relY * h_ - cy_;
    // sqrt is several times faster than hypot; hypot only where the squares overflow (places far off
    // the picture).
    double distance = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(distance)) [[unlikely]]
        distance = std::hypot(dx, dy);
    const double u = r0_ + perPixel_ * distance;
    r = kLog ? std::exp(u * kLn10) : u;
    // At the centre itself the angle is that of the zero direction.
    const double screen = dx == 0 && dy == 0 ? zeroAngle_ : std::atan2(-dy, dx);
    theta = Wrapped(sign_ * (screen - zeroAngle_), kTwoPi) * toUnit_;
    if (kDegrees) theta = Wrapped(theta, 360);
    if (!std::isfinite(r) || !std::isfinite(theta)) [[unlikely]]
        r = theta = kNaN;
}

void PolarMap::ToPolar(double relX, double relY, double& r, double& theta) const {
    if (!ok_) {
        r = theta = kNaN;
        return;
    }
    const bool degrees = c_.unit == AngleUnit::Degrees;
    if (log_)
        degrees ? Convert<true, true>(relX, relY, r, theta) : Convert<true, false>(relX, relY, r, theta);
    else
        degrees ? Convert<false, true>(relX, relY, r, theta) : Convert<false, false>(relX, relY, r, theta);
}

template <bool kLog, bool kDegrees>
void PolarMap::ConvertLines(const LineList& lines) const {
    for (const auto& line : lines) {
        const int count = line->PointCount();
        for (int i = 0; i < count; ++i) {
            DataPoint* p = line->GetPoint(i);
            Convert<kLog, kDegrees>(p->relX, p->relY, p->x, p->y);
        }
    }
}

void PolarMap::RecalculatePoints(const LineList& lines) const {
    if (!ok_) {
        for (const auto& line : lines)
            for (int i = 0; i < line->PointCount(); ++i) line->GetPoint(i)->x = line->GetPoint(i)->y = kNaN;
        return;
    }
    const bool degrees = c_.unit == AngleUnit::Degrees;
    if (log_)
        degrees ? ConvertLines<true, true>(lines) : ConvertLines<true, false>(lines);
    else
        degrees ? ConvertLines<false, true>(lines) : ConvertLines<false, false>(lines);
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
