#include "output/ErrorBarDrawing.h"

#include "platform/Colors.h"

#include <QPainter>

#include <cmath>

bool HasErrorBars(const LineList& lines) {
    for (const auto& line : lines)
        for (int i = 0; i < line->PointCount(); ++i)
            if (line->At(i).bars) return true;
    return false;
}

void DrawErrorBars(QImage& canvas, const TRect& R, const LineList& lines, double scale) {
    if (!HasErrorBars(lines)) return;
    QPainter painter(&canvas);
    const double w = R.Width(), h = R.Height();
    const double cap = 4 * scale;
    const QPointF origin(R.Left, R.Top);
    for (const auto& line : lines) {
        painter.setPen(
            QPen(ToQColor(line->color), std::max(1.0, std::round(scale)), Qt::SolidLine, Qt::FlatCap));
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint& p = line->At(i);
            if (!p.bars) continue;
            const QPointF at = origin + QPointF(p.relX * w, p.relY * h);
            const auto whisker = [&](RelPoint offset, bool vertical) {
                const QPointF end = at + QPointF(offset.relX * w, offset.relY * h);
                painter.drawLine(at, end);
                const QPointF across = vertical ? QPointF(cap, 0) : QPointF(0, cap);
                painter.drawLine(end - across, end + across);
            };
            whisker(p.bars->high, true);
            if (p.bars->hasLow) whisker(p.bars->low, true);
            if (p.bars->hasLeft) whisker(p.bars->left, false);
            if (p.bars->hasRight) whisker(p.bars->right, false);
        }
    }
}
