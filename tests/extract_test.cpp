// Extraction accuracy on generated charts whose truth is known: anti-aliased strokes 1 to 4 pixels wide,
// dashes, grid lines and text of other colours, same-colour curves that cross, a loop, a step function,
// markers that touch; each chart also as a JPEG copy. Every point must lie near the truth, the points
// must cover it without holes, keep its drawing order (Path), and find every marker once (Markers).
#include "extract/ColourMatch.h"
#include "extract/CoverageMap.h"
#include "extract/Extraction.h"
#include "extract/Preview.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 420, kH = 300;
const QColor kInk(200, 30, 30);     // the colour extracted
const QColor kOther(40, 70, 220);   // another curve, other markers
const QColor kGrid(190, 190, 190);  // grid lines

// The picture's background furniture: grid lines, axes, a caption and a curve in another colour.
void DrawFurniture(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kGrid, 1));
    for (int x = 20; x < kW; x += 40) p.drawLine(x, 0, x, kH);
    for (int y = 20; y < kH; y += 40) p.drawLine(0, y, kW, y);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(10, kH - 10), QPointF(kW - 10, kH - 10));
    QFont font;
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(QPointF(300, 290), QStringLiteral("Time (h) 0.5"));
    p.setPen(QPen(kOther, 2));
    QPainterPath other(QPointF(0, 270));
    for (int x = 0; x <= kW; x += 4) other.lineTo(x, 270 - 0.12 * x - 8 * std::sin(x / 9.0));
    p.drawPath(other);
}

// A stroke's true centre line, densely sampled, in picture pixels.
using Polyline = std::vector<QPointF>;

Polyline Sampled(const std::function<QPointF(double)>& at, double t0, double t1, int n) {
    Polyline line;
    for (int i = 0; i <= n; ++i) line.push_back(at(t0 + (t1 - t0) * i / n));
    return line;
}

double SegmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

// Distance to the polyline and the arc length of the nearest place on it.
double Distance(const Polyline& line, QPointF p, double* arcAt = nullptr) {
    double best = 1e9, arc = 0, bestArc = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const double d = SegmentDistance(p, line[i - 1], line[i]);
        if (d < best) best = d, bestArc = arc;
        arc += std::hypot(line[i].x() - line[i - 1].x(), line[i].y() - line[i - 1].y());
    }
    if (arcAt) *arcAt = bestArc;
    return best;
}

double ArcLength(const Polyline& line) {
    double arc = 0;
    for (std::size_t i = 1; i < line.size(); ++i)
        arc += std::hypot(line[i].x() - line[i - 1].x(), line[i].y() - line[i - 1].y());
    return arc;
}

void Stroke(QPainter& p, const Polyline& line, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
    QPainterPath path(line.front());
    for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(line[i]);
    p.setPen(QPen(kInk, width, Qt::SolidLine, cap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QImage Blank() {
    QImage img(kW, kH, QImage::Format_RGB888);
    img.fill(Qt::white);
    return img;
}

QImage AsJpeg(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 90);
    QImage back;
    back.loadFromData(bytes, "JPG");
    return back.convertToFormat(QImage::Format_RGB888);
}

std::vector<QPointF> InPixels(const std::vector<RelPoint>& rel) {
    std::vector<QPointF> out;
    for (const RelPoint& r : rel) out.emplace_back(r.relX * kW, r.relY * kH);
    return out;
}

// ------------------------------------------------------------------ curves and paths

// A chart with one stroke of the colour (plus pieces that are not part of it), and the truth.
struct StrokeChart {
    QImage picture;
    std::vector<Polyline> truth;  // the stroke's pieces in drawing order (several for a dashed line)
};

struct StrokeCase {
    const char* name;
    ExtractMode mode;
    StrokeChart (*make)(double width);
    double width;
    // For the JPEG copy; 0: none.
    int jpegTolerance = 90;
    // A stroke thinner than two pixels is mostly anti-aliased edge, whose blends lie far from the pen's
    // colour: only a wide tolerance takes them in (as a user widens it for such a line).
    int tolerance = 60;
};

double Wave(double x) {
    return 150 + 70 * std::sin(x / 45.0) + 0.1 * x;
}

StrokeChart WaveChart(double width) {
    StrokeChart c{Blank(), {Sampled([](double x) { return QPointF(x, Wave(x)); }, 15, 405, 780)}};
    QPainter p(&c.picture);
    DrawFurniture(p);
    Stroke(p, c.truth[0], width);
    return c;
}

// Dashes of 30 pixels along X with gaps of 14.
StrokeChart DashedChart(double width) {
    StrokeChart c{Blank(), {}};
    QPainter p(&c.picture);
    DrawFurniture(p);
    for (double x0 = 15; x0 + 30 <= 405; x0 += 44) {
        c.truth.push_back(Sampled([](double x) { return QPointF(x, Wave(x)); }, x0, x0 + 30, 60));
        Stroke(p, c.truth.back(), width);
    }
    return c;
}

// Two curves of the same colour crossing twice; the one followed starts further left.
StrokeChart CrossingChart(double width) {
    auto first = [](double x) { return QPointF(x, 60 + 0.5 * x); };
    auto second = [](double x) { return QPointF(x, 230 - 0.45 * x + 25 * std::sin(x / 20)); };
    StrokeChart c{Blank(), {Sampled(first, 15, 400, 770)}};
    QPainter p(&c.picture);
    DrawFurniture(p);
    Stroke(p, c.truth[0], width);
    Stroke(p, Sampled(second, 40, 400, 720), width);
    return c;
}

// A curve that loops back over itself twice (a prolate trochoid).
StrokeChart LoopChart(double width) {
    auto at = [](double t) { return QPointF(30 + 18 * t - 55 * std::sin(t), 150 - 55 * std::cos(t)); };
    StrokeChart c{Blank(), {Sampled(at, 0.3, 4 * std::numbers::pi - 0.3, 1600)}};
    QPainter p(&c.picture);
    DrawFurniture(p);
    Stroke(p, c.truth[0], width);
    return c;
}

// A survival curve: steps down at uneven times.
StrokeChart StepChart(double width) {
    const double times[] = {15, 70, 110, 180, 230, 300, 350, 405};
    Polyline line;
    double y = 40.5;
    for (std::size_t i = 0; i + 1 < std::size(times); ++i) {
        line.emplace_back(times[i], y);
        line.emplace_back(times[i + 1], y);
        y += 25 + 5 * i;
    }
    StrokeChart c{Blank(), {}};
    // Dense samples along each segment, for the arc-length order check.
    Polyline dense;
    for (std::size_t i = 1; i < line.size(); ++i)
        for (int k = 0; k < 40; ++k) dense.push_back(line[i - 1] + (line[i] - line[i - 1]) * (k / 40.0));
    dense.push_back(line.back());
    c.truth.push_back(dense);
    QPainter p(&c.picture);
    DrawFurniture(p);
    Stroke(p, line, width);
    return c;
}

std::string CaseName(const StrokeCase& c, bool jpeg) {
    return std::string(c.name) + "_w" + std::to_string(int(c.width * 10)) + (jpeg ? "_jpeg" : "");
}

class StrokeAccuracy : public ::testing::TestWithParam<std::tuple<StrokeCase, bool>> {};

TEST_P(StrokeAccuracy, PointsLieOnTheStrokeCoverItAndKeepItsOrder) {
    const auto& [sc, jpeg] = GetParam();
    if (jpeg && sc.jpegTolerance == 0) GTEST_SKIP() << "no JPEG copy of this chart";
    const StrokeChart chart = sc.make(sc.width);
    const QImage picture = jpeg ? AsJpeg(chart.picture) : chart.picture;
    ExtractOptions options;
    options.color = kInk;
    options.tolerance = jpeg ? std::max(sc.jpegTolerance, sc.tolerance) : sc.tolerance;
    options.mode = sc.mode;
    options.spacing = 8;
    const std::vector<QPointF> points = InPixels(ExtractPoints(picture, options));
    ASSERT_FALSE(points.empty());
    const double allowed = jpeg ? 1.0 : 0.5;

    // Every point near the truth; which piece, and where along it.
    std::vector<std::size_t> piece(points.size());
    std::vector<double> arc(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        double best = 1e9;
        for (std::size_t k = 0; k < chart.truth.size(); ++k) {
            double a = 0;
            const double d = Distance(chart.truth[k], points[i], &a);
            if (d < best) best = d, piece[i] = k, arc[i] = a;
        }
        EXPECT_LE(best, allowed) << "point " << i << " at (" << points[i].x() << ", " << points[i].y() << ")";
    }

    if (sc.mode == ExtractMode::Curve) {
        // Ordered by X; no hole wider than twice the spacing within a piece, none at its ends.
        for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].x(), points[i].x());
        for (std::size_t k = 0; k < chart.truth.size(); ++k) {
            std::vector<double> xs{chart.truth[k].front().x()};
            for (std::size_t i = 0; i < points.size(); ++i)
                if (piece[i] == k) xs.push_back(points[i].x());
            xs.push_back(chart.truth[k].back().x());
            for (std::size_t i = 1; i < xs.size(); ++i)
                EXPECT_LE(xs[i] - xs[i - 1], 2 * options.spacing + 1e-6)
                    << "piece " << k << " near x = " << xs[i];
        }
        return;
    }
    // Path: one piece, followed from its left end in drawing order, evenly spaced, end to end. Near a
    // crossing the nearest place on the truth can be the other pass, so the order check allows a
    // point to match any place within reach on the way on.
    const Polyline& truth = chart.truth[0];
    const double total = ArcLength(truth);
    double along = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double next = 1e9, arcAt = 0;
        for (std::size_t j = 1; j < truth.size();
             ++j, arcAt += std::hypot(truth[j].x() - truth[j - 1].x(), truth[j].y() - truth[j - 1].y()))
            if (arcAt >= along - 1 && SegmentDistance(points[i], truth[j - 1], truth[j]) <= allowed + 0.5) {
                next = arcAt;
                break;
            }
        ASSERT_LT(next, 1e9) << "point " << i << " goes back against the drawing order";
        EXPECT_LE(next - std::max(along, 0.0), 2 * options.spacing + 1) << "hole before point " << i;
        along = next;
    }
    EXPECT_LE(arc.front(), 2 * options.spacing);
    EXPECT_GE(along, total - 2 * options.spacing);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double step = std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
        EXPECT_LE(step, options.spacing + 0.01) << "spacing before point " << i;
    }
}

const StrokeCase kStrokeCases[] = {
    {"Wave", ExtractMode::Curve, WaveChart, 1, 90, 170},
    {"Wave", ExtractMode::Curve, WaveChart, 2},
    {"Wave", ExtractMode::Curve, WaveChart, 3},
    {"Wave", ExtractMode::Curve, WaveChart, 4},
    {"Wave", ExtractMode::Curve, WaveChart, 1.5},
    {"Dashed", ExtractMode::Curve, DashedChart, 2},
    {"Crossing", ExtractMode::Curve, CrossingChart, 2},
    {"WavePath", ExtractMode::Path, WaveChart, 2},
    {"CrossingPath", ExtractMode::Path, CrossingChart, 2},
    {"Loop", ExtractMode::Path, LoopChart, 2},
    {"Loop", ExtractMode::Path, LoopChart, 1, 210, 190},
    {"Loop", ExtractMode::Path, LoopChart, 1.5, 90, 170},
    {"Steps", ExtractMode::Path, StepChart, 2},
};

INSTANTIATE_TEST_SUITE_P(Charts, StrokeAccuracy,
                         ::testing::Combine(::testing::ValuesIn(kStrokeCases), ::testing::Bool()),
                         [](const auto& info) {
                             return CaseName(std::get<0>(info.param), std::get<1>(info.param));
                         });

// ------------------------------------------------------------------ markers

struct MarkerCase {
    const char* name;
    void (*draw)(QPainter&, QPointF centre, double size);
    double size;
    double overlapAllowance;  // how far a centre of touching markers may be off
};

void Disc(QPainter& p, QPointF c, double r) {
    p.drawEllipse(c, r, r);
}
void Square(QPainter& p, QPointF c, double r) {
    p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
}
void Triangle(QPainter& p, QPointF c, double r) {
    // Centroid at c.
    p.drawPolygon(
        QPolygonF{c + QPointF(0, -r * 1.2), c + QPointF(r * 1.04, r * 0.6), c + QPointF(-r * 1.04, r * 0.6)});
}

class MarkerAccuracy : public ::testing::TestWithParam<std::tuple<MarkerCase, bool>> {};

TEST_P(MarkerAccuracy, EveryMarkerOnceAndNothingElse) {
    const auto& [mc, jpeg] = GetParam();
    // A scatter on a jittered lattice, some pairs overlapping, with other-colour markers, grid and text.
    std::vector<QPointF> centres;
    std::vector<bool> touching;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 4; ++j) {
            const QPointF c(40 + 52 * i + 7.3 * std::sin(i * 3.1 + j),
                            45 + 58 * j + 6.1 * std::cos(i + 2.7 * j));
            centres.push_back(c);
            touching.push_back((i + j) % 3 == 0);
            if (touching.back()) {
                centres.push_back(c + QPointF(1.5 * mc.size, 0.45 * mc.size));
                touching.push_back(true);
            }
        }
    QImage img = Blank();
    {
        QPainter p(&img);
        DrawFurniture(p);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(kOther);
        for (int i = 0; i < 6; ++i) mc.draw(p, QPointF(66 + 52 * i, 20 + 58 * (i % 4)), mc.size);
        p.setBrush(kInk);
        for (const QPointF& c : centres) mc.draw(p, c, mc.size);
    }
    if (jpeg) img = AsJpeg(img);
    ExtractOptions options;
    options.color = kInk;
    options.tolerance = jpeg ? 90 : 60;
    options.mode = ExtractMode::Markers;
    const std::vector<QPointF> found = InPixels(ExtractPoints(img, options));

    std::vector<int> matches(found.size(), 0);
    for (std::size_t m = 0; m < centres.size(); ++m) {
        const double allowed = (touching[m] ? mc.overlapAllowance : 0.5) + (jpeg ? 0.5 : 0);
        int hits = 0;
        for (std::size_t f = 0; f < found.size(); ++f)
            if (std::hypot(found[f].x() - centres[m].x(), found[f].y() - centres[m].y()) <= allowed)
                ++hits, ++matches[f];
        EXPECT_EQ(hits, 1) << "marker " << m << " at (" << centres[m].x() << ", " << centres[m].y() << ")";
    }
    for (std::size_t f = 0; f < found.size(); ++f)
        EXPECT_EQ(matches[f], 1) << "found (" << found[f].x() << ", " << found[f].y() << ")";
    for (std::size_t f = 1; f < found.size(); ++f)
        EXPECT_TRUE(found[f - 1].x() < found[f].x() ||
                    (found[f - 1].x() == found[f].x() && found[f - 1].y() <= found[f].y()));
}

const MarkerCase kMarkerCases[] = {
    {"Discs", Disc, 6, 1.0},
    {"SmallDiscs", Disc, 3.5, 1.0},
    {"Squares", Square, 5, 1.0},
    {"Triangles", Triangle, 7, 1.5},
};

INSTANTIATE_TEST_SUITE_P(Charts, MarkerAccuracy,
                         ::testing::Combine(::testing::ValuesIn(kMarkerCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_jpeg" : "");
                         });

// ------------------------------------------------------------------ the contract's edges

TEST(Extraction, PixelCentresMapToRelativeCoordinatesInEveryPictureFormat) {
    // A 3 x 3 block centred on pixel (11, 21): its centre is that pixel's centre.
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 20; y <= 22; ++y)
        for (int x = 10; x <= 12; ++x) img.setPixelColor(x, y, kInk);
    ExtractOptions options;
    options.color = kInk;
    options.mode = ExtractMode::Markers;
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_ARGB32,
                             QImage::Format_Indexed8, QImage::Format_RGB16}) {
        const auto points = ExtractPoints(img.convertToFormat(f), options);
        ASSERT_EQ(points.size(), 1u) << f;
        EXPECT_NEAR(points[0].relX, 11.5 / 40, 1e-9) << f;
        EXPECT_NEAR(points[0].relY, 21.5 / 30, 1e-9) << f;
    }
}

TEST(Extraction, AreaLimitsTheSearchAndNothingFoundIsEmpty) {
    const StrokeChart chart = WaveChart(2);
    ExtractOptions options;
    options.color = kInk;
    options.area = QRect(100, 0, 100, kH);
    for (ExtractMode mode : {ExtractMode::Curve, ExtractMode::Path}) {
        options.mode = mode;
        const auto points = InPixels(ExtractPoints(chart.picture, options));
        ASSERT_FALSE(points.empty());
        for (const QPointF& p : points) {
            EXPECT_GE(p.x(), 100);
            EXPECT_LE(p.x(), 200);
        }
    }
    const struct {
        const char* what;
        QColor color;
        QRect area;
    } empty[] = {
        {"a colour the picture lacks", QColor(0, 200, 0), {}},
        {"an area outside the picture", kInk, QRect(500, 400, 50, 50)},
        {"no colour chosen", QColor(), {}},
    };
    for (const auto& e : empty)
        for (ExtractMode mode : {ExtractMode::Curve, ExtractMode::Path, ExtractMode::Markers}) {
            options.color = e.color, options.area = e.area, options.mode = mode;
            EXPECT_TRUE(ExtractPoints(chart.picture, options).empty()) << e.what << " " << int(mode);
        }
    EXPECT_TRUE(ExtractPoints(QImage(), options).empty());
}

// The map behind Path and Markers keeps only the parts of rows with some of the colour and passes over
// runs of one colour by the word: it must still give every pixel the coverage of the pixel alone.
TEST(Extraction, CoverageMapHoldsTheCoverageOfEveryPixel) {
    // Rows of runs 1 to 40 pixels long of the colour, blends of it, the page, grid grey and another
    // colour, with any alpha; and a chart through JPEG, where no two neighbours need be alike.
    QImage runs(203, 61, QImage::Format_ARGB32);
    const QRgb palette[] = {qRgb(255, 255, 255), kInk.rgb(),  qRgb(228, 142, 142),
                            qRgb(242, 200, 200), kGrid.rgb(), kOther.rgb()};
    std::mt19937 random(7);
    for (int y = 0; y < runs.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(runs.scanLine(y));
        for (int x = 0; x < runs.width();) {
            const QRgb c = palette[random() % std::size(palette)] & 0xFFFFFF;
            for (int n = 1 + int(random() % 40); n > 0 && x < runs.width(); --n)
                line[x++] = c | (random() % 256) << 24;
        }
    }
    const QImage chart = AsJpeg(WaveChart(2).picture);
    // Each with an area that holds some of the colour.
    const struct {
        const char* what;
        QImage picture;
        QRect part;
    } pictures[] = {
        {"runs, ARGB32", runs, QRect(13, 5, 171, 49)},
        {"runs, RGB888", runs.convertToFormat(QImage::Format_RGB888), QRect(13, 5, 171, 49)},
        {"JPEG chart", chart, QRect(13, 150, 171, 49)},
        {"JPEG chart, RGB32", chart.convertToFormat(QImage::Format_RGB32), QRect(13, 150, 171, 49)}};
    for (const auto& [what, picture, part] : pictures)
        for (const QRect area : {QRect(), part}) {
            ExtractOptions options;
            options.color = kInk;
            options.tolerance = 90;
            options.area = area;
            const ColourMatch match(picture, options);
            const CoverageMap map(match, {}, {});
            const QRect& a = match.Area();
            int covered = 0;
            for (int y = a.top() - 2; y <= a.bottom() + 2; ++y)
                for (int x = a.left() - 2; x <= a.right() + 2; ++x) {
                    const int expected = a.contains(x, y) ? match.Coverage(x, y) : 0;
                    covered += expected > 0;
                    ASSERT_EQ(map.At(x, y), expected) << what << " at (" << x << ", " << y << ")";
                }
            EXPECT_GT(covered, 100) << what;
            // A patch across the area's corner reads the same.
            const QRect patch(a.right() - 30, a.top() - 3, 40, 20);
            std::vector<std::uint8_t> got(std::size_t(patch.width()) * patch.height());
            map.Patch(patch, got.data());
            for (int y = 0; y < patch.height(); ++y)
                for (int x = 0; x < patch.width(); ++x)
                    ASSERT_EQ(got[std::size_t(y) * patch.width() + x],
                              map.At(patch.left() + x, patch.top() + y))
                        << what << " patch at (" << x << ", " << y << ")";
        }
}

// Pictures where the colour covers far more than a line: the path finder takes the whole match for one
// stroke hundreds of pixels wide (up to a thousand) and samples across all of it.
TEST(Extraction, MatchesHundredsOfPixelsWideGivePointsInsideThePicture) {
    QImage page(2000, 1200, QImage::Format_RGB888);
    page.fill(Qt::white);
    // A grey scan with noise, every pixel within 255 of the dark grey picked.
    QImage scan(1000, 800, QImage::Format_RGB888);
    std::mt19937 random(11);
    for (int y = 0; y < scan.height(); ++y)
        for (int x = 0; x < scan.width(); ++x) {
            const int g = 140 + int(random() % 60);
            scan.setPixel(x, y, qRgb(g, g, g));
        }
    // A band 70 pixels wide from x = 20 to 400 about y = 150.
    QImage band = Blank();
    {
        QPainter p(&band);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(kInk, 70, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(20, 150), QPointF(400, 150));
    }
    const struct {
        const char* what;
        QImage picture;
        QColor color;
        int tolerance;
        QRectF stroke;  // where every point must lie
        bool endToEnd;  // the path runs from the stroke's left end to its right end
    } cases[] = {
        {"a white page with the background picked", page, Qt::white, 60, QRectF(0, 0, 2000, 1200), false},
        {"a grey scan at tolerance 255", scan, QColor(60, 60, 60), 255, QRectF(0, 0, 1000, 800), false},
        {"a band 70 pixels wide", band, kInk, 60, QRectF(20, 115, 380, 70), true},
    };
    for (const auto& c : cases)
        for (ExtractMode mode : {ExtractMode::Curve, ExtractMode::Path, ExtractMode::Markers}) {
            ExtractOptions options;
            options.color = c.color;
            options.tolerance = c.tolerance;
            options.mode = mode;
            options.spacing = 8;
            const std::vector<RelPoint> rel = ExtractPoints(c.picture, options);
            if (mode != ExtractMode::Markers) {
                ASSERT_FALSE(rel.empty()) << c.what << " " << int(mode);
            }
            for (const RelPoint& r : rel) {
                const QPointF at(r.relX * c.picture.width(), r.relY * c.picture.height());
                EXPECT_TRUE(c.stroke.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
                    << c.what << " " << int(mode) << ": (" << at.x() << ", " << at.y() << ")";
            }
            if (mode == ExtractMode::Path && c.endToEnd) {
                EXPECT_LT(rel.front().relX * c.picture.width(), c.stroke.left() + 2 * options.spacing)
                    << c.what;
                EXPECT_GT(rel.back().relX * c.picture.width(), c.stroke.right() - 2 * options.spacing)
                    << c.what;
            }
        }
}

TEST(Extraction, CancellingReturnsNoPoints) {
    const StrokeChart chart = WaveChart(2);
    ExtractOptions options;
    options.color = kInk;
    for (ExtractMode mode : {ExtractMode::Curve, ExtractMode::Path, ExtractMode::Markers}) {
        options.mode = mode;
        int reports = 0;
        const ExtractControl stop{[] { return true; }, [&](int) { ++reports; }};
        EXPECT_TRUE(ExtractPoints(chart.picture, options, stop).empty()) << int(mode);
    }
}

}  // namespace

// ------------------------------------------------------------------ the colour test

// A pixel farther from the picked colour than the tolerance never counts, however it lies against the
// background; within it, the nearer the more. The cases are the colours of charts where the old test
// took the furniture for the line.
TEST(ColourTest, NothingBeyondTheToleranceCountsAndNearerCountsMore) {
    const struct {
        const char* what;
        QColor pick, pixel;
    } beyond[] = {
        {"a purple curve, a grey grid line 79 away", QColor(148, 103, 189), QColor(176, 176, 176)},
        {"a blue-grey pick from a JPEG, the black frame 142 away", QColor(95, 124, 140), QColor(0, 0, 0)},
        {"vermilion triangles, orange circles 67 away", QColor(213, 94, 0), QColor(230, 159, 0)},
        {"a colour past the pick on the line from the page", QColor(200, 120, 120), QColor(120, 0, 0)},
    };
    for (const auto& [what, pick, pixel] : beyond) {
        QImage img(4, 1, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.setPixelColor(1, 0, pixel);
        ExtractOptions options;
        options.color = pick;
        options.tolerance = 60;
        const ColourMatch match(img, options);
        EXPECT_EQ(match.Coverage(1, 0), 0) << what;
    }
    // Along a line of pixels ever farther from the pick: whole near it, then less and less, at the
    // tolerance still a little, one step beyond nothing.
    const QColor pick(40, 90, 160);
    QImage ramp(70, 1, QImage::Format_RGB32);
    for (int d = 0; d < ramp.width(); ++d) ramp.setPixelColor(d, 0, QColor(40 + d, 90, 160));
    ExtractOptions options;
    options.color = pick;
    options.tolerance = 60;
    const ColourMatch match(ramp, options);
    EXPECT_EQ(match.Coverage(0, 0), ColourMatch::kFull);
    EXPECT_EQ(match.Coverage(30, 0), ColourMatch::kFull);
    for (int d = 31; d <= 60; ++d) EXPECT_LT(match.Coverage(d, 0), match.Coverage(d - 1, 0)) << d;
    EXPECT_GE(match.Coverage(60, 0), ColourMatch::kFaint);
    EXPECT_EQ(match.Coverage(61, 0), 0);
    // Tolerance 0: the colour itself only.
    options.tolerance = 0;
    const ColourMatch exact(ramp, options);
    EXPECT_EQ(exact.Coverage(0, 0), ColourMatch::kFull);
    EXPECT_EQ(exact.Coverage(1, 0), 0);
}

// The smallest case of furniture taken for the line: a white page with one 2-pixel grey line, the
// purple pick, tolerance 60. No mode finds anything, and the tint shows nothing.
TEST(ColourTest, AGreyLineIsNoPurpleCurve) {
    QImage img(200, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(QColor(176, 176, 176), 2));
    p.drawLine(QPointF(0, 60), QPointF(200, 60));
    p.setPen(QPen(QColor(176, 176, 176), 2));
    p.drawLine(QPointF(10, 10), QPointF(190, 110));
    p.end();
    ExtractOptions options;
    options.color = QColor(148, 103, 189);
    options.tolerance = 60;
    for (ExtractMode mode : {ExtractMode::Curve, ExtractMode::Path, ExtractMode::Markers}) {
        options.mode = mode;
        EXPECT_TRUE(ExtractPoints(img, options).empty()) << int(mode);
        options.seed = QPointF(100.5, 60.5);
        EXPECT_TRUE(ExtractPoints(img, options).empty()) << int(mode) << " from a click on the line";
        options.seed.reset();
    }
    const QImage tint = MatchTint(img, options, QRectF(0, 0, 200, 120), QRect(0, 0, 200, 120), Qt::cyan);
    ASSERT_FALSE(tint.isNull());
    for (int y = 0; y < tint.height(); ++y)
        for (int x = 0; x < tint.width(); ++x) ASSERT_EQ(qAlpha(tint.pixel(x, y)), 0) << x << ", " << y;
}

// The tint shows exactly the pixels that count: a pixel is tinted where its coverage is above zero and
// nowhere else, on a JPEG chart where coverage takes every value.
TEST(ColourTest, TheTintShowsExactlyThePixelsThatCount) {
    const QImage picture = AsJpeg(WaveChart(2).picture);
    ExtractOptions options;
    options.color = kInk;
    options.tolerance = 60;
    const ColourMatch match(picture, options);
    const QImage tint = MatchTint(picture, options, QRectF(0, 0, kW, kH), QRect(0, 0, kW, kH), Qt::cyan);
    ASSERT_EQ(tint.size(), picture.size());
    int counted = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool counts = match.Coverage(x, y) > 0;
            counted += counts;
            ASSERT_EQ(qAlpha(tint.pixel(x, y)) > 0, counts) << x << ", " << y;
        }
    EXPECT_GT(counted, 500);
}

// ------------------------------------------------------------------ the stroke under the click

// Two strokes of one colour, a frame and grid lines of it too: Curve and Path follow the stroke the
// click was on, never the furniture, and without a click Curve takes a stroke rather than the frame.
TEST(Seed, CurveAndPathFollowTheClickedStroke) {
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kInk, 2));
    p.drawRect(QRectF(20, 20, kW - 40, kH - 40));                          // the frame
    for (int y = 80; y < kH - 20; y += 60) p.drawLine(20, y, kW - 20, y);  // grid lines
    auto upper = [](double x) { return 60 + 30 * std::sin(x / 40.0); };
    auto lower = [](double x) { return 220 + 25 * std::cos(x / 35.0); };
    Polyline up = Sampled([&](double x) { return QPointF(x, upper(x)); }, 40, kW - 40, 400);
    Polyline down = Sampled([&](double x) { return QPointF(x, lower(x)); }, 40, kW - 40, 400);
    Stroke(p, up, 2);
    Stroke(p, down, 2);
    p.end();
    for (const auto& [truth, seed] :
         {std::pair{&up, QPointF(200.5, upper(200.5))}, std::pair{&down, QPointF(200.5, lower(200.5))}})
        for (ExtractMode mode : {ExtractMode::Curve, ExtractMode::Path}) {
            ExtractOptions options;
            options.color = kInk;
            options.mode = mode;
            options.spacing = 5;
            options.seed = seed;
            const std::vector<QPointF> points = InPixels(ExtractPoints(img, options));
            ASSERT_GT(points.size(), 60u) << int(mode);
            double first = 1e9, last = -1e9;
            for (const QPointF& q : points) {
                EXPECT_LE(Distance(*truth, q), 1.0) << int(mode) << " at (" << q.x() << ", " << q.y() << ")";
                first = std::min(first, q.x()), last = std::max(last, q.x());
            }
            EXPECT_LE(first, 50) << int(mode);
            EXPECT_GE(last, kW - 50) << int(mode);
        }
}

// ------------------------------------------------------------------ Curve, complete

// A point at every step where the curve exists: on a steep stretch (up to 5 px per px) as on a flat
// one, and in a dash gap from the nearest column within half a step; a true gap longer than a step
// stays a gap.
TEST(CurveSteps, EveryStepOnSteepStretchesAndAcrossDashGaps) {
    auto sigmoid = [](double x) {
        return 150 + 110 * std::tanh((x - 210) / 40.0);
    };  // slope 2.75 at the middle
    const struct {
        const char* what;
        std::vector<std::pair<double, double>> pieces;  // drawn stretches of X
        double spacing;
    } cases[] = {
        {"solid", {{20, 400}}, 5},
        {"dashes of 9 px, gaps of 3", {}, 5},
        {"a gap of 30 px", {{20, 185}, {215, 400}}, 5},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<double, double>> pieces = c.pieces;
        if (pieces.empty())
            for (double x = 20; x + 9 <= 400; x += 12) pieces.emplace_back(x, x + 9);
        QImage img(kW, kH, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        std::vector<Polyline> truth;
        for (const auto& [x0, x1] : pieces) {
            truth.push_back(Sampled([&](double x) { return QPointF(x, sigmoid(x)); }, x0, x1, 200));
            Stroke(p, truth.back(), 2);
        }
        p.end();
        ExtractOptions options;
        options.color = kInk;
        options.spacing = c.spacing;
        options.seed = QPointF(100.5, sigmoid(100.5));
        const std::vector<QPointF> points = InPixels(ExtractPoints(img, options));
        ASSERT_FALSE(points.empty()) << c.what;
        for (const QPointF& q : points) {
            double best = 1e9;
            for (const Polyline& t : truth) best = std::min(best, Distance(t, q));
            EXPECT_LE(best, 1.0) << c.what << " at (" << q.x() << ", " << q.y() << ")";
        }
        // No hole between consecutive points wider than a step and a half, but over the true gap.
        for (std::size_t i = 1; i < points.size(); ++i) {
            const double dx = points[i].x() - points[i - 1].x();
            const bool acrossGap = points[i - 1].x() < 200 && points[i].x() > 200 && c.pieces.size() == 2;
            if (acrossGap)
                EXPECT_GE(dx, 30) << c.what << ": a point in the true gap";
            else
                EXPECT_LE(dx, 1.5 * c.spacing + 1e-9) << c.what << " after x = " << points[i - 1].x();
        }
        EXPECT_LE(points.front().x(), pieces.front().first + c.spacing) << c.what;
        EXPECT_GE(points.back().x(), pieces.back().second - c.spacing) << c.what;
    }
}
