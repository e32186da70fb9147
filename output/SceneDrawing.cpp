#include "output/SceneDrawing.h"

#include "output/CalibrationGrid.h"
#include "output/DrawingWorkers.h"
#include "output/PatternedStroke.h"

#include "core/LineIndex.h"
#include "core/NumberText.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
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

// Whether the rectangle maps relative coordinates onto the canvas in their own order.
bool Monotone(const TRect& R) {
    return static_cast<long long>(R.Right) >= R.Left && static_cast<long long>(R.Bottom) >= R.Top;
}

// The canvas pixels of a box's corners; false when a bound is not a finite number (such a box reaches
// everywhere, and its points are looked at one by one).
bool BoxOnCanvas(const LineIndex::Box& b, const TRect& R, int& x0, int& y0, int& x1, int& y1) {
    if (!(std::isfinite(b.minX) && std::isfinite(b.maxX) && std::isfinite(b.minY) && std::isfinite(b.maxY)))
        return false;
    RelativeToCanvas(R, b.minX, b.minY, x0, y0);
    RelativeToCanvas(R, b.maxX, b.maxY, x1, y1);
    return true;
}

// The canvas pixel of point i through the index's block of places.
QPoint IndexPlace(const LineIndex& index, const TRect& R, int i) {
    int x = 0, y = 0;
    RelativeToCanvas(R, index.PlaceX(i), index.PlaceY(i), x, y);
    return QPoint(x, y);
}

// What the walk of a line's index below made of its boxes, by the boxes' generations and the view:
// drawing an area again and again (captures into a dashed line, say) walks only the boxes that changed.
// Kept for one thread's drawings; emptied when it grows large.
class BoxPlaces {
public:
    struct View {
        int left, top, right, bottom;  // the picture's rectangle
        double l, t, r, b;             // where a line's pieces can show
        bool operator==(const View&) const = default;
    };
    // The places of a box, made by `make` into the list given when not kept for this view.
    template <class Make>
    const std::vector<QPoint>& Of(const View& view, std::uint64_t generation, Make&& make) {
        const auto found = kept_.find(generation);
        if (found != kept_.end() && found->second.view == view) return found->second.places;
        if (held_ > kMaxPlaces) {
            kept_.clear();
            held_ = 0;
        }
        Entry& entry = kept_[generation];
        entry.view = view;
        entry.places.clear();
        make(entry.places);
        held_ += entry.places.size() + 8;
        return entry.places;
    }

private:
    static constexpr std::size_t kMaxPlaces = std::size_t(1) << 20;  // 8 MB
    struct Entry {
        View view;
        std::vector<QPoint> places;
    };
    std::unordered_map<std::uint64_t, Entry> kept_;
    std::size_t held_ = 0;
};

// How far across (in x and y together) a box of the kept level may reach on the canvas for an area's
// drawing to go through its kept places.
constexpr long long kKeptSpan = 128;

BoxPlaces& KeptBoxPlaces() {
    static thread_local BoxPlaces kept;
    return kept;
}

// The canvas places of a line's points through its index, with each run of consecutive points on one
// pixel kept once: such points add nothing to the drawing (their marker and any segment between them
// cover the same pixels). A run of points that all fall on one pixel, that go one way over two
// neighbouring pixels, or that all lie beyond one edge of where anything of the line can show (so none
// of its segments and markers is drawn), is taken as a whole: the places come out as they do point by
// point, less points that draw nothing.
class PlacesWalk {
public:
    PlacesWalk(const DataPointList& line, const TRect& R, const ClipBox& box, int W, int H, int half)
        : index_(line.Index()),
          R_(R),
          count_(line.PointCount()),
          // Beyond these, a point's marker does not reach the canvas and a segment between two such
          // points on one side is not drawn.
          view_{R.Left,
                R.Top,
                R.Right,
                R.Bottom,
                std::min(box.xmin, double(-half)),
                std::min(box.ymin, double(-half)),
                std::max(box.xmax, double(W + half - 1)),
                std::max(box.ymax, double(H + half - 1))},
          // Boxes of this level are kept: about 16 x 16 of them below the top box.
          keptLevel_(std::max(0, index_.Levels() - 3)),
          width_(static_cast<double>(static_cast<long long>(R.Right) - R.Left)),
          height_(static_cast<double>(static_cast<long long>(R.Bottom) - R.Top)) {}

    const LineIndex& Index() const { return index_; }
    int KeptLevel() const { return keptLevel_; }

    // Every place, into `out` (emptied first); through the boxes kept when `kept` is given.
    void All(std::vector<QPoint>& out, BoxPlaces* kept) {
        out.clear();
        const int top = index_.Levels() - 1;
        for (std::size_t at = 0; at < index_.Level(top).size(); ++at) Visit(top, at, out, kept);
    }

    // The places of a box of the kept level.
    const std::vector<QPoint>& KeptBox(std::size_t at, BoxPlaces& kept) {
        return kept.Of(view_, index_.BoxGeneration(keptLevel_, at),
                       [&](std::vector<QPoint>& list) { Visit(keptLevel_, at, list, nullptr); });
    }

    // The canvas pixel of point i.
    QPoint Place(int i) const { return IndexPlace(index_, R_, i); }

private:
    static void Add(std::vector<QPoint>& out, const QPoint& p) {
        if (out.empty() || out.back() != p) out.push_back(p);
    }

    void Visit(int level, std::size_t at, std::vector<QPoint>& out, BoxPlaces* kept) {
        if (kept && level == keptLevel_) {
            // A box's places are the same whatever came before, but for the first, which is left out
            // when it repeats the last place before the box.
            const std::vector<QPoint>& places = KeptBox(at, *kept);
            auto from = places.begin();
            if (from != places.end() && !out.empty() && out.back() == *from) ++from;
            out.insert(out.end(), from, places.end());
            return;
        }
        const LineIndex::Box& b = index_.Level(level)[at];
        const auto first = static_cast<int>(LineIndex::FirstPoint(level, static_cast<long long>(at)));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (BoxOnCanvas(b, R_, x0, y0, x1, y1)) {
            if (x0 == x1 && y0 == y1) {
                Add(out, QPoint(x0, y0));
                return;
            }
            if (x1 < view_.l || x0 > view_.r || y1 < view_.t || y0 > view_.b) {
                Add(out, Place(first));  // the segment that comes into the run
                return;
            }
            // Points over two neighbouring pixels that go one way between them: the first lie on one,
            // the last on the other.
            const unsigned char order = index_.BoxOrder(level, at);
            const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
            const bool alongX = dy == 0 && dx == 1 && (order & (LineIndex::kXRising | LineIndex::kXFalling));
            const bool alongY = dx == 0 && dy == 1 && (order & (LineIndex::kYRising | LineIndex::kYFalling));
            if (alongX || alongY) {
                const bool rising = (order & (alongX ? LineIndex::kXRising : LineIndex::kYRising)) != 0;
                const QPoint low(x0, y0), high(x1, y1);
                Add(out, rising ? low : high);
                Add(out, rising ? high : low);
                return;
            }
            if (Staircase(level, at, first, x0, y0, x1, y1, order, out)) return;
        }
        if (level == 0) {
            const int end = std::min(first + LineIndex::kRun, count_);
            for (int i = first; i < end; ++i) Add(out, Place(i));
            return;
        }
        const std::size_t end = std::min((at + 1) * LineIndex::kRun, index_.Level(level - 1).size());
        for (std::size_t c = at * LineIndex::kRun; c < end; ++c) Visit(level - 1, c, out, kept);
    }

    // Points that go one way along both coordinates, in steps of at most half a pixel along the one that
    // spans more than two pixels, over one or two columns (or rows): each step moves the pixel by one at
    // most, so the points pass every pixel between their ends on a column, in order. Where they move on
    // to the second column is looked up by halving. (The box's last place may be the next box's first
    // point's, which that box gives first again.)
    bool Staircase(int level, std::size_t at, int first, int x0, int y0, int x1, int y1, unsigned char order,
                   std::vector<QPoint>& out) {
        const bool monotone = (order & (LineIndex::kXRising | LineIndex::kXFalling)) &&
                              (order & (LineIndex::kYRising | LineIndex::kYFalling));
        if (!monotone) return false;
        const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
        const LineIndex::Step step = index_.BoxStep(level, at);
        bool acrossX;  // the points change column at most once and go along y
        if (dx <= 1 && step.y * height_ <= 0.5)
            acrossX = true;
        else if (dy <= 1 && step.x * width_ <= 0.5)
            acrossX = false;
        else
            return false;
        // The first and last points' pixels are the box's bounds: the first point of points that go one
        // way has the low bound when they rise.
        const bool xRising = (order & LineIndex::kXRising) != 0, yRising = (order & LineIndex::kYRising) != 0;
        const QPoint firstPlace(xRising ? x0 : x1, yRising ? y0 : y1),
            lastPlace(xRising ? x1 : x0, yRising ? y1 : y0);
        const auto side = [&](const QPoint& p) { return acrossX ? p.x() : p.y(); };
        const auto along = [&](const QPoint& p) { return acrossX ? p.y() : p.x(); };
        const auto run = [&](const QPoint& a, const QPoint& b) {
            const int s = side(a), from = along(a), to = along(b), d = to >= from ? 1 : -1;
            for (int v = from;; v += d) {
                Add(out, acrossX ? QPoint(s, v) : QPoint(v, s));
                if (v == to) break;
            }
        };
        const int s0 = side(firstPlace);
        if (side(lastPlace) == s0) {
            run(firstPlace, lastPlace);
            return true;
        }
        // Where the points move on to the second column: down the boxes below, each of which also goes
        // one way. The first whose last point has moved holds the move; its first point, the last of the
        // box before it, has not. Then by halving.
        const auto lastSide = [&](int k, std::size_t c) {
            int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
            BoxOnCanvas(index_.Level(k)[c], R_, cx0, cy0, cx1, cy1);
            return side(QPoint(xRising ? cx1 : cx0, yRising ? cy1 : cy0));  // as lastPlace
        };
        int lo = first;
        for (; level > 0; --level) {
            std::size_t c0 = at * LineIndex::kRun;
            std::size_t c1 = std::min((at + 1) * LineIndex::kRun, index_.Level(level - 1).size()) - 1;
            while (c1 > c0) {  // box c1 has moved
                const std::size_t mid = c0 + (c1 - c0) / 2;
                if (lastSide(level - 1, mid) == s0)
                    c0 = mid + 1;
                else
                    c1 = mid;
            }
            at = c0;
            lo = static_cast<int>(LineIndex::FirstPoint(level - 1, static_cast<long long>(at)));
        }
        int hi = static_cast<int>(
            std::min<long long>(LineIndex::FirstPoint(0, static_cast<long long>(at) + 1), count_ - 1LL));
        while (hi - lo > 1) {  // side(lo) == s0, side(hi) != s0
            const int mid = lo + (hi - lo) / 2;
            (side(Place(mid)) == s0 ? lo : hi) = mid;
        }
        run(firstPlace, lo == first ? firstPlace : Place(lo));
        run(Place(hi), lastPlace);
        return true;
    }

    const LineIndex& index_;
    const TRect& R_;
    const int count_;
    const BoxPlaces::View view_;
    const int keptLevel_;
    const double width_, height_;  // of the picture's rectangle
};

// The canvas places of a line's points, as PlacesWalk gives them (point by point below indexedFrom
// points or on a flipped view).
void CanvasPositions(const DataPointList& line, const TRect& R, const ClipBox& box, int W, int H, int half,
                     int indexedFrom, std::vector<QPoint>& positions, BoxPlaces* kept = nullptr) {
    const int count = line.PointCount();
    positions.clear();
    if (count < indexedFrom || !Monotone(R)) {
        positions.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const DataPoint& p = line.At(i);
            int x = 0, y = 0;
            RelativeToCanvas(R, p.relX, p.relY, x, y);
            if (positions.empty() || positions.back().x() != x || positions.back().y() != y)
                positions.emplace_back(x, y);
        }
        return;
    }
    PlacesWalk(line, R, box, W, H, half).All(positions, kept);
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
    FillMarker(canvas, x, y, m.color, MarkerHalf(scale));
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

// Where a line's pieces so far fill every pixel of a tile of the area (within all that its polylines can
// paint): a later segment or dash whose cover lies on filled tiles changes nothing, since the pieces of
// a line share its colour and cover what they cover in any order. A scatter across the view, its
// markers first, fills them long before its last segment. The tiles are looked at after the markers,
// then after doubling counts of segments (along a solid line) or of dashes filled (along a dashed or
// dotted one, whose dashes go down a few at a time); on a tile that is not filled, a look stops at the
// first pixel of another colour.
class Filling : public FilledPixels {
public:
    // `strokes`: how far beyond the bounds of the places the line's polylines can paint (LineStrokeReach).
    Filling(const QImage& canvas, const std::vector<QPoint>& positions, const QRect& area, TColor color,
            int reach, StrokeReach strokes, bool wanted)
        : canvas_(canvas), color_(ToRgb(color)), reach_(reach + 1) {  // + 1: a clipped end's truncation
        const QImage::Format f = canvas.format();
        if (!wanted || positions.size() <= kFirstLook ||
            (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
             f != QImage::Format_ARGB32_Premultiplied))
            return;
        long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
        for (const QPoint& p : positions) {
            x0 = std::min<long long>(x0, p.x()), y0 = std::min<long long>(y0, p.y());
            x1 = std::max<long long>(x1, p.x()), y1 = std::max<long long>(y1, p.y());
        }
        // Every end of a segment drawn lies within the bounds of the places (a clipped end too: it is
        // truncated towards zero between two whole numbers), so nothing the line's polylines paint lies
        // outside these bounds grown by the strokes' reach. The tiles cover exactly that (within the area
        // and the canvas); beyond it, no segment of the line can change a pixel.
        const QRect on = area & canvas.rect();
        const long long l = std::max<long long>(x0 - strokes.before, on.left()),
                        t = std::max<long long>(y0 - strokes.before, on.top()),
                        r = std::min<long long>(x1 + strokes.after, on.right()),
                        b = std::min<long long>(y1 + strokes.after, on.bottom());
        if (on.isEmpty() || l > r || t > b) return;
        inner_ = QRect(QPoint(int(l), int(t)), QPoint(int(r), int(b)));
        columns_ = (inner_.width() + kTile - 1) / kTile;
        rows_ = (inner_.height() + kTile - 1) / kTile;
        filled_.assign(std::size_t(columns_) * std::size_t(rows_), false);
        open_.assign((std::size_t(columns_) + 1) * (std::size_t(rows_) + 1), 0);
        Look();  // after the markers
        next_ = kFirstLook;
    }

    bool Any() const { return any_; }
    // Whether every pixel that the line's polylines can paint has its colour already: none of them
    // changes anything, whatever its pen's pattern.
    bool All() const {
        const std::size_t stride = std::size_t(columns_) + 1;
        return any_ && open_[std::size_t(rows_) * stride + std::size_t(columns_)] == 0;
    }
    bool Filled(long long left, long long top, long long right, long long bottom) const override {
        return any_ && SquareFilled(left, top, right, bottom);
    }

    // Whether the tiles are due for a look before segment i; the next look is due at twice as many.
    bool DueBefore(std::size_t i) {
        if (i != next_) return false;
        next_ *= 2;
        return true;
    }
    // Along a dashed or dotted line, after doubling counts of dashes.
    void DashesDrawn(std::size_t dashes) override {
        if (!any_ || dashes < nextDashes_) return;
        while (nextDashes_ <= dashes) nextDashes_ *= 2;
        Look();
    }
    void Look() {
        // open_ counts the tiles not filled above and left of each corner of the grid.
        const std::size_t stride = std::size_t(columns_) + 1;
        for (int ty = 0; ty < rows_; ++ty) {
            int openInRow = 0;
            for (int tx = 0; tx < columns_; ++tx) {
                const std::size_t at = std::size_t(ty) * std::size_t(columns_) + std::size_t(tx);
                if (!filled_[at]) filled_[at] = TileFilled(tx, ty);
                openInRow += filled_[at] ? 0 : 1;
                open_[(std::size_t(ty) + 1) * stride + std::size_t(tx) + 1] =
                    open_[std::size_t(ty) * stride + std::size_t(tx) + 1] + openInRow;
            }
        }
        any_ = true;
    }

    // Whether the segment from a to b can be left out: every tile that its cover may reach, within the
    // area, is filled. First the tiles of its bounds (they hold every square looked at below), then
    // every few pixels along it: each pixel of the segment lies within half a step of one looked at.
    bool Takes(const QPoint& a, const QPoint& b) const {
        if (!any_) return false;
        const int r = reach_ + kStep / 2 + 1;
        const long long ax = a.x(), ay = a.y(), dx = b.x() - ax, dy = b.y() - ay;
        if (SquareFilled(std::min(ax, ax + dx) - r, std::min(ay, ay + dy) - r, std::max(ax, ax + dx) + r,
                         std::max(ay, ay + dy) + r))
            return true;
        // Only the part near the tiles is looked at: what the segment paints farther off lies beyond them,
        // where the line changes nothing (a segment across a view zoomed in runs far beyond it).
        QPointF p(a), q(b);
        if (!ClipSegment(p, q, double(inner_.left()) - r, double(inner_.top()) - r,
                         double(inner_.right()) + r, double(inner_.bottom()) + r))
            return true;
        const double ex = q.x() - p.x(), ey = q.y() - p.y();
        const auto steps = static_cast<long long>(std::max(std::abs(ex), std::abs(ey)) / kStep) + 1;
        for (long long k = 0; k <= steps; ++k) {
            const double x = p.x() + ex * double(k) / double(steps),
                         y = p.y() + ey * double(k) / double(steps);
            if (!SquareFilled(
                    static_cast<long long>(std::floor(x)) - r, static_cast<long long>(std::floor(y)) - r,
                    static_cast<long long>(std::ceil(x)) + r, static_cast<long long>(std::ceil(y)) + r))
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kFirstLook = 512;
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

    // Whether the pixels from (l, t) to (r, b) that the line can paint (within the tiles' bounds) all
    // lie on filled tiles.
    bool SquareFilled(long long l, long long t, long long r, long long b) const {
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

    const QImage& canvas_;
    const QRgb color_;
    const int reach_;
    QRect inner_;
    int columns_ = 0, rows_ = 0;
    std::vector<bool> filled_;
    std::vector<int> open_;  // (columns_ + 1) x (rows_ + 1) counts
    std::size_t next_ = 0;   // 0: never
    std::size_t nextDashes_ = kFirstLook;
    bool any_ = false;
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

// Whether what a wide pen draws where a polyline turns at a point, and what its segments drawn apart
// draw there, lie under the point's marker. A wide pen's polyline covers what its segments cover apart
// (the same outline along each, with flat ends) and the joins between them: the outer corner at a point,
// within w / 2 of it, as the ends are. So the pixels that differ lie within the reach of a flat-ended
// pen of that width (LineStrokeReach) of the point, under its marker when that reach is no larger than
// the marker. A pen of one pixel is drawn pixel by pixel either way.
bool JoinsUnderMarkers(const DataPointList& line, double scale, int half) {
    const double w = std::max(line.width, 1) * scale;
    return w > 1 && ReachWithin(w / 2).before <= half;  // and so after <= half - 1
}
// Whether a line's long segments are stroked one by one instead of in polylines, with the same pixels once
// the markers are down: the rasteriser fills a polyline's whole outline at once, sorting every edge that
// crosses a row, and one segment at a time costs a fraction of that, the more so the longer and the
// more the segments. Not for a patterned pen, whose pattern runs on along the polyline: its dashes are
// filled a few at a time instead, under the same condition (StrokePatternedPolylineIn).
bool SegmentsApart(const DataPointList& line, double scale, int half) {
    return line.style == psSolid && JoinsUnderMarkers(line, scale, half);
}

// How a line's pieces are held to an area.
enum class Held {
    Whole,  // the whole canvas: everything is drawn
    Part,   // a part of a whole composition (painter clipped to it): pieces that cannot reach it are left out
    Area,   // an area drawn again over a composition (DrawLinesIn): a patterned line drawn whole, held to it
};

// One line from its canvas places (CanvasPositions): its markers, then its polylines through `painter`
// (with whatever clip it has), within `area` of the canvas (DrawLinesIn's area: the polylines first).
void DrawLinePlaces(QImage& canvas, QPainter& painter, const DataPointList& line, double scale,
                    const std::vector<QPoint>& positions, const QRect& area, Held held, bool straighten,
                    LineScratch& scratch) {
    const int W = canvas.width(), H = canvas.height();
    const int half = MarkerHalf(scale);
    QPolygon& run = scratch.run;
    std::vector<bool>& drawn = scratch.drawn;
    painter.setPen(LinePen(line, scale));
    // Segments are clipped to the canvas (plus the pen's reach) before they reach the painter: parts
    // outside the view cost next to nothing, and far-off coordinates never reach the rasteriser.
    const ClipBox box = LineClipBox(line, W, H, scale);
    const double xmin = box.xmin, ymin = box.ymin, xmax = box.xmax, ymax = box.ymax;
    auto inside = [&](const QPoint& p) { return box.Inside(p); };
    run.clear();
    const bool solid = line.style == psSolid;
    // Within an area, a patterned pen's dashes away from it are worked out but not stroked. Its pattern
    // runs on along the polyline, so none of its segments is left out.
    const bool patterned = !solid;
    const bool leaveOut = held == Held::Part && solid;
    const Cover cover(line, scale);
    Filling* filled = nullptr;  // once the markers are down
    const bool apart = SegmentsApart(line, scale, half) && held != Held::Area;
    const bool inBatches = patterned && JoinsUnderMarkers(line, scale, half);
    auto flush = [&] {
        if (apart) {
            // Long segments alone; the short ones between them as polylines, as before.
            qsizetype from = 0;
            for (qsizetype k = 1; k < run.size(); ++k) {
                const QPoint d = run[k] - run[k - 1];
                if (std::max(std::abs(d.x()), std::abs(d.y())) < kLongSegment) continue;
                if (k - 1 > from) painter.drawPolyline(run.constData() + from, int(k - from));
                painter.drawPolyline(run.constData() + k - 1, 2);
                from = k;
            }
            if (run.size() - from >= 2) painter.drawPolyline(run.constData() + from, int(run.size() - from));
        } else if (run.size() >= 2 && !(patterned && (held != Held::Whole || filled || inBatches) &&
                                        StrokePatternedPolylineIn(painter, run.constData(), int(run.size()),
                                                                  area, filled, inBatches))) {
            painter.drawPolyline(run);
        }
        run.clear();
    };
    auto append = [&](const QPoint& p) {
        if (!run.isEmpty() && run.last() == p) return;
        const qsizetype n = run.size();
        if (straighten && n >= 2) {
            const QPoint &a = run[n - 2], &b = run[n - 1];
            if ((a.y() == b.y() && b.y() == p.y() && (b.x() - a.x() > 0) == (p.x() - b.x() > 0)) ||
                (a.x() == b.x() && b.x() == p.x() && (b.y() - a.y() > 0) == (p.y() - b.y() > 0))) {
                run[n - 1] = p;
                return;
            }
        }
        run << p;
    };
    // The markers share the line's colour with its segments, so drawing them before the polylines gives
    // the same pixels as drawing each marker after its segment, and a marker on a spot that already has
    // one changes nothing. Drawn first, they have filled the area around every point before any segment
    // is looked at.
    const int l = area.left() - half, t = area.top() - half;
    const int r = area.right() + half, b = area.bottom() + half;
    if (held != Held::Area) {
        const MarkerFill fillMarker(canvas, area, line.color, half);
        drawn.assign(static_cast<std::size_t>(W + 2 * half) * static_cast<std::size_t>(H + 2 * half), false);
        for (const QPoint& p : positions) {
            if (p.x() < -half || p.x() >= W + half || p.y() < -half || p.y() >= H + half) continue;
            if (p.x() < l || p.x() > r || p.y() < t || p.y() > b) continue;
            const std::size_t at =
                static_cast<std::size_t>(p.y() + half) * static_cast<std::size_t>(W + 2 * half) +
                static_cast<std::size_t>(p.x() + half);
            if (drawn[at]) continue;
            drawn[at] = true;
            fillMarker(p);
        }
    }
    Filling filling(canvas, positions, area, line.color, cover.Reach(), LineStrokeReach(line, scale),
                    held != Held::Area);
    // The longest segment of a solid line that lies under the markers of its ends.
    const double hidden = HiddenLength(std::max(line.width, 1) * scale, half);
    if (filling.Any()) filled = &filling;
    // Where the markers have filled all that the polylines can paint (a dense scatter), nothing is stroked,
    // nor a patterned pen's dashes worked out.
    for (std::size_t i = filling.All() ? positions.size() : 1; i < positions.size(); ++i) {
        const QPoint& a = positions[i - 1];
        const QPoint& b = positions[i];
        if (solid && filling.DueBefore(i)) {
            flush();
            filling.Look();
        }
        if ((leaveOut && !cover.SegmentMeets(a, b, area)) || (solid && UnderMarkers(a, b, hidden)) ||
            (solid && filling.Takes(a, b))) {
            flush();
            continue;
        }
        const bool aIn = inside(a), bIn = inside(b);
        if (aIn && bIn) {
            if (run.isEmpty()) run << a;
            append(b);
            continue;
        }
        // Trivially outside: both ends beyond one edge.
        if ((a.x() < xmin && b.x() < xmin) || (a.x() > xmax && b.x() > xmax) ||
            (a.y() < ymin && b.y() < ymin) || (a.y() > ymax && b.y() > ymax)) {
            flush();
            continue;
        }
        QPointF ca(a), cb(b);
        if (!ClipSegment(ca, cb, xmin, ymin, xmax, ymax)) {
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
    if (held == Held::Area) {
        // Only the markers that reach the area, each as often as its place comes.
        for (const QPoint& p : positions)
            if (p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b)
                FillArea(canvas, QRect(p.x() - half, p.y() - half, 2 * half, 2 * half) & area, line.color);
    }
}

// Through the index, a step that goes on straight along a row or a column from the one before
// lengthens it: the polyline shows the same pixels with fewer corners for the pen to join.
bool Straightened(const DataPointList& line, const TRect& R, int indexedFrom) {
    return line.PointCount() >= indexedFrom && Monotone(R);
}

// One line as a whole composition draws it, within `area` (DrawLinesIn's dashed lines: the places come
// through what earlier drawings of areas kept).
void DrawWholeLine(QImage& canvas, QPainter& painter, const TRect& R, const DataPointList& line, double scale,
                   int indexedFrom, const QRect& area, LineScratch& scratch) {
    if (line.PointCount() <= 0) return;
    const int W = canvas.width(), H = canvas.height();
    CanvasPositions(line, R, LineClipBox(line, W, H, scale), W, H, MarkerHalf(scale), indexedFrom,
                    scratch.positions, &KeptBoxPlaces());
    DrawLinePlaces(canvas, painter, line, scale, scratch.positions, area, Held::Area,
                   Straightened(line, R, indexedFrom), scratch);
}

// Below this many points in all, a composition is drawn on the calling thread alone.
constexpr long long kSharedFrom = 20000;
// Nor below lines that run this many times across the view (LinesInView), in width and height together.
constexpr long long kSharedAcross = 16;

// How much of the lines is in view: about how many of their points (within a box of the index that
// reaches the canvas), and at least how far their polylines run within the canvas, in pixels (through a
// box of the index that lies wholly on the canvas, from one of its sides to the other; through a line
// too short for an index, its polyline through at most 64 of its points evenly spaced, each step clipped
// to the canvas). A view zoomed in on a few of a million points is drawn at once on one thread; a
// scatter's long jumps run across the view many times over at any number of points, and its strokes
// then cost more than waking the drawing threads.
struct InView {
    long long points = 0, length = 0;
};
InView LinesInView(const LineList& lines, const TRect& R, int W, int H, int indexedFrom) {
    InView in;
    for (const auto& line : lines) {
        const int count = line->PointCount();
        if (count < indexedFrom || !Monotone(R)) {
            in.points += count;
            const int stride = std::max(1, count / 64);
            int x0 = 0, y0 = 0;
            for (int i = 0; i < count; i += stride) {
                int x = 0, y = 0;
                RelativeToCanvas(R, line->At(i).relX, line->At(i).relY, x, y);
                QPointF a(x0, y0), b(x, y);
                x0 = x, y0 = y;
                if (i > 0 && ClipSegment(a, b, 0, 0, W, H))
                    in.length += std::llround(std::abs(b.x() - a.x()) + std::abs(b.y() - a.y()));
            }
            continue;
        }
        const LineIndex& index = line->Index();
        const int level = std::max(0, index.Levels() - 3);
        const long long perBox = LineIndex::FirstPoint(level, 1);
        for (const LineIndex::Box& b : index.Level(level)) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (!BoxOnCanvas(b, R, x0, y0, x1, y1)) {
                in.points += perBox;
                continue;
            }
            if (x1 >= 0 && x0 < W && y1 >= 0 && y0 < H) in.points += perBox;
            if (x0 >= 0 && x1 < W && y0 >= 0 && y1 < H)
                in.length += std::max(static_cast<long long>(x1) - x0, static_cast<long long>(y1) - y0);
        }
    }
    return in;
}

// Whether the canvas can be drawn in parts at once, each through an image of its own over the same pixels.
bool SharesOut(const QImage& canvas) {
    return canvas.colorCount() == 0 && canvas.depth() >= 8;
}

}  // namespace

void DrawLines(QImage& canvas, const TRect& R, const LineList& lines, double scale, int indexedFrom,
               int parts, const std::function<void()>& underneath) {
    if (canvas.isNull()) {
        if (underneath) underneath();
        return;
    }
    const int W = canvas.width(), H = canvas.height();
    const int half = MarkerHalf(scale);
    if (parts <= 0) {
        const InView in = LinesInView(lines, R, W, H, indexedFrom);
        parts = in.points >= kSharedFrom || in.length >= kSharedAcross * (static_cast<long long>(W) + H)
                    ? DrawingParts()
                    : 1;
    }
    const auto place = [&](const DataPointList& line, std::vector<QPoint>& out) {
        CanvasPositions(line, R, LineClipBox(line, W, H, scale), W, H, half, indexedFrom, out);
    };
    if (parts <= 1 || W < 2 * parts || !SharesOut(canvas)) {
        if (underneath) underneath();
        QPainter painter(&canvas);
        LineScratch scratch;
        for (const auto& line : lines) {
            if (line->PointCount() <= 0) continue;
            place(*line, scratch.positions);
            DrawLinePlaces(canvas, painter, *line, scale, scratch.positions, canvas.rect(), Held::Whole,
                           Straightened(*line, R, indexedFrom), scratch);
        }
        return;
    }
    // In parts: the lines' places are worked out side by side (while the caller draws what lies under
    // them), then each strip of the canvas (side by side, as curves run across the view) is drawn by one
    // thread, every line in order, held to the strip. One call wakes the drawing threads for both: whoever
    // runs out of lines to place waits (briefly: the others are placing theirs) for the last one, and for
    // what lies under them, before taking a strip.
    // Each list on cache lines of its own: the threads placing neighbouring lines grow them at once.
    struct alignas(64) Places {
        std::vector<QPoint> list;
    };
    std::vector<Places> places(lines.size());
    const int count = int(lines.size());
    std::atomic<int> nextLine{0}, placed{0}, nextStrip{0};
    std::mutex failure;
    std::exception_ptr failed;
    uchar* const bits = canvas.bits();
    const auto placeNext = [&](int i) {
        try {
            const DataPointList& line = *lines[std::size_t(i)];
            if (line.PointCount() > 0) place(line, places[std::size_t(i)].list);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failure);
            if (!failed) failed = std::current_exception();
        }
        placed.fetch_add(1, std::memory_order_release);
    };
    const auto strip = [&](int part) {
        const int left = int(static_cast<long long>(W) * part / parts);
        const int right = int(static_cast<long long>(W) * (part + 1) / parts);
        const QRect area(left, 0, right - left, H);
        QImage view(bits, W, H, canvas.bytesPerLine(), canvas.format());
        view.setDevicePixelRatio(canvas.devicePixelRatio());
        QPainter painter(&view);
        painter.setClipRect(area);
        LineScratch scratch;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i]->PointCount() <= 0) continue;
            DrawLinePlaces(view, painter, *lines[i], scale, places[i].list, area, Held::Part,
                           Straightened(*lines[i], R, indexedFrom), scratch);
        }
    };
    std::atomic<bool> laid{!underneath};  // what lies under the lines is down (or failed)
    bool layFailed = false;               // written before laid is set
    const auto lay = [&] {
        try {
            underneath();
        } catch (...) {
            layFailed = true;
            laid.store(true, std::memory_order_release);
            throw;  // again from RunShared, once the tasks have finished
        }
        laid.store(true, std::memory_order_release);
    };
    RunShared(
        parts, parts,
        [&](int) {
            for (int i = nextLine.fetch_add(1); i < count; i = nextLine.fetch_add(1)) placeNext(i);
            while (placed.load(std::memory_order_acquire) < count || !laid.load(std::memory_order_acquire))
                std::this_thread::yield();
            if (failed || layFailed) return;
            for (int part = nextStrip.fetch_add(1); part < parts; part = nextStrip.fetch_add(1)) strip(part);
        },
        underneath ? std::function<void()>(lay) : std::function<void()>());
    if (failed) std::rethrow_exception(failed);
}

namespace {

QPoint CanvasPosition(const TRect& R, const DataPoint* p) {
    int x = 0, y = 0;
    RelativeToCanvas(R, p->relX, p->relY, x, y);
    return QPoint(x, y);
}

}  // namespace

namespace {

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

bool MarkerOnCanvas(const QPoint& b, int W, int H, int half) {
    return b.x() >= -half && b.x() < W + half && b.y() >= -half && b.y() < H + half;
}

}  // namespace

QRect TailBounds(QSize canvas, const TRect& R, const DataPointList& line, int first, double scale) {
    const int count = line.PointCount();
    if (first < 0 || first >= count) return {};
    Cover cover(line, scale);
    QPoint previous = CanvasPosition(R, line.GetPoint(std::max(first - 1, 0)));
    for (int i = first; i < count; ++i) {
        const QPoint q = CanvasPosition(R, line.GetPoint(i));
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
    QPoint a = havePrevious ? CanvasPosition(R, line.GetPoint(first - 1)) : QPoint();
    for (int i = first; i < count; ++i) {
        const QPoint b = CanvasPosition(R, line.GetPoint(i));
        if (havePrevious) DrawSegment(painter, box, a, b);
        if (MarkerOnCanvas(b, W, H, half)) FillMarker(canvas, b.x(), b.y(), line.color, half);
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
        const QPoint q = CanvasPosition(R, line.GetPoint(i));
        cover.Marker(q);
        if (i > 0) cover.Segment(CanvasPosition(R, line.GetPoint(i - 1)), q);
        if (i + 1 < count) cover.Segment(q, CanvasPosition(R, line.GetPoint(i + 1)));
    }
    return cover.On(canvas);
}

namespace {

// Whether a segment or marker of the line reaches into the area; through its index, only the runs
// whose bounds reach it are looked at.
bool LineReaches(const DataPointList& line, const TRect& R, const Cover& cover, const QRect& area,
                 int indexedFrom) {
    const int count = line.PointCount();
    const auto meets = [&](const QPoint& a, const QPoint& b) {
        return cover.MarkerMeets(a, area) || (a != b && cover.SegmentMeets(a, b, area));
    };
    if (count < indexedFrom || !Monotone(R)) {
        QPoint a = CanvasPosition(R, line.GetPoint(0));
        for (int i = 0; i < count; ++i) {
            const QPoint b = i + 1 < count ? CanvasPosition(R, line.GetPoint(i + 1)) : a;
            if (meets(a, b)) return true;
            a = b;
        }
        return false;
    }
    const LineIndex& index = line.Index();
    const auto visit = [&](auto&& self, int level, std::size_t at) -> bool {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (BoxOnCanvas(index.Level(level)[at], R, x0, y0, x1, y1) && !cover.BoxMeets(x0, y0, x1, y1, area))
            return false;
        if (level == 0) {
            const auto first = static_cast<int>(LineIndex::FirstPoint(0, static_cast<long long>(at)));
            const int end = std::min(first + LineIndex::kRun, count);
            for (int i = first; i < end; ++i) {
                const QPoint a = IndexPlace(index, R, i);
                if (meets(a, i + 1 < count ? IndexPlace(index, R, i + 1) : a)) return true;
            }
            return false;
        }
        // Last boxes first: the area of a capture or an undo is at the line's end.
        const std::size_t end = std::min((at + 1) * LineIndex::kRun, index.Level(level - 1).size());
        for (std::size_t c = end; c-- > at * LineIndex::kRun;)
            if (self(self, level - 1, c)) return true;
        return false;
    };
    const int topLevel = index.Levels() - 1;
    for (std::size_t at = index.Level(topLevel).size(); at-- > 0;)
        if (visit(visit, topLevel, at)) return true;
    return false;
}

}  // namespace

void DrawLinesIn(QImage& canvas, const TRect& R, const LineList& lines, double scale, const QRect& area,
                 int indexedFrom) {
    const int W = canvas.width(), H = canvas.height();
    const int half = MarkerHalf(scale);
    QPainter painter(&canvas);
    // Rasterised as on the whole canvas, written only within the area: a long segment through it costs
    // its part there.
    painter.setClipRect(area);
    LineScratch scratch;
    for (const auto& line : lines) {
        const int count = line->PointCount();
        if (count <= 0) continue;
        const Cover cover(*line, scale);
        if (line->style != psSolid) {
            // A dashed or dotted pen's pattern runs on along each polyline from its start: a line that
            // reaches the area is drawn whole, as a full composition draws it, with the painter and the
            // markers held to the area; only the dashes near the area are stroked. (On an image of the
            // area alone Qt would step its pattern over the others with other arithmetic, and dots
            // would land a pixel away from where the whole canvas has them.)
            if (LineReaches(*line, R, cover, area, indexedFrom))
                DrawWholeLine(canvas, painter, R, *line, scale, indexedFrom, area, scratch);
            continue;
        }
        const ClipBox box = LineClipBox(*line, W, H, scale);
        painter.setPen(LinePen(*line, scale));
        const auto position = [&](int i) {
            const DataPoint& p = line->At(i);
            int x = 0, y = 0;
            RelativeToCanvas(R, p.relX, p.relY, x, y);
            return QPoint(x, y);
        };
        // Point i's marker and the segment from it to the next point, where they reach into the area. The
        // pieces of one line share its colour, so their order does not change the pixels.
        // A marker on the spot of the one just drawn would change nothing.
        QPoint lastMarker(INT_MIN, INT_MIN);
        const auto marker = [&](const QPoint& a) {
            if (a == lastMarker || !cover.MarkerMeets(a, area) || !MarkerOnCanvas(a, W, H, half)) return;
            FillMarker(canvas, a.x(), a.y(), line->color, half);
            lastMarker = a;
        };
        const auto piece = [&](const QPoint& a, const QPoint& b, bool haveNext) {
            if (haveNext && a != b && cover.SegmentMeets(a, b, area)) DrawSegment(painter, box, a, b);
            marker(a);
        };
        if (count < indexedFrom || !Monotone(R)) {
            QPoint a = position(0);
            for (int i = 0; i < count; ++i) {
                const bool haveNext = i + 1 < count;
                const QPoint b = haveNext ? position(i + 1) : a;
                piece(a, b, haveNext);
                a = b;
            }
        } else {
            // Only the boxes whose bounds reach the area are looked at. Below the kept level, the places
            // come from what earlier drawings kept of the boxes: the pieces between them are the pieces
            // between the points, less those that draw nothing.
            PlacesWalk walk(*line, R, box, W, H, half);
            const LineIndex& index = walk.Index();
            BoxPlaces& kept = KeptBoxPlaces();
            const auto visit = [&](auto&& self, int level, std::size_t at) -> void {
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                const bool onCanvas = BoxOnCanvas(index.Level(level)[at], R, x0, y0, x1, y1);
                if (onCanvas) {
                    if (!cover.BoxMeets(x0, y0, x1, y1, area)) return;
                    if (x0 == x1 && y0 == y1) {
                        // Every point of the box, and the next box's first, on one pixel: one marker and
                        // no segment.
                        marker(QPoint(x0, y0));
                        return;
                    }
                }
                // A box that spans many pixels may have many places: its boxes below that reach the
                // area are looked at instead.
                if (level == walk.KeptLevel() && onCanvas &&
                    static_cast<long long>(x1) - x0 + (static_cast<long long>(y1) - y0) <= kKeptSpan) {
                    const std::vector<QPoint>& places = walk.KeptBox(at, kept);
                    const long long next = LineIndex::FirstPoint(level, static_cast<long long>(at) + 1);
                    const bool haveAfter = next < count;
                    const QPoint after = haveAfter ? walk.Place(static_cast<int>(next)) : QPoint();
                    for (std::size_t k = 0; k < places.size(); ++k) {
                        const bool last = k + 1 == places.size();
                        piece(places[k], last ? (haveAfter ? after : places[k]) : places[k + 1],
                              !last || haveAfter);
                    }
                    return;
                }
                if (level == 0) {
                    const auto first = static_cast<int>(LineIndex::FirstPoint(0, static_cast<long long>(at)));
                    const int end = std::min(first + LineIndex::kRun, count);
                    QPoint a = walk.Place(first);
                    for (int i = first; i < end; ++i) {
                        const bool haveNext = i + 1 < count;
                        const QPoint next = haveNext ? walk.Place(i + 1) : a;
                        piece(a, next, haveNext);
                        a = next;
                    }
                    return;
                }
                const std::size_t end = std::min((at + 1) * LineIndex::kRun, index.Level(level - 1).size());
                for (std::size_t c = at * LineIndex::kRun; c < end; ++c) self(self, level - 1, c);
            };
            const int topLevel = index.Levels() - 1;
            for (std::size_t at = 0; at < index.Level(topLevel).size(); ++at) visit(visit, topLevel, at);
        }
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
