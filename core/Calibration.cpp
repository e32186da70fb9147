#include "core/Calibration.h"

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

void ImageToData(const Calibration& c, double relX, double relY, double& x, double& y) {
    ImageToData(relX, relY, c.xMinValue, c.xMaxValue, c.yMinValue, c.yMaxValue, c.xMinRef.relX,
                c.xMinRef.relY, c.xMaxRef.relX, c.xMaxRef.relY, c.yMinRef.relX, c.yMinRef.relY,
                c.yMaxRef.relX, c.yMaxRef.relY, x, y);
}

bool DataToImage(const Calibration&, double, double, RelPoint&) { return false; }

void RecalculatePoints(const LineList& lines, const Calibration& calibration) {
    for (const auto& line : lines) {
        const int count = line->PointCount();
        for (int i = 0; i < count; ++i) {
            DataPoint* p = line->GetPoint(i);
            ImageToData(calibration, p->relX, p->relY, p->x, p->y);
        }
    }
}

CalibrationProblem CheckCalibration(const Calibration& c) {
    if (!c.Complete()) return CalibrationProblem::NotComplete;
    if (c.xMaxRef.relX - c.xMinRef.relX == 0) return CalibrationProblem::XPointsStacked;
    if (c.yMaxRef.relY - c.yMinRef.relY == 0) return CalibrationProblem::YPointsLevel;
    // What remains undefined is the intersection of the two axis directions. The conversion is
    // affine in the position, so a defined result at one position means it is defined everywhere.
    double x = 0, y = 0;
    ImageToData(c, 0.5, 0.5, x, y);
    if (std::isnan(x) || std::isnan(y)) return CalibrationProblem::AxesParallel;
    return CalibrationProblem::None;
}
