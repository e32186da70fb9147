#include "extract/Outliers.h"

#include <algorithm>
#include <cmath>

namespace {

// Distance of p from the straight line through a and b (from a itself when they coincide).
double FromLine(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a, v = p - a;
    const double len = std::hypot(d.x(), d.y());
    if (!(len > 1e-9)) return std::hypot(v.x(), v.y());
    return std::abs(d.x() * v.y() - d.y() * v.x()) / len;
}

// Distance of p from the segment a–b.
double FromSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a, v = p - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    const double t = len2 > 1e-18 ? std::clamp((v.x() * d.x() + v.y() * d.y()) / len2, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * d - p;
    return std::hypot(q.x(), q.y());
}

}  // namespace

std::vector<int> FindOutliers(const std::vector<QPointF>& points, double limit) {
    std::vector<int> out;
    const int n = int(points.size());
    if (n < 4) return out;
    for (int i = 0; i < n; ++i) {
        const QPointF& p = points[std::size_t(i)];
        auto at = [&](int k) { return points[std::size_t(k)]; };
        bool judged = false, keeps = false;
        auto test = [&](double d) {
            judged = true;
            if (d <= limit) keeps = true;
        };
        if (i >= 2) test(FromLine(p, at(i - 2), at(i - 1)));
        if (i + 2 < n) test(FromLine(p, at(i + 2), at(i + 1)));
        if (i >= 1 && i + 1 < n) test(FromSegment(p, at(i - 1), at(i + 1)));
        if (judged && !keeps) out.push_back(i);
    }
    return out;
}
