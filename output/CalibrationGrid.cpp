#include "output/CalibrationGrid.h"

#include "core/NumberText.h"
#include "output/SceneDrawing.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLines = 12;

// Multiples of a 1-2-5 step over [low, high]: the smallest step that gives at most 10 values.
std::vector<double> LinearSteps(double low, double high) {
    std::vector<double> values;
    const double span = high - low;
    if (!(span > 0) || !std::isfinite(span)) return values;
    const double magnitude = std::pow(10.0, std::floor(std::log10(span / 10)));
    for (double factor : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0}) {
        const double step = factor * magnitude;
        const double first = std::ceil(low / step), last = std::floor(high / step);
        if (!std::isfinite(first) || !std::isfinite(last)) return values;
        if (last - first + 1 > 10) continue;
        for (double k = first; k <= last; ++k) {
            // k * step, so a value is as round as a double can hold it (0.3, not 0.1 + 0.1 + 0.1); a zero
            // comes out as +0.
            values.push_back(k == 0 ? 0.0 : k * step);
        }
        break;
    }
    return values;
}

std::vector<double> LogSteps(double low, double high) {
    const double dLow = std::log10(low), dHigh = std::log10(high);
    const double first = std::ceil(dLow), last = std::floor(dHigh);
    const double decades = dHigh - dLow;
    std::vector<double> values;
    if (decades >= 4) {
        // Decades only, every n-th so that at most 10 show.
        const double n = std::ceil((last - first + 1) / 10);
        for (double d = std::ceil(first / n) * n; d <= last; d += n) values.push_back(std::pow(10.0, d));
        return values;
    }
    for (double d = first - 1; d <= last; ++d)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, d);
            if (v >= low && v <= high) values.push_back(v);
        }
    // Less than about a decade in view: 1-2-5 steps of the values themselves.
    if (values.size() < 4) return LinearSteps(low, high);
    return values;
}

// 1-pixel lines of a translucent colour, blended straight into an RGB32 canvas: in each column (rows for
// the steep ones) along a line's longer extent, the pixel nearest it, end points included. The raster
// engine's aliased stroke of a translucent pen blends one span per pixel; and a steep line touches a new
// row, often a new memory page, at every pixel, so the steep lines are drawn together row by row.
void BlendLines(QImage& canvas, const std::vector<std::pair<QPointF, QPointF>>& segments,
                const QColor& colour) {
    const int W = canvas.width(), H = canvas.height();
    const unsigned alpha = unsigned(colour.alpha()), keep = 255 - alpha;
    // x * a / 255, rounded, on the red and blue (or the green) bytes of a pixel at once.
    auto scale = [](unsigned rb, unsigned a) {
        unsigned t = (rb & 0xff00ffu) * a;
        t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
        return t & 0xff00ffu;
    };
    const QRgb rgb = colour.rgb();
    const unsigned addRB = scale(rgb, alpha), addG = scale(rgb >> 8, alpha);
    uchar* const bits = canvas.bits();
    const qsizetype stride = canvas.bytesPerLine();
    auto blend = [&](int x, int y) {
        if (unsigned(x) >= unsigned(W) || unsigned(y) >= unsigned(H)) return;
        QRgb& pixel = reinterpret_cast<QRgb*>(bits + y * stride)[x];
        const QRgb d = pixel;
        pixel = 0xff000000u | (scale(d, keep) + addRB) | ((scale(d >> 8, keep) + addG) << 8);
    };
    // A line's minor coordinate, rounded to the nearest pixel, stepped in 32.32 fixed point.
    constexpr double kOne = 4294967296.0;
    auto nearest = [](double v) { return int(std::floor(v + 0.5)); };
    struct Steep {
        int from, to;          // rows
        std::int64_t x, step;  // x + 0.5 at row from, and per row, in 32.32
    };
    std::vector<Steep> steep;
    int rowFrom = H, rowTo = -1;
    for (const auto& [a, e] : segments) {
        const double dx = e.x() - a.x(), dy = e.y() - a.y();
        const bool isSteep = std::fabs(dy) > std::fabs(dx);
        const double slope = isSteep ? dx / dy : (dx != 0 ? dy / dx : 0);
        const double major = isSteep ? a.y() : a.x(), minor = isSteep ? a.x() : a.y();
        const int from = nearest(std::min(major, isSteep ? e.y() : e.x()));
        const int to = nearest(std::max(major, isSteep ? e.y() : e.x()));
        const auto start = std::int64_t(std::floor((minor + (from - major) * slope + 0.5) * kOne));
        const auto step = std::int64_t(std::floor(slope * kOne));
        if (isSteep) {
            steep.push_back({from, to, start, step});
            rowFrom = std::min(rowFrom, from), rowTo = std::max(rowTo, to);
            continue;
        }
        std::int64_t y = start;
        for (int x = from; x <= to; ++x, y += step) blend(x, int(y >> 32));
    }
    for (int y = std::max(0, rowFrom); y <= std::min(H - 1, rowTo); ++y)
        for (Steep& s : steep)
            if (y >= s.from && y <= s.to) blend(int((s.x + (y - s.from) * s.step) >> 32), y);
}

const QFont& GridFont() {
    static const QFont font = DesignFont(QStringLiteral("Tahoma"), 10);
    return font;
}

}  // namespace

std::vector<double> GridValues(double low, double high, bool logarithmic) {
    if (!(low < high)) return {};
    std::vector<double> values =
        logarithmic ? (low > 0 ? LogSteps(low, high) : std::vector<double>{}) : LinearSteps(low, high);
    if (values.size() > kMaxLines) values.clear();
    return values;
}

void DrawCalibrationGrid(QImage& canvas, const TRect& R, const Calibration& calibration, QChar sep) {
    const int W = canvas.width(), H = canvas.height();
    if (W <= 0 || H <= 0 || R.Width() <= 0 || R.Height() <= 0) return;
    if (CheckCalibration(calibration) != CalibrationProblem::None) return;
    const CalibrationMap map(calibration);
    const bool logX = calibration.xScale == AxisScale::Log10, logY = calibration.yScale == AxisScale::Log10;
    const double rw = R.Width(), rh = R.Height();
    auto toRel = [&](double cx, double cy) { return RelPoint{(cx - R.Left) / rw, (cy - R.Top) / rh}; };
    auto toCanvas = [&](const RelPoint& rel) {
        return QPointF(R.Left + rel.relX * rw, R.Top + rel.relY * rh);
    };

    // The chart values the view shows: the range over the visible part of the picture, sampled along
    // its edges and inside (enough for the perspective case, where the edges need not hold the extremes
    // of a value that bends toward a vanishing point).
    const double left = std::max(0.0, double(R.Left)), right = std::min(double(W), double(R.Right));
    const double top = std::max(0.0, double(R.Top)), bottom = std::min(double(H), double(R.Bottom));
    if (!(left < right && top < bottom)) return;
    constexpr int kSamples = 8;
    double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow, yLow = xLow, yHigh = -xLow;
    for (int i = 0; i <= kSamples; ++i)
        for (int j = 0; j <= kSamples; ++j) {
            const RelPoint rel =
                toRel(left + (right - left) * i / kSamples, top + (bottom - top) * j / kSamples);
            double x = 0, y = 0;
            map.ToData(rel.relX, rel.relY, x, y);
            RelPoint back;
            // Beyond a perspective horizon the values wrap round: they are not part of the chart.
            if (!std::isfinite(x) || !std::isfinite(y) || !map.ToImage(x, y, back)) continue;
            xLow = std::min(xLow, x), xHigh = std::max(xHigh, x);
            yLow = std::min(yLow, y), yHigh = std::max(yHigh, y);
        }
    if (!(xLow < xHigh) || !(yLow < yHigh)) return;
    // On an axis of dates the lines fall on round dates and their labels are dates to the unit of the
    // step, in the axis's style.
    AxisValueFormat xText = calibration.xValues, yText = calibration.yValues;
    const std::vector<double> xs = xText.IsDate() ? DateGridValues(xLow, xHigh, xText.kind, xText.precision)
                                                  : GridValues(xLow, xHigh, logX);
    const std::vector<double> ys = yText.IsDate() ? DateGridValues(yLow, yHigh, yText.kind, yText.precision)
                                                  : GridValues(yLow, yHigh, logY);
    const QLocale locale = QLocale::system();

    const QColor lineColour(0, 150, 200, 110), textColour(0, 110, 160, 220);
    const QFontMetrics metrics(GridFont(), &canvas);
    struct Label {
        QPoint at;
        QString text;
        QRect box;
    };
    std::vector<std::pair<QPointF, QPointF>> segments;
    std::vector<Label> labels;

    // Each grid line is straight on the picture (a fixed value is a straight line in interpolation units,
    // and the calibration maps straight lines to straight lines), but under perspective it may run into
    // the horizon: it is sampled along its length and drawn where the picture has values.
    auto addLine = [&](bool isX, double value) {
        constexpr int kSteps = 16;
        const double low = isX ? yLow : xLow, high = isX ? yHigh : xHigh;
        const bool logOther = isX ? logY : logX;
        const double a = logOther ? std::log10(low) : low, b = logOther ? std::log10(high) : high;
        // Stretched a little beyond the view's range so the line reaches the edges.
        const double from = a - (b - a) * 0.25, to = b + (b - a) * 0.25;
        QPointF labelAt;
        bool haveLabel = false;
        // The samples of one unbroken run lie on one straight line: one segment from its first sample to
        // its last.
        QPointF runStart, runEnd;
        int runLength = 0;
        auto endRun = [&] {
            QPointF c0 = runStart, c1 = runEnd;
            if (runLength >= 2 && ClipSegment(c0, c1, 0, 0, W - 1, H - 1)) {
                segments.emplace_back(c0, c1);
                // The label goes where the line meets the bottom edge (X) or the left edge (Y), or the
                // nearest point to it.
                for (const QPointF& e : {c0, c1}) {
                    if (!haveLabel || (isX ? e.y() > labelAt.y() : e.x() < labelAt.x())) labelAt = e;
                    haveLabel = true;
                }
            }
            runLength = 0;
        };
        for (int s = 0; s <= kSteps; ++s) {
            double other = from + (to - from) * s / kSteps;
            if (logOther) other = std::pow(10.0, other);
            RelPoint rel;
            const bool ok = isX ? map.ToImage(value, other, rel) : map.ToImage(other, value, rel);
            if (!ok) {
                endRun();
                continue;
            }
            runEnd = toCanvas(rel);
            if (runLength++ == 0) runStart = runEnd;
        }
        endRun();
        if (!haveLabel) return;
        QString text = AxisValueText(value, isX ? xText : yText, locale, sep);
        const int tw = metrics.horizontalAdvance(text);
        QPoint at =
            isX ? QPoint(int(labelAt.x()) + 2, H - 3 - metrics.descent()) : QPoint(2, int(labelAt.y()) - 2);
        at.setX(std::clamp(at.x(), 2, std::max(2, W - tw - 2)));
        at.setY(std::clamp(at.y(), metrics.ascent() + 1,
                           std::max(metrics.ascent() + 1, H - metrics.descent() - 1)));
        // Pushed against an edge, labels of lines beyond the view can land on each other: the first stays.
        const QRect box(at.x(), at.y() - metrics.ascent(), tw, metrics.height());
        for (const Label& placed : labels)
            if (placed.box.intersects(box)) return;
        labels.push_back({at, std::move(text), box});
    };
    for (double x : xs) addLine(true, x);
    for (double y : ys) addLine(false, y);

    // The lines first, then every label over them.
    const bool direct = canvas.format() == QImage::Format_RGB32;
    if (direct) BlendLines(canvas, segments, lineColour);
    QPainter painter(&canvas);
    if (!direct) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(lineColour, 1));
        for (const auto& [a, b] : segments) painter.drawLine(a, b);
    }
    painter.setFont(GridFont());
    painter.setPen(textColour);
    for (const Label& label : labels) painter.drawText(label.at, label.text);
}

namespace {
constexpr TColor kPerspectiveColour = 0x00008000;  // green: apart from the red X and the blue Y markers
}

CursorLook PerspectiveCursorLook(PickMode mode) {
    static const char* const kLabels[4] = {"P1", "P2", "P3", "P4"};
    const int index = PerspectivePickIndex(mode);
    if (index < 0) return {clBlack, nullptr};
    return {kPerspectiveColour, kLabels[index]};
}

void DrawPerspectivePoints(QImage& canvas, QPainter& painter, const TRect& R, const Calibration& c, QChar sep,
                           double scale) {
    if (!c.perspective) return;
    const int W = canvas.width(), H = canvas.height();
    const int offset = int(std::lround(5 * scale));
    painter.save();
    QPointF corners[4];
    for (int i = 0; i < 4; ++i) {
        const PerspectivePoint& p = c.perspectivePoints[i];
        if (!p.set) continue;
        int x = 0, y = 0;
        RelativeToCanvas(R, p.ref.relX, p.ref.relY, x, y);
        corners[i] = QPointF(x, y);
        FillMarker(painter, x, y, kPerspectiveColour);
        if (static_cast<long long>(x) + offset >= W || static_cast<long long>(y) + offset >= H ||
            x < -2000 * scale || y < -200 * scale)
            continue;
        painter.setPen(ToQColor(kPerspectiveColour));
        const QString label = QStringLiteral("P%1: %2; %3")
                                  .arg(i + 1)
                                  .arg(FormatFloat(QStringLiteral("0.##########"), p.x, sep),
                                       FormatFloat(QStringLiteral("0.##########"), p.y, sep));
        painter.drawText(QPoint(x + offset, y + offset + painter.fontMetrics().ascent()), label);
    }
    // The quadrilateral: each side between two picked neighbours.
    painter.setPen(QPen(ToQColor(kPerspectiveColour), std::max(1.0, std::round(scale)), Qt::SolidLine));
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if (!c.perspectivePoints[i].set || !c.perspectivePoints[j].set) continue;
        QPointF a = corners[i], b = corners[j];
        if (ClipSegment(a, b, -1, -1, W + 1, H + 1)) painter.drawLine(a, b);
    }
    painter.restore();
}
