#include "core/Calibration.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kThreshold = 0.0001;  // relative units: a ten-thousandth of the picture rectangle
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double FiniteOrNaN(double v) { return std::isfinite(v) ? v : kNaN; }

}  // namespace

void ImageToData(double relX, double relY, double xMinValue, double xMaxValue, double yMinValue,
                 double yMaxValue, double xMinRefX, double xMinRefY, double xMaxRefX, double xMaxRefY,
                 double yMinRefX, double yMinRefY, double yMaxRefX, double yMaxRefY, double& x, double& y) {
    const double px = relX, py = relY;
    const double ax = xMinRefX, ay = xMinRefY, bx = xMaxRefX, by = xMaxRefY;
    const double cx = yMinRefX, cy = yMinRefY, dx = yMaxRefX, dy = yMaxRefY;
    const double X1 = xMinValue, X2 = xMaxValue, Y1 = yMinValue, Y2 = yMaxValue;

    // X: the parallel to the Y axis through P meets the X axis; interpolate in relX between A and B.
    if (bx - ax == 0) {
        x = kNaN;
    } else if (std::fabs(cx - dx) < kThreshold) {
        x = ((px - ax) * (X2 - X1)) / (bx - ax) + X1;
    } else {
        const double k1 = (by - ay) / (bx - ax);
        const double b1 = ay - k1 * ax;
        const double k2 = (dy - cy) / (dx - cx);
        const double b2 = py - k2 * px;
        if (k1 - k2 == 0) {
            x = kNaN;
        } else {
            const double xi = (b2 - b1) / (k1 - k2);
            x = ((xi - ax) * (X2 - X1)) / (bx - ax) + X1;
        }
    }

    // Y: the parallel to the X axis through P meets the Y axis; interpolate in relY between C and D.
    if (dy - cy == 0) {
        y = kNaN;
    } else if (std::fabs(ay - by) < kThreshold) {
        y = ((py - cy) * (Y2 - Y1)) / (dy - cy) + Y1;
    } else if (std::fabs(dx - cx) < kThreshold) {
        const double k1 = (by - ay) / (bx - ax);
        const double b3 = py - k1 * px;
        const double xm = (dx + cx) * 0.5;
        const double yi = k1 * xm + b3;
        y = ((yi - cy) * (Y2 - Y1)) / (dy - cy) + Y1;
    } else {
        const double k1 = (by - ay) / (bx - ax);
        const double b3 = py - k1 * px;
        const double k2 = (dy - cy) / (dx - cx);
        const double b4 = cy - k2 * cx;
        if (k1 - k2 == 0) {
            y = kNaN;
        } else {
            const double xi2 = (b4 - b3) / (k1 - k2);
            const double yi2 = k2 * xi2 + b4;
            y = ((yi2 - cy) * (Y2 - Y1)) / (dy - cy) + Y1;
        }
    }

    x = FiniteOrNaN(x);
    y = FiniteOrNaN(y);
}

double LineValueAt(double x1, double x2, double y1, double y2, double x) {
    return y1 + ((y2 - y1) * (x - x1)) / (x2 - x1);
}

namespace {

double ToUnits(double value, bool log) { return log ? std::log10(value) : value; }
// 10^u as e^(u ln 10): several times faster than pow, and within 1e-13 relative over the whole double
// range (the rounding of u ln 10 scaled by at most 709).
constexpr double kLn10 = 2.302585092994045684;
double Exp10(double u) { return std::exp(u * kLn10); }
double FromUnits(double u, bool log) { return log ? Exp10(u) : u; }

// 3 x 3 row-major helpers for the perspective transform.
using Mat3 = std::array<double, 9>;

Mat3 Multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}

// The adjugate: the inverse up to a factor (the determinant), which a projective transform ignores.
// Returns the determinant too, to tell a singular matrix.
Mat3 Adjugate(const Mat3& m, double& det) {
    Mat3 r{};
    r[0] = m[4] * m[8] - m[5] * m[7];
    r[1] = m[2] * m[7] - m[1] * m[8];
    r[2] = m[1] * m[5] - m[2] * m[4];
    r[3] = m[5] * m[6] - m[3] * m[8];
    r[4] = m[0] * m[8] - m[2] * m[6];
    r[5] = m[2] * m[3] - m[0] * m[5];
    r[6] = m[3] * m[7] - m[4] * m[6];
    r[7] = m[1] * m[6] - m[0] * m[7];
    r[8] = m[0] * m[4] - m[1] * m[3];
    det = m[0] * r[0] + m[1] * r[3] + m[2] * r[6];
    return r;
}

// The projective transform taking the unit square's corners (0,0), (1,0), (1,1), (0,1) to the four
// points in that order. False when three of them lie on a line.
bool SquareToQuad(const std::array<RelPoint, 4>& q, Mat3& m) {
    const double x0 = q[0].relX, y0 = q[0].relY, x1 = q[1].relX, y1 = q[1].relY;
    const double x2 = q[2].relX, y2 = q[2].relY, x3 = q[3].relX, y3 = q[3].relY;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double det = dx1 * dy2 - dx2 * dy1;
    if (det == 0 || !std::isfinite(det)) return false;
    const double g = (sx * dy2 - dx2 * sy) / det;
    const double h = (dx1 * sy - sx * dy1) / det;
    m = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
    return true;
}

double Denominator(const double* m, double x, double y) { return m[6] * x + m[7] * y + m[8]; }

}  // namespace

bool AnyThreeCollinear(const std::array<RelPoint, 4>& p) {
    // |cross| / (|ab| |ac|) is the sine of the angle at a; a ten-millionth is a hair's breadth on any
    // picture a screen can show, and well clear of rounding.
    constexpr double kMinSine = 1e-7;
    static constexpr int kTriples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto& t : kTriples) {
        for (int k = 0; k < 3; ++k) {
            const RelPoint& a = p[t[k]];
            const RelPoint& b = p[t[(k + 1) % 3]];
            const RelPoint& c = p[t[(k + 2) % 3]];
            const double ux = b.relX - a.relX, uy = b.relY - a.relY;
            const double vx = c.relX - a.relX, vy = c.relY - a.relY;
            const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
            if (!(lu > 0) || !(lv > 0) || !std::isfinite(lu) || !std::isfinite(lv)) return true;
            if (!(std::fabs(ux * vy - uy * vx) / lu / lv >= kMinSine)) return true;
        }
    }
    return false;
}

namespace {

// Chart values scaled to their ranges, so the angle test does not depend on the axes' units. Values that
// do not scale (a range of zero, not finite) count as collinear: no transform goes through them.
bool Normalise(std::array<RelPoint, 4>& v, double& uOrigin, double& uScale, double& vOrigin, double& vScale) {
    double uMin = v[0].relX, uMax = v[0].relX, vMin = v[0].relY, vMax = v[0].relY;
    for (const RelPoint& p : v) {
        if (!std::isfinite(p.relX) || !std::isfinite(p.relY)) return false;
        uMin = std::min(uMin, p.relX), uMax = std::max(uMax, p.relX);
        vMin = std::min(vMin, p.relY), vMax = std::max(vMax, p.relY);
    }
    uOrigin = uMin, uScale = uMax - uMin, vOrigin = vMin, vScale = vMax - vMin;
    if (!(uScale > 0) || !(vScale > 0) || !std::isfinite(uScale) || !std::isfinite(vScale)) return false;
    for (RelPoint& p : v) p = {(p.relX - uOrigin) / uScale, (p.relY - vOrigin) / vScale};
    return true;
}

bool NormalisedCollinear(std::array<RelPoint, 4> v) {
    double uo, us, vo, vs;
    return !Normalise(v, uo, us, vo, vs) || AnyThreeCollinear(v);
}

}  // namespace

CalibrationMap::CalibrationMap(const Calibration& c)
    : c_(c),
      logX_(c.xScale == AxisScale::Log10),
      logY_(c.yScale == AxisScale::Log10),
      perspective_(c.perspective),
      x1_(ToUnits(c.xMinValue, logX_)),
      x2_(ToUnits(c.xMaxValue, logX_)),
      y1_(ToUnits(c.yMinValue, logY_)),
      y2_(ToUnits(c.yMaxValue, logY_)) {
    if (!perspective_) return;
    std::array<RelPoint, 4> src{}, dst{};
    for (int i = 0; i < 4; ++i) {
        const PerspectivePoint& p = c.perspectivePoints[i];
        src[i] = p.ref;
        dst[i] = {ToUnits(p.x, logX_), ToUnits(p.y, logY_)};
    }
    if (!Normalise(dst, uOrigin_, uScale_, vOrigin_, vScale_)) return;
    if (AnyThreeCollinear(src) || AnyThreeCollinear(dst)) return;

    Mat3 s{}, t{};
    if (!SquareToQuad(src, s) || !SquareToQuad(dst, t)) return;
    double det = 0;
    const Mat3 h = Multiply(t, Adjugate(s, det));
    const Mat3 inv = Adjugate(h, det);
    if (det == 0 || !std::isfinite(det)) return;
    // The picked points must all lie on one side of the line the transform sends to infinity; otherwise
    // the values go round the points in another order and the chart would be folded through infinity.
    double sign = 0;
    for (const RelPoint& p : src) {
        const double w = Denominator(h.data(), p.relX, p.relY);
        if (w == 0 || (sign != 0 && (w > 0) != (sign > 0))) return;
        sign = w;
    }
    std::copy(h.begin(), h.end(), h_);
    std::copy(inv.begin(), inv.end(), inv_);
    backSign_ = Denominator(inv_, dst[0].relX, dst[0].relY) > 0 ? 1 : -1;
    transform_ = true;
}

void CalibrationMap::ToData(double relX, double relY, double& x, double& y) const {
    if (perspective_) {
        if (!transform_) {
            x = y = kNaN;
            return;
        }
        const double w = Denominator(h_, relX, relY);
        const double u = uOrigin_ + uScale_ * ((h_[0] * relX + h_[1] * relY + h_[2]) / w);
        const double v = vOrigin_ + vScale_ * ((h_[3] * relX + h_[4] * relY + h_[5]) / w);
        x = FiniteOrNaN(FromUnits(u, logX_));
        y = FiniteOrNaN(FromUnits(v, logY_));
        return;
    }
    const Calibration& c = c_;
    ImageToData(relX, relY, x1_, x2_, y1_, y2_, c.xMinRef.relX, c.xMinRef.relY, c.xMaxRef.relX, c.xMaxRef.relY,
                c.yMinRef.relX, c.yMinRef.relY, c.yMaxRef.relX, c.yMaxRef.relY, x, y);
    if (logX_) x = FiniteOrNaN(Exp10(x));
    if (logY_) y = FiniteOrNaN(Exp10(y));
}

bool CalibrationMap::ToImage(double x, double y, RelPoint& rel) const {
    // A reference point not picked yet has no place to take a value back to, wherever its stale
    // coordinates are.
    if (!c_.Complete()) return false;
    const double u = ToUnits(x, logX_), v = ToUnits(y, logY_);
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    if (!perspective_) return ToImageLinear(u, v, rel);
    if (!transform_) return false;
    const double un = (u - uOrigin_) / uScale_, vn = (v - vOrigin_) / vScale_;
    const double w = Denominator(inv_, un, vn);
    // A value beyond the transform's horizon has no place on the picture.
    if (!(w * backSign_ > 0)) return false;
    const double rx = (inv_[0] * un + inv_[1] * vn + inv_[2]) / w;
    const double ry = (inv_[3] * un + inv_[4] * vn + inv_[5]) / w;
    if (!std::isfinite(rx) || !std::isfinite(ry)) return false;
    rel = {rx, ry};
    return true;
}

// Undoes the two-points-per-axis conversion branch by branch, with the same threshold tests. Each value
// fixes one line through the position: X a line parallel to the Y axis as the conversion sees it
// (vertical in its shortcut), Y one parallel to the X axis (level, or along the X axis's slope); the
// position is where the two lines meet.
bool CalibrationMap::ToImageLinear(double u, double v, RelPoint& rel) const {
    const Calibration& c = c_;
    const double ax = c.xMinRef.relX, ay = c.xMinRef.relY, bx = c.xMaxRef.relX, by = c.xMaxRef.relY;
    const double cx = c.yMinRef.relX, cy = c.yMinRef.relY, dx = c.yMaxRef.relX, dy = c.yMaxRef.relY;
    if (bx - ax == 0 || dy - cy == 0 || x2_ - x1_ == 0 || y2_ - y1_ == 0) return false;
    // Where X and Y interpolate: the relX on the X axis and the relY on the Y axis.
    const double xi = ax + ((u - x1_) * (bx - ax)) / (x2_ - x1_);
    const double yv = cy + ((v - y1_) * (dy - cy)) / (y2_ - y1_);

    // X: either px = xi, or py - k2 * px = bX.
    const bool xVertical = std::fabs(cx - dx) < kThreshold;
    double k2 = 0, bX = 0;
    if (!xVertical) {
        const double k1 = (by - ay) / (bx - ax);
        const double b1 = ay - k1 * ax;
        k2 = (dy - cy) / (dx - cx);
        if (k1 - k2 == 0) return false;
        bX = xi * (k1 - k2) + b1;
    }
    // Y: either py = yv, or py - k1 * px = bY.
    const bool yLevel = std::fabs(ay - by) < kThreshold;
    double k1 = 0, bY = 0;
    if (!yLevel) {
        k1 = (by - ay) / (bx - ax);
        if (std::fabs(dx - cx) < kThreshold) {
            bY = yv - k1 * ((dx + cx) * 0.5);
        } else {
            const double k2y = (dy - cy) / (dx - cx);
            const double b4 = cy - k2y * cx;
            if (k1 - k2y == 0) return false;
            const double xi2 = (yv - b4) / k2y;
            bY = b4 - xi2 * (k1 - k2y);
        }
    }

    double px = 0, py = 0;
    if (xVertical && yLevel) {
        px = xi, py = yv;
    } else if (xVertical) {
        px = xi, py = bY + k1 * xi;
    } else if (yLevel) {
        py = yv, px = (yv - bX) / k2;
    } else {
        if (k1 - k2 == 0) return false;
        px = (bX - bY) / (k1 - k2);
        py = bY + k1 * px;
    }
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    rel = {px, py};
    return true;
}

void ImageToData(const Calibration& c, double relX, double relY, double& x, double& y) {
    if (c.xScale == AxisScale::Linear && c.yScale == AxisScale::Linear && !c.perspective) {
        ImageToData(relX, relY, c.xMinValue, c.xMaxValue, c.yMinValue, c.yMaxValue, c.xMinRef.relX,
                    c.xMinRef.relY, c.xMaxRef.relX, c.xMaxRef.relY, c.yMinRef.relX, c.yMinRef.relY,
                    c.yMaxRef.relX, c.yMaxRef.relY, x, y);
        return;
    }
    CalibrationMap(c).ToData(relX, relY, x, y);
}

bool DataToImage(const Calibration& calibration, double x, double y, RelPoint& rel) {
    return CalibrationMap(calibration).ToImage(x, y, rel);
}

void ConvertErrorBars(const Calibration& calibration, DataPoint& point) {
    ErrorBars* bars = point.bars.get();
    if (!bars) return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double x = 0, y = 0;
    const auto at = [&](RelPoint offset) {
        ImageToData(calibration, point.relX + offset.relX, point.relY + offset.relY, x, y);
    };
    at(bars->high);
    bars->yHigh = y;
    bars->yLow = bars->xLow = bars->xHigh = nan;
    if (bars->hasLow) at(bars->low), bars->yLow = y;
    if (bars->hasLeft) at(bars->left), bars->xLow = x;
    if (bars->hasRight) at(bars->right), bars->xHigh = x;
}

namespace {

void RecalculateErrorBars(const LineList& lines, const Calibration& calibration) {
    for (const auto& line : lines) {
        const int count = line->PointCount();
        for (int i = 0; i < count; ++i) {
            DataPoint* p = line->GetPoint(i);
            if (p->bars) ConvertErrorBars(calibration, *p);
        }
    }
}

}  // namespace

void RecalculatePoints(const LineList& lines, const Calibration& calibration) {
    RecalculateErrorBars(lines, calibration);
    if (calibration.xScale == AxisScale::Linear && calibration.yScale == AxisScale::Linear &&
        !calibration.perspective) {
        for (const auto& line : lines) {
            const int count = line->PointCount();
            for (int i = 0; i < count; ++i) {
                DataPoint* p = line->GetPoint(i);
                ImageToData(calibration, p->relX, p->relY, p->x, p->y);
            }
        }
        return;
    }
    const CalibrationMap map(calibration);
    for (const auto& line : lines) {
        const int count = line->PointCount();
        for (int i = 0; i < count; ++i) {
            DataPoint* p = line->GetPoint(i);
            map.ToData(p->relX, p->relY, p->x, p->y);
        }
    }
}

CalibrationProblem CheckCalibration(const Calibration& c) {
    if (!c.Complete()) return CalibrationProblem::NotComplete;
    if (c.perspective) {
        std::array<RelPoint, 4> refs{};
        for (int i = 0; i < 4; ++i) refs[i] = c.perspectivePoints[i].ref;
        if (AnyThreeCollinear(refs)) return CalibrationProblem::PerspectivePointsCollinear;
        if (CalibrationMap(c).HasTransform()) return CalibrationProblem::None;
        // The points are sound, so the values are at fault: lined up, or going round in another order.
        std::array<RelPoint, 4> values{};
        for (int i = 0; i < 4; ++i)
            values[i] = {ToUnits(c.perspectivePoints[i].x, c.xScale == AxisScale::Log10),
                         ToUnits(c.perspectivePoints[i].y, c.yScale == AxisScale::Log10)};
        return NormalisedCollinear(values) ? CalibrationProblem::PerspectiveValuesCollinear
                                           : CalibrationProblem::PerspectiveCrossed;
    }
    const double ax = c.xMinRef.relX, ay = c.xMinRef.relY, bx = c.xMaxRef.relX, by = c.xMaxRef.relY;
    const double cx = c.yMinRef.relX, cy = c.yMinRef.relY, dx = c.yMaxRef.relX, dy = c.yMaxRef.relY;
    if (bx - ax == 0) return CalibrationProblem::XPointsStacked;
    if (dy - cy == 0) return CalibrationProblem::YPointsLevel;
    // The conversion intersects the two axis directions unless one of them counts as upright or level;
    // only the points decide that, never the axis values.
    const bool yUpright = std::fabs(cx - dx) < kThreshold;
    const bool xLevel = std::fabs(ay - by) < kThreshold;
    if (yUpright && xLevel) return CalibrationProblem::None;
    const double k1 = (by - ay) / (bx - ax);
    if (!std::isfinite(k1)) return CalibrationProblem::XPointsStacked;
    if (!yUpright && k1 - (dy - cy) / (dx - cx) == 0) return CalibrationProblem::AxesParallel;
    return CalibrationProblem::None;
}
