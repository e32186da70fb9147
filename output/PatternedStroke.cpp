#include "output/PatternedStroke.h"

#include <QtGui/private/qpaintengineex_p.h>
#include <QtGui/private/qstroker_p.h>
#include <QtGui/private/qvectorpath_p.h>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kDashesABatch = 16;

// The outline of the dashes, as the paint engine collects it before filling.
struct Outline {
    std::vector<qreal> points;
    std::vector<QPainterPath::ElementType> types;
};

void AddMoveTo(qfixed x, qfixed y, void* data) {
    auto* o = static_cast<Outline*>(data);
    o->points.insert(o->points.end(), {qreal(x), qreal(y)});
    o->types.push_back(QPainterPath::MoveToElement);
}
void AddLineTo(qfixed x, qfixed y, void* data) {
    auto* o = static_cast<Outline*>(data);
    o->points.insert(o->points.end(), {qreal(x), qreal(y)});
    o->types.push_back(QPainterPath::LineToElement);
}
void AddCubicTo(qfixed c1x, qfixed c1y, qfixed c2x, qfixed c2y, qfixed ex, qfixed ey, void* data) {
    auto* o = static_cast<Outline*>(data);
    o->points.insert(o->points.end(), {qreal(c1x), qreal(c1y), qreal(c2x), qreal(c2y), qreal(ex), qreal(ey)});
    o->types.insert(o->types.end(), {QPainterPath::CurveToElement, QPainterPath::CurveToDataElement,
                                     QPainterPath::CurveToDataElement});
}

void Fill(QPaintEngineEx& engine, Outline& outline, uint flags, const QBrush& brush) {
    if (outline.types.empty()) return;
    const QVectorPath path(outline.points.data(), int(outline.types.size()), outline.types.data(), flags);
    engine.fill(path, brush);
    outline.points.clear();
    outline.types.clear();
}

// Qt's stroker, given the dashes one by one by the dasher, strokes only those that reach the area.
class AreaStroker : public QStroker {
public:
    QRectF reach;      // the area, grown by the farthest a dash's outline lies from the dash
    qreal margin = 0;  // that farthest
    FilledPixels* filled = nullptr;
    bool unsure = false;  // a dash met the area that Qt may stroke as a closed loop
    // When set, the outline is filled every `batch` dashes.
    QPaintEngineEx* engine = nullptr;
    Outline* outline = nullptr;
    uint flags = 0;
    QBrush brush;
    int batch = 0, inBatch = 0;
    std::size_t drawn = 0;  // dashes filled

protected:
    void processCurrentSubpath() override {
        const qsizetype n = m_elements.size();
        if (n < 2) return QStroker::processCurrentSubpath();
        qfixed x0 = m_elements.at(0).x, x1 = x0, y0 = m_elements.at(0).y, y1 = y0;
        for (qsizetype i = 1; i < n; ++i) {
            const Element& e = m_elements.at(i);
            x0 = std::min(x0, e.x), x1 = std::max(x1, e.x), y0 = std::min(y0, e.y), y1 = std::max(y1, e.y);
        }
        if (x1 < reach.left() || x0 > reach.right() || y1 < reach.top() || y0 > reach.bottom()) return;
        if (filled &&
            filled->Filled(std::llround(std::floor(x0 - margin)), std::llround(std::floor(y0 - margin)),
                           std::llround(std::ceil(x1 + margin)), std::llround(std::ceil(y1 + margin))))
            return;
        // A dash that ends where it starts is joined into a loop or capped depending on state the paint
        // engine keeps from earlier strokes.
        const Element& first = m_elements.at(0);
        const Element& last = m_elements.at(n - 1);
        if (first.x == last.x && first.y == last.y) {
            unsure = true;  // the polyline goes to QPainter whole
            return;
        }
        QStroker::processCurrentSubpath();
        if (batch > 0 && !unsure && ++inBatch >= batch) {
            Fill(*engine, *outline, flags, brush);
            inBatch = 0;
            drawn += std::size_t(batch);
            if (filled) filled->DashesDrawn(drawn);
        }
    }
};

}  // namespace

bool StrokePatternedPolylineIn(QPainter& painter, const QPoint* points, int count, const QRect& area,
                               FilledPixels* filled, bool inBatches) {
    if (count < 2) return false;
    QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = painter.device();
    if (!engine || !device || engine->type() != QPaintEngine::Raster || !engine->isExtended() ||
        device->devicePixelRatio() != 1 || !painter.deviceTransform().isIdentity() ||
        painter.testRenderHint(QPainter::Antialiasing))
        return false;
    const QPen& pen = painter.pen();
    // Qt strokes a pen of one pixel or less, and a cosmetic one, with a path of its own.
    if (pen.style() <= Qt::SolidLine || pen.style() == Qt::CustomDashLine || pen.isCosmetic() ||
        !(pen.widthF() > 1) || pen.brush().style() != Qt::SolidPattern)
        return false;

    // The paint engine dashes within the device's bounds; a pattern that would make more than 10,000
    // dashes across them is drawn otherwise.
    const QRectF deviceRect(0, 0, device->width(), device->height());
    int left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (int i = 1; i < count; ++i) {
        left = std::min(left, points[i].x()), right = std::max(right, points[i].x());
        top = std::min(top, points[i].y()), bottom = std::max(bottom, points[i].y());
    }
    const QRectF extentRect = QRectF(QPointF(left, top), QPointF(right, bottom)) & deviceRect;
    const qreal extent = std::max(extentRect.width(), extentRect.height());
    const QList<qreal> pattern = pen.dashPattern();
    qreal patternLength = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(pattern.size(), 32); ++i)
        patternLength += std::max(pattern.at(i), qreal(0));
    patternLength *= pen.widthF();
    if (qFuzzyIsNull(patternLength) || qFuzzyIsNull(extent) || extent / patternLength > 5000) return false;

    static thread_local AreaStroker stroker;
    static thread_local QDashStroker dasher(&stroker);
    static thread_local Outline outline;
    stroker.setMoveToHook(AddMoveTo);
    stroker.setLineToHook(AddLineTo);
    stroker.setCubicToHook(AddCubicTo);
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setCapStyle(pen.capStyle());
    stroker.setMiterLimit(pen.miterLimit());
    stroker.setStrokeWidth(pen.widthF());
    const qreal margin = pen.widthF() * std::max<qreal>(1, pen.miterLimit()) + 2;
    stroker.reach = QRectF(area).adjusted(-margin, -margin, margin, margin);
    stroker.margin = margin;
    stroker.filled = filled;
    stroker.unsure = false;
    uint flags = QVectorPath::WindingFill;
    if (count > 2) flags |= QVectorPath::NonConvexShapeMask;
    if (pen.capStyle() == Qt::RoundCap || pen.joinStyle() == Qt::RoundJoin)
        flags |= QVectorPath::CurvedShapeMask;
    auto* ex = static_cast<QPaintEngineEx*>(engine);
    stroker.engine = ex;
    stroker.outline = &outline;
    stroker.flags = flags;
    stroker.brush = pen.brush();
    stroker.batch = inBatches ? kDashesABatch : 0;
    stroker.inBatch = 0;
    stroker.drawn = 0;
    dasher.setDashPattern(pattern);
    dasher.setDashOffset(pen.dashOffset());
    dasher.setClipRect(deviceRect);
    dasher.setCurveThresholdFromTransform(QTransform());
    outline.points.clear();
    outline.types.clear();

    dasher.begin(&outline);
    dasher.moveTo(points[0].x(), points[0].y());
    for (int i = 1; i < count; ++i) dasher.lineTo(points[i].x(), points[i].y());
    dasher.end();
    if (stroker.unsure) return false;
    Fill(*ex, outline, flags, pen.brush());
    return true;
}
