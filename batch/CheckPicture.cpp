#include "batch/CheckPicture.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

QColor ColourOf(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace

QImage CheckPicture(const QImage& picture, const Calibration& calibration, const LineList& lines,
                    const std::vector<RelPoint>& ticks) {
    const double scale =
        std::min(1.0, double(kCheckPictureSide) / std::max(1, std::max(picture.width(), picture.height())));
    const int w = std::max(1, int(picture.width() * scale + 0.5)),
              h = std::max(1, int(picture.height() * scale + 0.5));
    QImage small = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&small);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto at = [&](RelPoint p) { return QPointF(p.relX * w, p.relY * h); };
    const auto cross = [&](RelPoint p) {
        const QPointF c = at(p);
        painter.drawLine(c - QPointF(4, 4), c + QPointF(4, 4));
        painter.drawLine(c - QPointF(4, -4), c + QPointF(4, -4));
    };
    if (calibration.perspective) {
        painter.setPen(QPen(QColor(220, 0, 0), 1.5));
        for (const PerspectivePoint& p : calibration.perspectivePoints)
            if (p.set) cross(p.ref);
    } else {
        painter.setPen(QPen(QColor(220, 0, 0), 1.5));
        if (calibration.xMinSet && calibration.xMaxSet)
            painter.drawLine(at(calibration.xMinRef), at(calibration.xMaxRef));
        if (calibration.xMinSet) cross(calibration.xMinRef);
        if (calibration.xMaxSet) cross(calibration.xMaxRef);
        painter.setPen(QPen(QColor(0, 0, 220), 1.5));
        if (calibration.yMinSet && calibration.yMaxSet)
            painter.drawLine(at(calibration.yMinRef), at(calibration.yMaxRef));
        if (calibration.yMinSet) cross(calibration.yMinRef);
        if (calibration.yMaxSet) cross(calibration.yMaxRef);
    }
    painter.setPen(QPen(QColor(0, 170, 0), 2));
    for (const RelPoint& t : ticks) {
        const QPointF c = at(t);
        painter.drawLine(c - QPointF(3, 0), c + QPointF(3, 0));
        painter.drawLine(c - QPointF(0, 3), c + QPointF(0, 3));
    }
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    for (const auto& line : lines) {
        painter.setBrush(ColourOf(line->color));
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            painter.drawEllipse(at({p->relX, p->relY}), 2.5, 2.5);
        }
    }
    painter.end();
    return small;
}
