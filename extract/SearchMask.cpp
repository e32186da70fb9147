#include "extract/SearchMask.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QRect SearchMask::Bounds(const QRect& picture) const {
    if (strokes.empty() || strokes.front().erase) return picture;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const MaskStroke& s : strokes) {
        if (s.erase) continue;
        for (const QPointF& p : s.points) {
            x0 = std::min(x0, p.x() - s.radius), x1 = std::max(x1, p.x() + s.radius);
            y0 = std::min(y0, p.y() - s.radius), y1 = std::max(y1, p.y() + s.radius);
        }
    }
    if (!(x0 <= x1 && y0 <= y1)) return {};
    // Limited to the picture before converting, so far-off numbers never overflow an int.
    const double left = std::clamp(std::floor(x0), double(picture.left()), double(picture.right() + 1));
    const double top = std::clamp(std::floor(y0), double(picture.top()), double(picture.bottom() + 1));
    const double right = std::clamp(std::ceil(x1), double(picture.left()), double(picture.right() + 1));
    const double bottom = std::clamp(std::ceil(y1), double(picture.top()), double(picture.bottom() + 1));
    return QRect(int(left), int(top), int(right - left), int(bottom - top)).intersected(picture);
}

QImage SearchMask::Raster(const QRect& area) const {
    if (area.isEmpty()) return {};
    QImage out(area.size(), QImage::Format_Grayscale8);
    if (out.isNull()) return out;
    out.fill(strokes.empty() || strokes.front().erase ? 255 : 0);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.translate(-area.left(), -area.top());
    for (const MaskStroke& s : strokes) {
        if (s.points.empty() || !(s.radius > 0) || !std::isfinite(s.radius)) continue;
        const QColor ink = s.erase ? Qt::black : Qt::white;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Round ends and joins: a disc at each point and a band of the brush's width between them.
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const QPointF& c = s.points[i];
            if (!std::isfinite(c.x()) || !std::isfinite(c.y())) continue;
            p.drawEllipse(c, s.radius, s.radius);
            if (i == 0 || !std::isfinite(s.points[i - 1].x()) || !std::isfinite(s.points[i - 1].y()))
                continue;
            const QPointF& b = s.points[i - 1];
            const QPointF d = c - b;
            const double len = std::hypot(d.x(), d.y());
            if (!(len > 0) || !std::isfinite(len)) continue;
            const QPointF n(-d.y() / len * s.radius, d.x() / len * s.radius);
            const QPointF band[] = {b + n, c + n, c - n, b - n};
            p.drawPolygon(band, 4);
        }
    }
    return out;
}
