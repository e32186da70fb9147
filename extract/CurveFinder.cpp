// Curve: a function of X. Every `spacing` pixels along X, the stroke's centre in that pixel column.
#include "extract/Finders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A stretch of one column that may be the stroke.
struct Crossing {
    double y;          // coverage-weighted centre
    double across;     // the stroke's extent along the column, in pixels of full coverage
    double along;      // its extent along the row through its strongest pixel (capped)
    double thickness;  // the stroke's width were it a straight band: across and along combined
};

constexpr int kAlongCap = 64;  // a row stretch this long already says "not thick"

// The coverage mass of the row through (x, y) on both sides of x while the pixels are the colour's.
double AlongRow(const ColourMatch& m, int x, int y) {
    const QRect& a = m.Area();
    double mass = m.Coverage(x, y) / 255.0;
    for (int dir : {-1, 1}) {
        for (int i = 1, xx = x + dir; i <= kAlongCap && xx >= a.left() && xx <= a.right(); ++i, xx += dir) {
            const int c = m.Coverage(xx, y);
            if (c < ColourMatch::kFaint) break;
            mass += c / 255.0;
        }
    }
    return mass;
}

// Whether column x has any of the colour in rows top - 1 .. bottom (exclusive); true beyond the area.
bool Beside(const ColourMatch& m, int x, int top, int bottom) {
    const QRect& a = m.Area();
    if (x < a.left() || x > a.right()) return true;
    for (int y = std::max(a.top(), top - 1); y <= std::min(a.bottom(), bottom); ++y)
        if (m.Coverage(x, y) >= ColourMatch::kFaint) return true;
    return false;
}

// The crossings of column x, whose coverage (rows of the area, top down) is `column`.
void ColumnCrossings(const ColourMatch& m, int x, const std::uint8_t* column, std::vector<Crossing>& out) {
    const QRect& a = m.Area();
    auto coverage = [&](int y) { return int(column[y - a.top()]); };
    for (int y = a.top(); y <= a.bottom();) {
        int c = coverage(y);
        if (c < ColourMatch::kFaint) {
            ++y;
            continue;
        }
        const int top = y;
        double sum = 0, moment = 0;
        int peak = 0, peakY = y;
        for (; y <= a.bottom() && (c = coverage(y)) >= ColourMatch::kFaint; ++y) {
            sum += c, moment += c * (y + 0.5);
            if (c > peak) peak = c, peakY = y;
        }
        const double across = sum / 255.0;
        if (peak < ColourMatch::kSolid || across < 0.5) continue;  // a faint speck
        // A column that only clips the corner of a stroke's end has nothing beside it on one side; its
        // centre is not the stroke's.
        if (!Beside(m, x - 1, top, y) || !Beside(m, x + 1, top, y)) continue;
        const double along = AlongRow(m, x, peakY);
        const double thickness = across * along / std::hypot(across, along);
        out.push_back({moment / sum, across, along, thickness});
    }
}

}  // namespace

std::vector<QPointF> FindCurve(const ColourMatch& m, double spacing, const Progress& progress) {
    const QRect& a = m.Area();
    std::vector<QPointF> points;
    if (a.isEmpty()) return points;
    const int n = int(std::floor((a.width() - 1) / spacing)) + 1;
    const double offset = ((a.width() - 1) - (n - 1) * spacing) / 2;  // centres the columns in the area
    std::vector<int> columns(n);
    std::vector<std::vector<Crossing>> found(n);
    std::vector<double> thicknesses;
    for (int k = 0; k < n; ++k) columns[k] = a.left() + int(std::lround(offset + k * spacing));
    // The columns' coverage, read row by row: the picture is stored by rows, and a pass down one column
    // would fetch a memory line for every pixel.
    const int h = a.height();
    std::vector<std::uint8_t> coverage(std::size_t(n) * h);
    const int band = std::max(1, (1 << 20) / std::max(1, n));
    for (int y = a.top(); y <= a.bottom(); ++y) {
        if ((y - a.top()) % band == 0) {
            if (progress.Cancelled()) return {};
            progress.Report(int(qint64(y - a.top()) * 90 / h));
        }
        std::uint8_t* at = &coverage[y - a.top()];
        for (int k = 0; k < n; ++k, at += h) *at = std::uint8_t(m.Coverage(columns[k], y));
    }
    for (int k = 0; k < n; ++k) {
        ColumnCrossings(m, columns[k], &coverage[std::size_t(k) * h], found[k]);
        for (const Crossing& c : found[k]) thicknesses.push_back(c.thickness);
    }
    if (thicknesses.empty()) return points;
    // The stroke is what most crossings are; much thicker ones are filled areas or blots.
    auto mid = thicknesses.begin() + thicknesses.size() / 2;
    std::nth_element(thicknesses.begin(), mid, thicknesses.end());
    const double maxThickness = 2 * *mid + 3;

    int skipped = 0;
    std::vector<double> acrossSeen;  // of the last points taken
    for (int k = 0; k < n; ++k) {
        std::vector<Crossing>& here = found[k];
        std::erase_if(here, [&](const Crossing& c) { return c.thickness > maxThickness; });
        if (here.empty()) continue;
        const double x = columns[k] + 0.5;
        const Crossing* pick = &here.front();
        if (here.size() > 1) {
            if (points.empty()) {
                // Where it starts, the curve is the longest stretch along the row.
                pick = &*std::max_element(here.begin(), here.end(), [](const Crossing& l, const Crossing& r) {
                    return l.along < r.along;
                });
            } else {
                // Same-colour strokes: the one the curve runs on to, straight on from its last two points.
                double expected = points.back().y();
                if (points.size() >= 2) {
                    const QPointF& p0 = points[points.size() - 2];
                    const QPointF& p1 = points.back();
                    expected += (p1.y() - p0.y()) / (p1.x() - p0.x()) * (x - p1.x());
                }
                pick =
                    &*std::min_element(here.begin(), here.end(), [&](const Crossing& l, const Crossing& r) {
                        return std::abs(l.y - expected) < std::abs(r.y - expected);
                    });
            }
        }
        // A sudden thickening is where another stroke of the colour touches or crosses this one: its
        // centre lies between the two, so the column is left out (twice at most in a row, since a curve
        // that turns steep thickens too).
        if (acrossSeen.size() >= 2 && skipped < 2) {
            const double usual =
                std::min(acrossSeen[acrossSeen.size() - 1], acrossSeen[acrossSeen.size() - 2]);
            if (pick->across > 1.5 * usual + 1) {
                ++skipped;
                continue;
            }
        }
        skipped = 0;
        acrossSeen.push_back(pick->across);
        points.emplace_back(x, pick->y);
    }
    return points;
}
