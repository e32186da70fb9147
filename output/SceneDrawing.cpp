#include "output/SceneDrawing.h"

#include "output/CalibrationGrid.h"

#include "core/NumberText.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygon>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

inline QRgb ToRgb(TColor c) {
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace

void StretchDraw(QImage& canvas, const TRect& r, const QImage& picture) {
    const long long rw = static_cast<long long>(r.Right) - r.Left;
    const long long rh = static_cast<long long>(r.Bottom) - r.Top;
    const int W = picture.width(), H = picture.height();
    if (rw <= 0 || rh <= 0 || W <= 0 || H <= 0 || canvas.isNull()) return;
    const int x0 = static_cast<int>(std::max<long long>(r.Left, 0));
    const int x1 = static_cast<int>(std::min<long long>(r.Right, canvas.width()));
    const int y0 = static_cast<int>(std::max<long long>(r.Top, 0));
    const int y1 = static_cast<int>(std::min<long long>(r.Bottom, canvas.height()));
    if (x0 >= x1 || y0 >= y1) return;

    // Source column of each visible canvas column: the picture pixel the canvas pixel falls on.
    thread_local std::vector<int> columns;
    columns.resize(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x)
        columns[static_cast<std::size_t>(x - x0)] =
            static_cast<int>(((x - r.Left) * static_cast<long long>(W)) / rw);

    const bool rgb888 = picture.format() == QImage::Format_RGB888;
    const QImage* source = &picture;
    QImage converted;
    if (!rgb888 && picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32) {
        converted = picture.convertToFormat(QImage::Format_RGB32);
        source = &converted;
    }
    int previousRow = -1;
    QRgb* previousLine = nullptr;
    for (int y = y0; y < y1; ++y) {
        const int sy = static_cast<int>(((y - r.Top) * static_cast<long long>(H)) / rh);
        auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(y)) + x0;
        if (sy == previousRow) {  // a repeated picture row: copy the canvas row just made
            std::memcpy(out, previousLine, static_cast<std::size_t>(x1 - x0) * sizeof(QRgb));
            continue;
        }
        const uchar* in = source->constScanLine(sy);
        if (rgb888) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const uchar* p = in + 3 * static_cast<std::size_t>(columns[i]);
                out[i] = 0xFF000000u | (QRgb(p[0]) << 16) | (QRgb(p[1]) << 8) | p[2];
            }
        } else {
            const auto* in32 = reinterpret_cast<const QRgb*>(in);
            for (std::size_t i = 0; i < columns.size(); ++i) out[i] = in32[columns[i]] | 0xFF000000u;
        }
        previousRow = sy;
        previousLine = out;
    }
}

namespace {

// The pixels of `r` (within the canvas) in the colour.
// Rows top to bottom - 1, columns left to right - 1, of a 32-bit canvas's pixels set to v.
void FillRows(uchar* bits, qsizetype stride, long long left, long long right, long long top, long long bottom,
              QRgb v) {
    for (long long row = top; row < bottom; ++row) {
        QRgb* p = reinterpret_cast<QRgb*>(bits + row * stride);
        std::fill(p + left, p + right, v);
    }
}

void FillArea(QImage& canvas, const QRect& r, TColor color) {
    const int left = std::max(r.left(), 0), right = std::min(r.left() + r.width(), canvas.width());
    const int top = std::max(r.top(), 0), bottom = std::min(r.top() + r.height(), canvas.height());
    if (r.isEmpty() || left >= right || top >= bottom) return;
    if (canvas.format() == QImage::Format_RGB888) {
        const uchar rgb[3] = {uchar(color & 0xFF), uchar((color >> 8) & 0xFF), uchar((color >> 16) & 0xFF)};
        for (int row = top; row < bottom; ++row) {
            uchar* p = canvas.scanLine(row) + 3 * left;
            for (int col = left; col < right; ++col, p += 3) std::memcpy(p, rgb, 3);
        }
    } else if (canvas.depth() == 32) {
        FillRows(canvas.bits(), canvas.bytesPerLine(), left, right, top, bottom, ToRgb(color));
    } else {
        QPainter painter(&canvas);
        painter.fillRect(QRect(left, top, right - left, bottom - top), ToQColor(color));
    }
}

// Markers of one colour, `half` each way from their points, within an area of the canvas: as FillArea
// fills them, with what it works out for each kept for them all.
class MarkerFill {
public:
    MarkerFill(QImage& canvas, const QRect& area, TColor color, int half)
        : canvas_(canvas),
          area_(area & canvas.rect()),
          color_(color),
          half_(half),
          direct_(canvas.depth() == 32),
          bits_(direct_ ? canvas.bits() : nullptr),
          stride_(canvas.bytesPerLine()),
          value_(ToRgb(color)) {}
    void operator()(const QPoint& p) const {
        if (!direct_) {
            FillArea(canvas_, QRect(p.x() - half_, p.y() - half_, 2 * half_, 2 * half_) & area_, color_);
            return;
        }
        const long long left = std::max<long long>(static_cast<long long>(p.x()) - half_, area_.left());
        const long long right =
            std::min<long long>(static_cast<long long>(p.x()) + half_, area_.right() + 1LL);
        const long long top = std::max<long long>(static_cast<long long>(p.y()) - half_, area_.top());
        const long long bottom =
            std::min<long long>(static_cast<long long>(p.y()) + half_, area_.bottom() + 1LL);
        if (left < right) FillRows(bits_, stride_, left, right, top, bottom, value_);
    }

private:
    QImage& canvas_;
    const QRect area_;
    const TColor color_;
    const int half_;
    const bool direct_;
    uchar* const bits_;
    const qsizetype stride_;
    const QRgb value_;
};

}  // namespace

void FillMarker(QImage& canvas, int x, int y, TColor color, int half) {
    // Clipped to the canvas before it becomes a QRect: a far-off point's pixel lies at the ends of int.
    const long long cx = x, cy = y;
    const long long left = std::max(cx - half, 0LL), right = std::min<long long>(cx + half, canvas.width());
    const long long top = std::max(cy - half, 0LL), bottom = std::min<long long>(cy + half, canvas.height());
    if (left >= right || top >= bottom) return;
    FillArea(canvas, QRect(int(left), int(top), int(right - left), int(bottom - top)), color);
}

QFont LabelFont(double scale) {
    return DesignFont(QStringLiteral("Tahoma"), std::max(1, int(std::lround(11 * scale))));
}

int MarkerHalf(double scale) {
    return std::max(1, int(std::lround(4 * scale)));
}

QString ReferenceValueText(double value, QChar decimalSeparator) {
    if (!std::isfinite(value) || std::fabs(value) < 1e18)
        return FormatFloat(QStringLiteral("0.##########"), value, decimalSeparator);
    // From 1e18 on a double has no fraction: the digits that give the value back, then zeros up to the
    // decimal point, as "0.##########" shows every smaller value.
    const QString e = QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);  // d.ddde+XX
    const qsizetype at = e.indexOf(u'e');
    const int exponent = e.mid(at + 1).toInt();
    QString digits = e.left(1) + (at > 1 ? e.mid(2, at - 2) : QString());
    digits += QString(exponent + 1 - digits.size(), u'0');
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

// Clips the segment a-b to the rectangle [xmin, xmax] x [ymin, ymax] (Liang-Barsky); false when nothing
// of it is inside.
bool ClipSegment(QPointF& a, QPointF& b, double xmin, double ymin, double xmax, double ymax) {
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - xmin, xmax - a.x(), a.y() - ymin, ymax - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return false;
    const QPointF a0 = a;
    a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
    b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
    return true;
}

namespace {

// A pen that draws like MoveTo/LineTo: a segment leaves out its end pixel (Qt's flat cap), so a
// crosshair stroke from x - 13 to x + 13 covers 26 pixels.
QPen SegmentPen(const QColor& color, qreal width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(color, width, style);
    // Wide patterned pens keep their square-ended dashes and dots: their shape is the pattern's, and
    // their ends lie under the point markers.
    if (style == Qt::SolidLine || width <= 1) pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Draws the segment from a to b clipped to the canvas, so far-off end points never reach the rasteriser.
void DrawClippedLine(QPainter& painter, QPointF a, QPointF b, int W, int H) {
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return;
    if (!ClipSegment(a, b, -1, -1, W + 1, H + 1)) return;
    painter.drawLine(QPoint(TruncToInt(a.x()), TruncToInt(a.y())),
                     QPoint(TruncToInt(b.x()), TruncToInt(b.y())));
}

// How far beyond the bounds of a polyline's points its stroke paints, when each vertex of the stroke's
// outline lies within r of the polyline. The fill lies in the hull of those vertices, so a painted
// pixel's sample point lies within r (and a sixteenth, for the rasteriser's fixed point) of the bounds of
// the points; the sample lies within half a pixel of the pixel's centre x + 0.5, so x + 1 >= left - r and
// x <= right + r.
StrokeReach ReachWithin(double r) {
    const int whole = int(std::floor(r + 1.0 / 16));
    return {whole + 1, whole};
}

}  // namespace

QPen LinePen(const DataPointList& line, double scale) {
    return SegmentPen(ToQColor(line.color), std::max(line.width, 1) * scale, ToQtPenStyle(line.style));
}

// The outline lies within w / 2 of the polyline along a flat end or a bevel join (the pen's join, Qt's
// default), where the inner sides meet, or at the vertex itself, and w / 2 * sqrt(2) at the corners of a
// square end (a wide patterned pen's dashes and dots). A pen of one pixel or less is drawn pixel by pixel
// along each segment (Qt's cosmetic path), where a pixel's centre lies within a pixel of the segment.
StrokeReach LineStrokeReach(const DataPointList& line, double scale) {
    const double w = std::max(line.width, 1) * scale;
    return ReachWithin(w <= 1 ? 1 : line.style != psSolid ? w * std::sqrt(0.5) : w / 2);
}

namespace {

// Where a line's segments are clipped: the canvas plus the pen's reach.
struct ClipBox {
    double xmin, ymin, xmax, ymax;
    bool Inside(const QPoint& p) const {
        return p.x() >= xmin && p.x() <= xmax && p.y() >= ymin && p.y() <= ymax;
    }
};
ClipBox LineClipBox(const DataPointList& line, int W, int H, double scale) {
    const int margin = int(std::ceil(std::max(line.width, 1) * scale)) + 2;
    return {double(-margin), double(-margin), double(W + margin), double(H + margin)};
}

QPoint CanvasPosition(const TRect& R, const DataPoint& p) {
    int x = 0, y = 0;
    RelativeToCanvas(R, p.relX, p.relY, x, y);
    return QPoint(x, y);
}

// The canvas places of a line's points, with each run of consecutive points on one pixel kept once: such
// points add nothing to the drawing (their marker and any segment between them cover the same pixels).
void CanvasPositions(const DataPointList& line, const TRect& R, std::vector<QPoint>& positions) {
    const int count = line.PointCount();
    positions.clear();
    positions.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QPoint p = CanvasPosition(R, line.At(i));
        if (positions.empty() || positions.back() != p) positions.push_back(p);
    }
}

// The marker centred on (x, y), `half` each way, through the painter (whose clip holds it to an area).
// The rectangle is cut to the canvas first, so a far-off centre never overflows.
void FillMarker(QPainter& painter, QSize canvas, int x, int y, TColor color, int half) {
    const long long left = std::max<long long>(static_cast<long long>(x) - half, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + half, canvas.width());
    const long long top = std::max<long long>(static_cast<long long>(y) - half, 0);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + half, canvas.height());
    if (left >= right || top >= bottom) return;
    painter.fillRect(QRect(int(left), int(top), int(right - left), int(bottom - top)), ToQColor(color));
}

struct MarkerDef {
    bool set;
    RelPoint ref;
    TColor color;
    const char* prefix;
    double value;
    const AxisValueFormat& format;
};

void DrawReferenceMarker(QImage& canvas, QPainter& painter, const TRect& R, const MarkerDef& m, QChar sep,
                         double scale, int& x, int& y) {
    RelativeToCanvas(R, m.ref.relX, m.ref.relY, x, y);
    FillMarker(painter, canvas.size(), x, y, m.color, MarkerHalf(scale));
    // A label starts 5 pixels right of and below the marker's centre; one that starts beyond the
    // canvas, or too far left or above to reach it, cannot show.
    const int offset = int(std::lround(5 * scale));
    if (static_cast<long long>(x) + offset >= canvas.width() ||
        static_cast<long long>(y) + offset >= canvas.height() || x < -2000 * scale || y < -200 * scale)
        return;
    painter.setPen(ToQColor(m.color));
    // A date is shown as the scale dialog's box shows it: as typed, to the second at most.
    const QString label = QString::fromLatin1(m.prefix) +
                          (m.format.IsDate() ? AxisValueTypedText(m.value, m.format, QLocale::system(), sep)
                                             : ReferenceValueText(m.value, sep));
    const int ascent = painter.fontMetrics().ascent();
    painter.drawText(QPoint(x + offset, y + offset + ascent), label);
}

}  // namespace

void FillMarker(QPainter& painter, int x, int y, TColor color, int half) {
    const QPaintDevice* device = painter.device();
    FillMarker(painter, device ? QSize(device->width(), device->height()) : QSize(), x, y, color, half);
}

void DrawCalibration(QImage& canvas, const TRect& R, const Calibration& c, QChar sep, double scale) {
    QPainter painter(&canvas);
    painter.setFont(LabelFont(scale));
    const int W = canvas.width(), H = canvas.height();
    const MarkerDef markers[4] = {
        {c.xMinSet, c.xMinRef, clRed, "Xmin: ", c.xMinValue, c.xValues},
        {c.xMaxSet, c.xMaxRef, clRed, "Xmax: ", c.xMaxValue, c.xValues},
        {c.yMinSet, c.yMinRef, clBlue, "Ymin: ", c.yMinValue, c.yValues},
        {c.yMaxSet, c.yMaxRef, clBlue, "Ymax: ", c.yMaxValue, c.yValues},
    };
    int px[4] = {}, py[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (markers[i].set) DrawReferenceMarker(canvas, painter, R, markers[i], sep, scale, px[i], py[i]);
        if (i == 1 && c.xMinSet && c.xMaxSet) {
            // The X axis line through both X markers, across the whole canvas; vertical when they share a
            // column. Always one pixel wide.
            painter.setPen(SegmentPen(ToQColor(clRed), scale));
            const double x1 = px[0], y1 = py[0], x2 = px[1], y2 = py[1];
            if (x1 == x2)
                DrawClippedLine(painter, {x1, 0}, {x1, double(H)}, W, H);
            else
                DrawClippedLine(painter, {0, std::trunc(LineValueAt(x1, x2, y1, y2, 0))},
                                {double(W), std::trunc(LineValueAt(x1, x2, y1, y2, W))}, W, H);
        }
        if (i == 3 && c.yMinSet && c.yMaxSet) {
            painter.setPen(SegmentPen(ToQColor(clBlue), scale));
            const double x3 = px[2], y3 = py[2], x4 = px[3], y4 = py[3];
            if (y3 == y4)
                DrawClippedLine(painter, {0, y3}, {double(W), y3}, W, H);
            else
                DrawClippedLine(painter, {std::trunc(LineValueAt(y3, y4, x3, x4, 0)), 0},
                                {std::trunc(LineValueAt(y3, y4, x3, x4, H)), double(H)}, W, H);
        }
    }
    DrawPerspectivePoints(canvas, painter, R, c, sep, scale);  // output/CalibrationGrid.h
}

namespace {

// What drawing a line needs beyond the line, kept from one line to the next.
struct LineScratch {
    QPolygon run;
    std::vector<QPoint> positions;
    std::vector<bool> drawn;  // marker centres already filled, canvas plus a border of a marker's half
};

// The bounds of what a line's pieces cover on an unbounded canvas: markers and segments (with the pen's
// reach), as DrawLines draws them.
class Cover {
public:
    Cover(const DataPointList& line, double scale)
        : half_(MarkerHalf(scale)),
          reach_(static_cast<long long>(std::ceil(std::max(line.width, 1) * scale)) + 1) {}
    void Marker(const QPoint& q) { Add(q.x() - half_, q.y() - half_, q.x() + half_, q.y() + half_); }
    void Segment(const QPoint& a, const QPoint& b) {
        Add(std::min(a.x(), b.x()) - reach_, std::min(a.y(), b.y()) - reach_,
            std::max(a.x(), b.x()) + reach_ + 1, std::max(a.y(), b.y()) + reach_ + 1);
    }
    // Whether a segment's or a marker's cover meets the area.
    bool SegmentMeets(const QPoint& a, const QPoint& b, const QRect& area) const {
        return std::max<long long>(area.left(), std::min(a.x(), b.x()) - reach_) <
                   std::min<long long>(area.right() + 1LL, std::max(a.x(), b.x()) + reach_ + 1) &&
               std::max<long long>(area.top(), std::min(a.y(), b.y()) - reach_) <
                   std::min<long long>(area.bottom() + 1LL, std::max(a.y(), b.y()) + reach_ + 1);
    }
    // Whether anything of the points between (x0, y0) and (x1, y1), and of the segments between them,
    // can meet the area.
    bool BoxMeets(int x0, int y0, int x1, int y1, const QRect& area) const {
        const long long e = std::max(half_, reach_);
        return std::max<long long>(area.left(), x0 - e) <
                   std::min<long long>(area.right() + 1LL, x1 + e + 1) &&
               std::max<long long>(area.top(), y0 - e) < std::min<long long>(area.bottom() + 1LL, y1 + e + 1);
    }
    // How far beyond a segment's ends its cover reaches.
    int Reach() const { return int(reach_); }
    bool MarkerMeets(const QPoint& q, const QRect& area) const {
        return std::max<long long>(area.left(), q.x() - half_) <
                   std::min<long long>(area.right() + 1LL, q.x() + half_) &&
               std::max<long long>(area.top(), q.y() - half_) <
                   std::min<long long>(area.bottom() + 1LL, q.y() + half_);
    }
    // Clipped to the canvas; empty when nothing of it is there.
    QRect On(QSize canvas) const {
        const long long l = std::max(left_, 0LL), t = std::max(top_, 0LL);
        const long long r = std::min<long long>(right_, canvas.width()),
                        b = std::min<long long>(bottom_, canvas.height());
        if (l >= r || t >= b) return {};
        return QRect(int(l), int(t), int(r - l), int(b - t));
    }

private:
    void Add(long long l, long long t, long long r, long long b) {
        left_ = std::min(left_, l), top_ = std::min(top_, t), right_ = std::max(right_, r),
        bottom_ = std::max(bottom_, b);
    }
    long long half_, reach_;
    long long left_ = LLONG_MAX, top_ = LLONG_MAX, right_ = LLONG_MIN, bottom_ = LLONG_MIN;
};

// A segment whose every pixel lies under the markers of its ends, which are drawn too, changes nothing.
// A pixel (x, y) that the pen (width w, flat ends) paints meets the segment's outline, so a point of it
// lies within w / 2 of a point of the segment, which lies within L / 2 of one end p (L: the segment's
// length): p.x - L / 2 - w / 2 - 1 <= x <= p.x + L / 2 + w / 2, and likewise for y. The marker of p
// covers p.x - half <= x <= p.x + half - 1. Segments up to this length qualify (a twentieth of a pixel
// kept for the rasteriser's rounding): in a fitted view of a dense curve, every segment between
// neighbouring pixels.
double HiddenLength(double penWidth, int half) {
    return 2.0 * half - penWidth - 2 - 0.1;
}
bool UnderMarkers(const QPoint& a, const QPoint& b, double hidden) {
    if (hidden <= 0) return false;
    const double dx = double(b.x()) - a.x(), dy = double(b.y()) - a.y();
    return dx * dx + dy * dy <= hidden * hidden;
}

// From this many pixels across, a segment of a solid wide pen is stroked alone (SegmentsApart); shorter
// ones cost less in the polylines between them.
constexpr int kLongSegment = 16;

// Whether a line's long segments are stroked one by one instead of in polylines, with the same pixels once
// the markers are down: the rasteriser fills a polyline's whole outline at once, sorting every edge that
// crosses a row, and one segment at a time costs a fraction of that, the more so the longer and the
// more the segments (a zig-zag across a scatter). A wide pen's polyline covers what its segments cover
// apart (the same outline along each, with flat ends) and the joins between them: the outer corner at a
// point, within w / 2 of it, as the ends are. So the pixels that differ lie within the reach of a
// flat-ended pen of that width (LineStrokeReach) of the point, under its marker when that reach is no
// larger than the marker. A pen of one pixel is drawn pixel by pixel either way. Not for a patterned
// pen, whose pattern runs on along the polyline.
bool SegmentsApart(const DataPointList& line, double scale, int half) {
    const double w = std::max(line.width, 1) * scale;
    return line.style == psSolid && w > 1 && ReachWithin(w / 2).before <= half;  // and so after <= half - 1
}

// Whether what a wide pen draws where a polyline turns at a point lies under the point's marker: its
// outline lies within w / 2 of the point there, w / 2 * sqrt(2) at the corners of a square end.
bool TurnsUnderMarkers(const DataPointList& line, double scale, int half) {
    const double w = std::max(line.width, 1) * scale;
    return w > 1 && LineStrokeReach(line, scale).before <= half;
}

// Where a line's markers have given every pixel of a tile the line's colour, within all that its
// polylines can paint (the bounds of its places grown by the stroke's reach, on the canvas, within the
// area): a segment or dash whose pixels all lie on such tiles changes nothing, since the pieces of a line
// share its colour and cover what they cover in any order. Along a zig-zag across a scatter, its markers
// fill most of what its segments cross. Made from the canvas's pixels after the markers, before any
// painter is on it.
class FilledTiles {
public:
    FilledTiles(const QImage& canvas, const std::vector<QPoint>& positions, const QRect& area, TColor color,
                StrokeReach strokes)
        : canvas_(canvas), color_(ToRgb(color)) {
        const QImage::Format f = canvas.format();
        if (positions.size() < kFrom || (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
                                         f != QImage::Format_ARGB32_Premultiplied))
            return;
        long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
        for (const QPoint& p : positions) {
            x0 = std::min<long long>(x0, p.x()), y0 = std::min<long long>(y0, p.y());
            x1 = std::max<long long>(x1, p.x()), y1 = std::max<long long>(y1, p.y());
        }
        // Every end of a segment drawn lies within the bounds of the places (a clipped end too: it is
        // truncated towards zero between two whole numbers), so nothing the line's polylines paint lies
        // outside these bounds grown by the strokes' reach.
        const QRect on = area & canvas.rect();
        const long long l = std::max<long long>(x0 - strokes.before, on.left()),
                        t = std::max<long long>(y0 - strokes.before, on.top()),
                        r = std::min<long long>(x1 + strokes.after, on.right()),
                        b = std::min<long long>(y1 + strokes.after, on.bottom());
        if (on.isEmpty() || l > r || t > b) return;
        inner_ = QRect(QPoint(int(l), int(t)), QPoint(int(r), int(b)));
        columns_ = (inner_.width() + kTile - 1) / kTile;
        rows_ = (inner_.height() + kTile - 1) / kTile;
        // open_ counts the tiles not filled above and left of each corner of the grid.
        const std::size_t stride = std::size_t(columns_) + 1;
        open_.assign(stride * (std::size_t(rows_) + 1), 0);
        for (int ty = 0; ty < rows_; ++ty) {
            int openInRow = 0;
            for (int tx = 0; tx < columns_; ++tx) {
                openInRow += TileFilled(tx, ty) ? 0 : 1;
                open_[(std::size_t(ty) + 1) * stride + std::size_t(tx) + 1] =
                    open_[std::size_t(ty) * stride + std::size_t(tx) + 1] + openInRow;
            }
        }
        any_ = open_.back() < columns_ * rows_;
    }

    // Whether any tile is filled: otherwise asking is no use.
    bool Any() const { return any_; }

    // Whether the pixels from (l, t) to (r, b) that the line can paint all lie on filled tiles.
    bool Covers(long long l, long long t, long long r, long long b) const {
        l = std::max<long long>(l, inner_.left()), t = std::max<long long>(t, inner_.top());
        r = std::min<long long>(r, inner_.right()), b = std::min<long long>(b, inner_.bottom());
        if (l > r || t > b) return true;  // nothing of the line is drawn there
        const std::size_t tx0 = std::size_t(l - inner_.left()) / kTile,
                          tx1 = std::size_t(r - inner_.left()) / kTile + 1;
        const std::size_t ty0 = std::size_t(t - inner_.top()) / kTile,
                          ty1 = std::size_t(b - inner_.top()) / kTile + 1;
        const std::size_t stride = std::size_t(columns_) + 1;
        return open_[ty1 * stride + tx1] - open_[ty0 * stride + tx1] - open_[ty1 * stride + tx0] +
                   open_[ty0 * stride + tx0] ==
               0;
    }

    // Whether every pixel that the pen (reaching `reach` pixels from the segment) can paint along the
    // segment from a to b lies on filled tiles: first the tiles of its bounds, then squares every few
    // pixels along it, each pixel of the segment lying within half a step of one looked at.
    bool CoversSegment(const QPoint& a, const QPoint& b, int reach) const {
        const int r = reach + kStep / 2 + 1;
        const long long ax = a.x(), ay = a.y(), dx = b.x() - ax, dy = b.y() - ay;
        if (Covers(std::min(ax, ax + dx) - r, std::min(ay, ay + dy) - r, std::max(ax, ax + dx) + r,
                   std::max(ay, ay + dy) + r))
            return true;
        // Only the part near the tiles is looked at: what the segment paints farther off lies beyond
        // them, where the line changes nothing.
        QPointF p(a), q(b);
        if (!ClipSegment(p, q, double(inner_.left()) - r, double(inner_.top()) - r,
                         double(inner_.right()) + r, double(inner_.bottom()) + r))
            return true;
        const double ex = q.x() - p.x(), ey = q.y() - p.y();
        const auto steps = static_cast<long long>(std::max(std::abs(ex), std::abs(ey)) / kStep) + 1;
        for (long long k = 0; k <= steps; ++k) {
            const double x = p.x() + ex * double(k) / double(steps),
                         y = p.y() + ey * double(k) / double(steps);
            if (!Covers(static_cast<long long>(std::floor(x)) - r, static_cast<long long>(std::floor(y)) - r,
                        static_cast<long long>(std::ceil(x)) + r, static_cast<long long>(std::ceil(y)) + r))
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kFrom = 512;  // places; fewer are drawn at once
    static constexpr int kTile = 16;
    static constexpr int kStep = 4;

    bool TileFilled(int tx, int ty) const {
        const int left = inner_.left() + tx * kTile, top = inner_.top() + ty * kTile;
        const int right = std::min(left + kTile, inner_.right() + 1),
                  bottom = std::min(top + kTile, inner_.bottom() + 1);
        for (int row = top; row < bottom; ++row) {
            const QRgb* p = reinterpret_cast<const QRgb*>(canvas_.constScanLine(row));
            for (int x = left; x < right; ++x)
                if (p[x] != color_) return false;
        }
        return true;
    }

    const QImage& canvas_;
    const QRgb color_;
    QRect inner_;
    int columns_ = 0, rows_ = 0;
    std::vector<int> open_;  // (columns_ + 1) x (rows_ + 1) counts
    bool any_ = false;
};

// A patterned wide pen's polyline, its dashes filled a few at a time. QPainter fills the outline of
// every dash of a polyline at once, and the rasteriser sorts every edge that crosses a row: thousands of
// dashes along a zig-zag cost half a second. Qt's own stroker gives the same dashes (the same outline,
// dash by dash), and filling them a batch at a time sets the same pixels but where one dash's outline
// turns back over another's at a turn of the polyline, within the stroke's reach of its point: for a
// caller whose markers cover that (TurnsUnderMarkers).
void StrokeDashesInBatches(QPainter& painter, const QPoint* points, int count, const FilledTiles* tiles,
                           int reach) {
    constexpr int kDashesABatch = 32;
    // Segments a piece of the polyline holds at most: the outline of every dash of a long zig-zag at once
    // would be tens of megabytes, fresh memory on every redraw.
    constexpr int kSegmentsAPiece = 64;
    const QPen pen = painter.pen();
    const QBrush brush = pen.brush();
    QPainterPath batch;
    batch.setFillRule(Qt::WindingFill);
    int dashes = 0;
    // One dash's outline at a time: left out when every pixel it can set has the colour already.
    const auto fillDashes = [&](const QPainterPath& outline) {
        const int n = outline.elementCount();
        for (int start = 0; start < n;) {
            int end = start + 1;
            double x0 = outline.elementAt(start).x, x1 = x0, y0 = outline.elementAt(start).y, y1 = y0;
            for (; end < n && outline.elementAt(end).type != QPainterPath::MoveToElement; ++end) {
                const QPainterPath::Element& e = outline.elementAt(end);
                x0 = std::min(x0, e.x), x1 = std::max(x1, e.x), y0 = std::min(y0, e.y),
                y1 = std::max(y1, e.y);
            }
            // A pixel is set where its centre lies inside the outline, which lies within the hull of its
            // points (a cubic's control points included).
            if (tiles && std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1) &&
                tiles->Covers(
                    static_cast<long long>(std::floor(x0)) - 1, static_cast<long long>(std::floor(y0)) - 1,
                    static_cast<long long>(std::ceil(x1)) + 1, static_cast<long long>(std::ceil(y1)) + 1)) {
                start = end;
                continue;
            }
            if (dashes == kDashesABatch) {
                painter.fillPath(batch, brush);
                batch.clear();
                batch.setFillRule(Qt::WindingFill);
                dashes = 0;
            }
            ++dashes;
            for (int i = start; i < end; ++i) {
                const QPainterPath::Element& e = outline.elementAt(i);
                switch (e.type) {
                    case QPainterPath::MoveToElement:
                        batch.moveTo(e.x, e.y);
                        break;
                    case QPainterPath::LineToElement:
                        batch.lineTo(e.x, e.y);
                        break;
                    case QPainterPath::CurveToElement: {
                        const QPainterPath::Element& c2 = outline.elementAt(i + 1);
                        const QPainterPath::Element& to = outline.elementAt(i + 2);
                        batch.cubicTo(e.x, e.y, c2.x, c2.y, to.x, to.y);
                        i += 2;
                        break;
                    }
                    case QPainterPath::CurveToDataElement:
                        break;
                }
            }
            start = end;
        }
    };
    // The polyline in pieces from point to point, each stroked with the pattern's phase where the
    // polyline reaches its first point (the length before it, in pen widths): a piece's dashes are the
    // polyline's dashes there. Segments whose pixels all lie on filled tiles are left out, and their
    // dashes never made: under a dense scatter's markers, nearly all of them.
    QPainterPathStroker stroker(pen);
    const double width = pen.widthF();
    double length = 0;  // pixels along the polyline up to point i - 1
    double before = 0;  // pixels along the polyline before point `from`
    int from = 0;
    const auto piece = [&](int to) {  // the segments from point `from` to point `to`
        if (to <= from) return;
        QPainterPath path;
        path.moveTo(points[from]);
        for (int i = from + 1; i <= to; ++i) path.lineTo(points[i]);
        stroker.setDashOffset(before / width);
        fillDashes(stroker.createStroke(path));
    };
    for (int i = 1; i < count; ++i) {
        const double step = QLineF(points[i - 1], points[i]).length();
        if (tiles && tiles->CoversSegment(points[i - 1], points[i], reach)) {
            piece(i - 1);
            from = i;
            before = length + step;
        } else if (i - from > kSegmentsAPiece) {
            piece(i - 1);
            from = i - 1;
            before = length;
        }
        length += step;
    }
    piece(count - 1);
    if (dashes > 0) painter.fillPath(batch, brush);
}

// Whether a polyline runs across the canvas many times over (in width and height together): there its
// dashes are many, and filling them in batches pays; a curve across the view costs less filled whole.
bool RunsAcross(const QPolygon& run, int W, int H) {
    constexpr long long kTimesAcross = 8;
    const long long limit = kTimesAcross * (static_cast<long long>(W) + H);
    long long length = 0;
    for (qsizetype k = 1; k < run.size() && length <= limit; ++k)
        length += std::abs(static_cast<long long>(run[k].x()) - run[k - 1].x()) +
                  std::abs(static_cast<long long>(run[k].y()) - run[k - 1].y());
    return length > limit;
}

bool MarkerOnCanvas(const QPoint& b, int W, int H, int half) {
    return b.x() >= -half && b.x() < W + half && b.y() >= -half && b.y() < H + half;
}

// The markers of a line's places that reach `area`, straight into the canvas's pixels: no painter may be
// active on the canvas. A marker on a spot already filled is filled once.
void FillMarkers(QImage& canvas, const std::vector<QPoint>& positions, const QRect& area, TColor color,
                 int half, std::vector<bool>& drawn) {
    const int W = canvas.width(), H = canvas.height();
    const QRect on = area & canvas.rect();
    if (on.isEmpty()) return;
    const int l = on.left() - half, t = on.top() - half, r = on.right() + half, b = on.bottom() + half;
    drawn.assign(static_cast<std::size_t>(W + 2 * half) * static_cast<std::size_t>(H + 2 * half), false);
    for (const QPoint& p : positions) {
        if (p.x() < l || p.x() > r || p.y() < t || p.y() > b || !MarkerOnCanvas(p, W, H, half)) continue;
        const std::size_t at =
            static_cast<std::size_t>(p.y() + half) * static_cast<std::size_t>(W + 2 * half) +
            static_cast<std::size_t>(p.x() + half);
        if (drawn[at]) continue;
        drawn[at] = true;
        FillArea(canvas, QRect(p.x() - half, p.y() - half, 2 * half, 2 * half) & on, color);
    }
}

// A line's polylines through its canvas places, in its pen, each segment clipped to the canvas (plus the
// pen's reach) before it reaches the painter: parts outside the view cost next to nothing, and far-off
// coordinates never reach the rasteriser. With `area` (the painter clipped to it), a solid line's
// segments that cannot reach it are left out; a patterned line is drawn whole, since its pattern runs on
// along each polyline from its start. `tiles`, when given: where the line's markers filled everything,
// a solid line's segments and a patterned line's dashes there are left out.
void StrokeLine(QPainter& painter, const DataPointList& line, double scale,
                const std::vector<QPoint>& positions, int W, int H, const QRect* area,
                const FilledTiles* tiles, QPolygon& run) {
    const int half = MarkerHalf(scale);
    painter.setPen(LinePen(line, scale));
    const ClipBox box = LineClipBox(line, W, H, scale);
    const bool solid = line.style == psSolid;
    const bool leaveOut = area && solid;
    const Cover cover(line, scale);
    const bool apart = SegmentsApart(line, scale, half);
    const bool inBatches = !solid && TurnsUnderMarkers(line, scale, half);
    // The longest segment of a solid line that lies under the markers of its ends.
    const double hidden = solid ? HiddenLength(std::max(line.width, 1) * scale, half) : 0;
    run.clear();
    const auto flush = [&] {
        if (apart) {
            // Long segments alone; the short ones between them as polylines.
            qsizetype from = 0;
            for (qsizetype k = 1; k < run.size(); ++k) {
                const QPoint d = run[k] - run[k - 1];
                if (std::max(std::abs(d.x()), std::abs(d.y())) < kLongSegment) continue;
                if (k - 1 > from) painter.drawPolyline(run.constData() + from, int(k - from));
                painter.drawPolyline(run.constData() + k - 1, 2);
                from = k;
            }
            if (run.size() - from >= 2) painter.drawPolyline(run.constData() + from, int(run.size() - from));
        } else if (run.size() >= 2) {
            if (inBatches && RunsAcross(run, W, H))
                StrokeDashesInBatches(painter, run.constData(), int(run.size()), tiles, cover.Reach() + 1);
            else
                painter.drawPolyline(run);
        }
        run.clear();
    };
    const auto append = [&](const QPoint& p) {
        if (run.isEmpty() || run.last() != p) run << p;
    };
    for (std::size_t i = 1; i < positions.size(); ++i) {
        const QPoint& a = positions[i - 1];
        const QPoint& b = positions[i];
        // + 1: a clipped end's truncation.
        if ((leaveOut && !cover.SegmentMeets(a, b, *area)) || UnderMarkers(a, b, hidden) ||
            (solid && tiles && tiles->CoversSegment(a, b, cover.Reach() + 1))) {
            flush();
            continue;
        }
        const bool aIn = box.Inside(a), bIn = box.Inside(b);
        if (aIn && bIn) {
            if (run.isEmpty()) run << a;
            append(b);
            continue;
        }
        QPointF ca(a), cb(b);
        if (!ClipSegment(ca, cb, box.xmin, box.ymin, box.xmax, box.ymax)) {
            flush();
            continue;
        }
        const QPoint pa(TruncToInt(ca.x()), TruncToInt(ca.y())), pb(TruncToInt(cb.x()), TruncToInt(cb.y()));
        if (!aIn) {
            flush();
            run << pa;
        } else if (run.isEmpty()) {
            run << a;
        }
        append(pb);
        if (!bIn) flush();
    }
    flush();
}

// One line within `area` of the canvas (the whole canvas: a full composition): its markers, then its
// polylines.
void DrawLine(QImage& canvas, const TRect& R, const DataPointList& line, double scale, const QRect* area,
              LineScratch& scratch) {
    CanvasPositions(line, R, scratch.positions);
    FillMarkers(canvas, scratch.positions, area ? *area : canvas.rect(), line.color, MarkerHalf(scale),
                scratch.drawn);
    if (scratch.positions.size() < 2) return;
    const FilledTiles tiles(canvas, scratch.positions, area ? *area : canvas.rect(), line.color,
                            LineStrokeReach(line, scale));
    QPainter painter(&canvas);
    if (area) painter.setClipRect(*area);
    StrokeLine(painter, line, scale, scratch.positions, canvas.width(), canvas.height(), area,
               tiles.Any() ? &tiles : nullptr, scratch.run);
}

// Whether a segment or marker of the line, from its canvas places, reaches into the area.
bool LineReaches(const std::vector<QPoint>& positions, const Cover& cover, const QRect& area) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (cover.MarkerMeets(positions[i], area)) return true;
        if (i + 1 < positions.size() && cover.SegmentMeets(positions[i], positions[i + 1], area)) return true;
    }
    return false;
}

// One segment of a line as DrawLines clips and draws it: ends outside the box are moved onto it.
void DrawSegment(QPainter& painter, const ClipBox& box, const QPoint& a, const QPoint& b) {
    if (a == b) return;
    const bool aIn = box.Inside(a), bIn = box.Inside(b);
    QPointF ca(a), cb(b);
    if (!(aIn && bIn) && !ClipSegment(ca, cb, box.xmin, box.ymin, box.xmax, box.ymax)) return;
    const QPoint from = aIn ? a : QPoint(TruncToInt(ca.x()), TruncToInt(ca.y()));
    const QPoint to = bIn ? b : QPoint(TruncToInt(cb.x()), TruncToInt(cb.y()));
    if (from == to) return;
    const QPoint segment[2] = {from, to};
    painter.drawPolyline(segment, 2);
}

}  // namespace

void DrawLines(QImage& canvas, const TRect& R, const LineList& lines, double scale) {
    if (canvas.isNull()) return;
    LineScratch scratch;
    for (const auto& line : lines)
        if (line->PointCount() > 0) DrawLine(canvas, R, *line, scale, nullptr, scratch);
}

QRect TailBounds(QSize canvas, const TRect& R, const DataPointList& line, int first, double scale) {
    const int count = line.PointCount();
    if (first < 0 || first >= count) return {};
    Cover cover(line, scale);
    QPoint previous = CanvasPosition(R, line.At(std::max(first - 1, 0)));
    for (int i = first; i < count; ++i) {
        const QPoint q = CanvasPosition(R, line.At(i));
        cover.Marker(q);
        if (i > 0) cover.Segment(previous, q);
        previous = q;
    }
    return cover.On(canvas);
}

void DrawLineTail(QImage& canvas, const TRect& R, const DataPointList& line, int first, double scale) {
    const int count = line.PointCount();
    if (first < 0 || first >= count) return;
    const int W = canvas.width(), H = canvas.height();
    const int half = MarkerHalf(scale);
    const ClipBox box = LineClipBox(line, W, H, scale);
    QPainter painter(&canvas);
    painter.setPen(LinePen(line, scale));
    bool havePrevious = first > 0;
    QPoint a = havePrevious ? CanvasPosition(R, line.At(first - 1)) : QPoint();
    for (int i = first; i < count; ++i) {
        const QPoint b = CanvasPosition(R, line.At(i));
        if (havePrevious) DrawSegment(painter, box, a, b);
        FillMarker(painter, canvas.size(), b.x(), b.y(), line.color, half);
        a = b;
        havePrevious = true;
    }
}

QRect PointsBounds(QSize canvas, const TRect& R, const DataPointList& line, const std::vector<int>& indices,
                   double scale) {
    const int count = line.PointCount();
    Cover cover(line, scale);
    for (const int i : indices) {
        if (i < 0 || i >= count) continue;
        const QPoint q = CanvasPosition(R, line.At(i));
        cover.Marker(q);
        if (i > 0) cover.Segment(CanvasPosition(R, line.At(i - 1)), q);
        if (i + 1 < count) cover.Segment(q, CanvasPosition(R, line.At(i + 1)));
    }
    return cover.On(canvas);
}

void DrawLinesIn(QImage& canvas, const TRect& R, const LineList& lines, double scale, const QRect& area) {
    if (canvas.isNull()) return;
    LineScratch scratch;
    for (const auto& line : lines) {
        if (line->PointCount() <= 0) continue;
        if (line->style != psSolid) {
            // Drawn whole, as a full composition draws it, held to the area, when anything of it reaches
            // there. (On an image of the area alone Qt would step its pattern over the others with other
            // arithmetic, and dots would land a pixel away from where the whole canvas has them.)
            CanvasPositions(*line, R, scratch.positions);
            if (!LineReaches(scratch.positions, Cover(*line, scale), area)) continue;
        }
        DrawLine(canvas, R, *line, scale, &area, scratch);
    }
}

void ComposeScene(QImage& canvas, const QImage* picture, const TRect& imageRect,
                  const Calibration& calibration, const LineList& lines, QChar decimalSeparator) {
    canvas.fill(ToRgb(clGray));
    if (!picture) return;
    StretchDraw(canvas, imageRect, *picture);
    DrawCalibration(canvas, imageRect, calibration, decimalSeparator);
    DrawLines(canvas, imageRect, lines);
}

CursorLook CursorLookFor(PickMode mode, const DataPointList* currentLine) {
    switch (mode) {
        case pmXmin:
            return {clRed, "Xmin"};
        case pmXmax:
            return {clRed, "Xmax"};
        case pmYmin:
            return {clBlue, "Ymin"};
        case pmYmax:
            return {clBlue, "Ymax"};
        case pmCapture:
            return {currentLine ? currentLine->color : clBlack, nullptr};
        case pmNone:
            break;
        default:
            return PerspectiveCursorLook(mode);  // output/CalibrationGrid.h
    }
    return {clBlack, nullptr};
}

namespace {
QFont CursorFont() {
    return DesignFont(QStringLiteral("Tahoma"), 13);
}  // 10 points
}  // namespace

void DrawCursor(QPainter& painter, PickMode mode, bool pictureLoaded, int mouseX, int mouseY,
                const DataPointList* currentLine) {
    if (mode == pmNone || !pictureLoaded) return;
    const CursorLook look = CursorLookFor(mode, currentLine);
    painter.setPen(SegmentPen(ToQColor(look.color), 1));
    painter.drawLine(mouseX - 13, mouseY, mouseX + 13, mouseY);
    painter.drawLine(mouseX, mouseY - 13, mouseX, mouseY + 13);
    if (look.label) {
        painter.setFont(CursorFont());
        painter.drawText(QPoint(mouseX + 12, mouseY + 12 + painter.fontMetrics().ascent()),
                         QString::fromLatin1(look.label));
    }
}

QRect CursorBounds(int mouseX, int mouseY) {
    static const QSize label = [] {
        const QFontMetrics fm(CursorFont());
        return QSize(fm.horizontalAdvance(QStringLiteral("Xmax")) + 4, fm.height() + 2);
    }();
    return QRect(mouseX - 14, mouseY - 14, 14 + 12 + label.width() + 2, 14 + 12 + label.height() + 2);
}
