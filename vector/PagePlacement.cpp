#include "vector/PagePlacement.h"

#include <algorithm>

namespace pdfvector {

QPointF PageToPicture(const VectorPage& page, Point p, double dpi, QSize pixels) {
    const QRectF& box = page.cropBox;
    // Offsets in points from the box's corners.
    const double fromLeft = p.x - box.left(), fromRight = box.right() - p.x;
    const double fromBottom = p.y - box.top(), fromTop = box.bottom() - p.y;  // QRectF top() is the low y
    double u = fromLeft, v = fromTop;  // across and down the shown page, in points
    switch (page.rotate) {
        case 90:
            u = fromBottom, v = fromLeft;
            break;
        case 180:
            u = fromRight, v = fromBottom;
            break;
        case 270:
            u = fromTop, v = fromRight;
            break;
        default:
            break;
    }
    const double scale = dpi / 72.0;
    return {u * scale / std::max(1, pixels.width()), v * scale / std::max(1, pixels.height())};
}

std::optional<CalibrationProposal> ProposeReferences(const PageCalibration& c, const PageData& data) {
    if (!c.Found() || c.x.used.size() < 2 || c.y.used.size() < 2) return std::nullopt;
    const auto byPosition = [](const TickValue& a, const TickValue& b) { return a.position < b.position; };
    const auto [x0, x1] = std::minmax_element(c.x.used.begin(), c.x.used.end(), byPosition);
    const auto [y0, y1] = std::minmax_element(c.y.used.begin(), c.y.used.end(), byPosition);
    const double edgeY = data.plotBox.top(), edgeX = data.plotBox.left();  // the low y, the left x
    CalibrationProposal p;
    // The values as the labels write them.
    p.xMin = {{x0->position, edgeY}, x0->value};
    p.xMax = {{x1->position, edgeY}, x1->value};
    p.yMin = {{edgeX, y0->position}, y0->value};
    p.yMax = {{edgeX, y1->position}, y1->value};
    p.xLog = c.x.log;
    p.yLog = c.y.log;
    return p;
}

}  // namespace pdfvector
