// The layered scene gives the pixels of the scene composed in one pass: the picture layer after pans,
// points appended over the scene, and points taken back.
#include "output/SceneDrawing.h"
#include "output/SceneLayers.h"
#include "platform/Colors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include <QPainter>
#include <QPolygon>

namespace {

// A picture with a different colour in every pixel, so any shifted or repeated pixel shows.
QImage Pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
    return img;
}

QImage Blank(QSize size) {
    QImage c(size, QImage::Format_RGB32);
    c.fill(Qt::black);
    return c;
}

// The first differing pixel, or an empty string.
std::string Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

TEST(PictureLayer, APanMovesThePixelsAndStretchesOnlyWhatItUncovers) {
    const QImage picture = Pattern(120, 90);
    const QSize size(200, 150);
    const struct {
        TRect start;
        int dx, dy;
    } pans[] = {
        {{10, 10, 250, 190}, 7, -3},   // enlarged: every picture pixel covers two canvas pixels
        {{-50, -40, 70, 50}, 30, 25},  // 1:1, partly outside
        {{20, 30, 80, 75}, -15, 40},   // shrunk
        {{0, 0, 200, 150}, 300, 0},    // out of the view altogether
        {{-1000, -800, 1400, 1000}, 1, 1},
    };
    for (const auto& p : pans) {
        PictureLayer layer;
        QImage canvas = Blank(size);
        layer.CopyTo(canvas, &picture, p.start);
        const TRect moved{p.start.Left + p.dx, p.start.Top + p.dy, p.start.Right + p.dx,
                          p.start.Bottom + p.dy};
        layer.CopyTo(canvas, &picture, moved);
        QImage expected = Blank(size);
        ComposeScene(expected, &picture, moved, Calibration{}, LineList{}, u'.');
        EXPECT_EQ(Difference(canvas, expected), "") << "pan by " << p.dx << "," << p.dy;
    }
}

// The scene composed in one pass on a fresh canvas.
QImage OnePass(const QImage& picture, QSize device, const TRect& D, const Calibration& calibration,
               const LineList& lines, double scale) {
    QImage c = Blank(device);
    PictureLayer fresh;
    fresh.CopyTo(c, &picture, D);
    DrawCalibration(c, D, calibration, u'.', scale);
    DrawLines(c, D, lines, scale);
    return c;
}

// Runs a scene check for pens 1 to 3 pixels wide at scales 1 and 2: a 220 x 170 canvas with the picture
// rectangle at 20, 15 - 200, 150 (logical pixels), given in device pixels.
void ForEachPenAndScale(
    const std::function<void(int width, double scale, QSize device, const TRect& D)>& check) {
    const QSize size(220, 170);
    const TRect R{20, 15, 200, 150};
    for (int width : {1, 2, 3}) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE("width " + std::to_string(width) + " scale " + std::to_string(scale));
            check(
                width, scale, size * scale,
                TRect{int(R.Left * scale), int(R.Top * scale), int(R.Right * scale), int(R.Bottom * scale)});
        }
    }
}

DataPointList* AddLine(LineList& lines, TColor colour, int width) {
    lines.push_back(std::make_unique<DataPointList>(colour, psSolid, "L", width));
    return lines.back().get();
}

void Append(DataPointList* line, double relX, double relY) {
    auto* p = new DataPoint;
    p->relX = relX;
    p->relY = relY;
    ASSERT_TRUE(line->AddPoint(p));
}

TEST(DrawnPoints, AppendedAndTakenBackGiveTheOnePassScene) {
    const QImage picture = Pattern(160, 120);
    Calibration calibration;
    calibration.xMinSet = calibration.xMaxSet = true;
    calibration.xMinRef = {0.1, 0.9};
    calibration.xMaxRef = {0.9, 0.85};
    // Points inside, on edges, far outside (clipped segments), repeated on one pixel, across the markers.
    const RelPoint path[] = {{0.2, 0.2}, {0.5, 0.5}, {0.5, 0.5},   {0.50001, 0.5}, {3.0, -2.0},
                             {0.9, 0.1}, {-5, 0.6},  {40, 0.61},   {0.1, 0.9},     {0.0, 0.0},
                             {1.0, 1.0}, {0.3, 0.7}, {0.31, 0.69}, {1e6, -1e6},    {0.6, 0.4}};
    ForEachPenAndScale([&](int width, double scale, QSize device, const TRect& D) {
        LineList lines;
        AddLine(lines, 0xFF00FF, 1);
        Append(lines[0].get(), 0.4, 0.1);
        Append(lines[0].get(), 0.45, 0.95);
        DataPointList* line = AddLine(lines, clLime, width);

        auto onePass = [&] { return OnePass(picture, device, D, calibration, lines, scale); };
        PictureLayer layer;
        DrawnPointsUndo undo;
        QImage canvas = Blank(device);
        layer.CopyTo(canvas, &picture, D);
        DrawCalibration(canvas, D, calibration, u'.', scale);
        DrawLines(canvas, D, lines, scale);

        std::vector<QImage> steps{canvas};
        for (const RelPoint& p : path) {
            const int first = line->PointCount();
            Append(line, p.relX, p.relY);
            undo.Keep(canvas, TailBounds(canvas.size(), D, *line, first, scale), line, first);
            DrawLineTail(canvas, D, *line, first, scale);
            ASSERT_EQ(Difference(canvas, onePass()), "") << "after point " << first;
            steps.push_back(canvas);
        }
        for (int count = line->PointCount() - 1; count >= 0; --count) {
            line->DeleteLastPoint();
            QRect changed;
            ASSERT_TRUE(undo.TakeBack(canvas, line, count, changed));
            ASSERT_EQ(Difference(canvas, steps[std::size_t(count)]), "") << "back to " << count << " points";
        }
        // Nothing kept for another line: the caller recomposes.
        QRect changed;
        EXPECT_FALSE(undo.TakeBack(canvas, lines[0].get(), 1, changed));
    });
}

TEST(MovedPoints, RedrawingTheirAreaGivesTheOnePassScene) {
    const QImage picture = Pattern(160, 120);
    Calibration calibration;
    calibration.xMinSet = calibration.yMaxSet = true;
    calibration.xMinRef = {0.1, 0.9};
    calibration.yMaxRef = {0.12, 0.1};
    // Which points move where: inside, onto an edge, far off (clipped segments), onto a neighbour's
    // pixel, the first and the last point, two at once.
    const struct {
        std::vector<int> indices;
        RelPoint to;
    } moves[] = {{{3}, {0.52, 0.47}}, {{3}, {0.0, 1.0}}, {{5}, {4.0, -3.0}},   {{2}, {0.5, 0.5}},
                 {{0}, {0.33, 0.8}},  {{9}, {1e6, 0.5}}, {{4, 6}, {0.7, 0.2}}, {{7}, {0.21, 0.2}}};
    ForEachPenAndScale([&](int width, double scale, QSize device, const TRect& D) {
        LineList lines;
        DataPointList* moved = AddLine(lines, clLime, width);
        for (const RelPoint& p : {RelPoint{0.2, 0.2},
                                  {0.5, 0.5},
                                  {0.5, 0.5},
                                  {0.50001, 0.5},
                                  {3.0, -2.0},
                                  {0.9, 0.1},
                                  {-5, 0.6},
                                  {0.3, 0.7},
                                  {0.31, 0.69},
                                  {0.6, 0.4}})
            Append(moved, p.relX, p.relY);
        // Lines before and after it, one crossing everything, one dashed below the picture, away from the
        // moves.
        DataPointList* before = AddLine(lines, 0xFF00FF, 1);
        std::swap(lines[0], lines[1]);
        Append(before, 0.05, 0.5), Append(before, 0.95, 0.45);
        DataPointList* after = AddLine(lines, 0x0000FF, 2);
        Append(after, 0.5, 0.05), Append(after, 0.45, 0.95), Append(after, 0.8, 0.9);
        DataPointList* dashed = AddLine(lines, 0x00FFFF, 1);
        dashed->style = psDash;
        Append(dashed, 0.02, 1.08), Append(dashed, 0.1, 1.09);

        auto onePass = [&] { return OnePass(picture, device, D, calibration, lines, scale); };
        PictureLayer layer;
        QImage canvas = Blank(device);
        layer.CopyTo(canvas, &picture, D);
        QImage scratch = canvas;
        canvas = onePass();
        // The area composed again on the scratch canvas and copied into the scene.
        const auto recompose = [&](const QRect& area) {
            layer.Restore(scratch, area);
            DrawCalibration(scratch, D, calibration, u'.', scale);
            DrawLinesIn(scratch, D, lines, scale, area);
            for (int y = area.top(); y <= area.bottom(); ++y)
                std::memcpy(canvas.scanLine(y) + 4 * area.left(), scratch.constScanLine(y) + 4 * area.left(),
                            4 * std::size_t(area.width()));
        };
        for (const auto& m : moves) {
            QRect area = PointsBounds(canvas.size(), D, *moved, m.indices, scale);
            for (int i : m.indices) {
                DataPoint* p = moved->GetPoint(i);
                p->relX = m.to.relX, p->relY = m.to.relY;
            }
            recompose(area | PointsBounds(canvas.size(), D, *moved, m.indices, scale));
            ASSERT_EQ(Difference(canvas, onePass()), "") << "after moving point " << m.indices[0];
        }
        // The dashed line goes on across the others: its new segment's area, composed again, has the
        // pattern of one pass.
        Append(dashed, 0.5, 0.5);
        recompose(TailBounds(canvas.size(), D, *dashed, dashed->PointCount() - 1, scale));
        EXPECT_EQ(Difference(canvas, onePass()), "");
    });
}

// A patterned line of a wide pen drawn within an area gives the pixels of the whole drawing there: random
// polylines at every angle, long and short steps, in every pattern, pen and scale, over random areas. (An
// area drawn on a device of its own size failed here about once in a hundred cases, mostly dotted pens.)
TEST(PatternedLinesInAnArea, GiveTheWholeDrawingsPixels) {
    std::uint32_t seed = 2024;
    auto next = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    const int cases = 300;
    const QSize size(160, 120);
    for (int c = 0; c < cases; ++c) {
        const double scale = std::array{1.0, 1.5, 2.0, 1.25}[std::size_t(next(4))];
        const QSize device = size * scale;
        const TRect R{int(10 * scale), int(8 * scale), int(150 * scale), int(112 * scale)};
        LineList lines;
        DataPointList* line = AddLine(lines, 0xFF00FF, 2 + next(3));
        line->style = std::array{psDash, psDot, psDashDot, psDashDotDot}[std::size_t(next(4))];
        const int points = 2 + next(60);
        double x = next(1000) / 1000.0, y = next(1000) / 1000.0;
        for (int i = 0; i < points; ++i) {
            Append(line, x, y);
            const double step = next(4) == 0 ? 0.4 : 0.03;
            x += (next(2001) - 1000) / 1000.0 * step, y += (next(2001) - 1000) / 1000.0 * step;
        }
        QImage whole = Blank(device);
        DrawLines(whole, R, lines, scale);
        const QRect area(next(device.width() - 4), next(device.height() - 4), 4 + next(40), 4 + next(40));
        QImage in = Blank(device);
        DrawLinesIn(in, R, lines, scale, area);
        const QRect a = area & in.rect();
        ASSERT_EQ(Difference(in.copy(a), whole.copy(a)), "") << "case " << c;
    }
}

// A composition leaves out the segments that lie under the markers of their ends. Every short segment,
// in every direction, at every pen the data dialog offers and at the usual scales, drawn both ways.
TEST(ShortSegments, UnderTheirMarkersGiveTheSamePixelsAsDrawn) {
    const QSize device(16 * 48, 16 * 48);
    const TRect R{0, 0, device.width(), device.height()};
    const auto rel = [](int pixel, int side) { return (pixel + 0.5) / side; };
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (int width = 1; width <= 5; ++width) {
            LineList lines;
            for (int direction = 0; direction < 16; ++direction)
                for (int length = 1; length <= 16; ++length) {
                    DataPointList* line = AddLine(lines, 0x00FFFF, width);
                    const double angle = direction * 3.14159265358979 / 8 + 0.1;
                    const int x = 48 * direction + 24, y = 48 * (length - 1) + 24;
                    const int ex = x + int(std::lround(length * scale * std::cos(angle)));
                    const int ey = y + int(std::lround(length * scale * std::sin(angle)));
                    Append(line, rel(x, device.width()), rel(y, device.height()));
                    Append(line, rel(ex, device.width()), rel(ey, device.height()));
                }
            QImage whole = Blank(device), drawn = Blank(device);
            DrawLines(whole, R, lines, scale);
            DrawLinesIn(drawn, R, lines, scale, drawn.rect());  // draws every segment
            EXPECT_EQ(Difference(whole, drawn), "") << "pen " << width << ", scale " << scale;
        }
    }
}

// A line's polylines paint nothing beyond the bounds of their points grown by LineStrokeReach, the
// region a composition takes as all that a line can change: sharp turns, reversals, repeated points
// and long and short segments in every pen style, at pens of 1 to 5 pixels and the usual scales.
TEST(StrokeReach, HoldsEveryPixelALinesPolylinesPaint) {
    std::uint32_t seed = 5;
    auto next = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    const QSize size(120, 120);
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (int width = 1; width <= 5; ++width) {
            for (const TPenStyle style : {psSolid, psDash, psDot, psDashDot, psDashDotDot}) {
                DataPointList line(0x00FFFF, style, "L", width);
                const StrokeReach reach = LineStrokeReach(line, scale);
                for (int c = 0; c < 300; ++c) {
                    QPolygon points;
                    const int n = 2 + next(5), span = c % 3 == 0 ? 60 : 12;
                    for (int i = 0; i < n; ++i) {
                        if (i > 0 && next(5) == 0)
                            points << points[next(i)];  // back to an earlier point, or on the same
                        else
                            points << QPoint(30 + next(span), 30 + next(span));
                    }
                    QImage canvas = Blank(size);
                    {
                        QPainter painter(&canvas);
                        painter.setPen(LinePen(line, scale));
                        painter.drawPolyline(points);
                    }
                    const QRect bounds = points.boundingRect();
                    const QRect held =
                        bounds.adjusted(-reach.before, -reach.before, reach.after, reach.after);
                    for (int y = 0; y < size.height(); ++y) {
                        for (int x = 0; x < size.width(); ++x) {
                            if (canvas.pixel(x, y) == qRgb(0, 0, 0)) continue;
                            ASSERT_TRUE(held.contains(x, y))
                                << "pixel " << x << "," << y << ", pen " << width << ", style " << int(style)
                                << ", scale " << scale << ", case " << c << ", points " << [&] {
                                       std::string t;
                                       for (const QPoint& q : points)
                                           t += std::to_string(q.x()) + "," + std::to_string(q.y()) + " ";
                                       return t;
                                   }();
                        }
                    }
                }
            }
        }
    }
}

// A composition gives the pixels of the plainest drawing: each line in turn, the marker of every point,
// then its points' pixels joined by one polyline in its pen. Random lines inside the canvas, in every
// pen style, at the data dialog's pens of 1 to 5 pixels and wider ones a project may hold, and the usual
// scales: long jumps across the view, sharp turns,
// reversals, steps of a pixel or two and points on one pixel, drawn over each other.
TEST(Composition, GivesThePixelsOfEachLineDrawnAsOnePolylineOverItsMarkers) {
    std::uint32_t seed = 11;
    auto next = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    const QSize logical(160, 110);
    const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
    const int widths[] = {1, 2, 3, 4, 5, 8, 13};
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        const QSize device = logical * scale;
        const TRect R{0, 0, device.width(), device.height()};
        const int half = MarkerHalf(scale);
        for (int round = 0; round < 14; ++round) {
            LineList lines;
            for (int l = 0; l < 6; ++l) {
                const TColor colour = 0x00FFFFu ^ (TColor(l) * 0x3A11C5u);
                lines.push_back(std::make_unique<DataPointList>(colour, styles[(round + l) % 5], "L",
                                                                widths[(l + 2 * round) % 7]));
                double x = 20 + next(120), y = 15 + next(80);
                for (int i = 0, n = 3 + next(60); i < n; ++i) {
                    switch (next(4)) {
                        case 0:
                            x = 5 + next(150), y = 5 + next(100);
                            break;  // a jump across the view
                        case 1:
                            x += next(5) - 2, y += next(5) - 2;
                            break;  // a step or none
                        default:
                            x += next(31) - 15, y += next(31) - 15;
                            break;
                    }
                    x = std::clamp(x, 2.0, 157.0), y = std::clamp(y, 2.0, 107.0);
                    Append(lines.back().get(), x / logical.width(), y / logical.height());
                }
            }
            QImage expected = Blank(device);
            {
                QPainter painter(&expected);
                for (const auto& line : lines) {
                    QPolygon places;
                    for (int i = 0; i < line->PointCount(); ++i) {
                        int x = 0, y = 0;
                        RelativeToCanvas(R, line->At(i).relX, line->At(i).relY, x, y);
                        FillMarker(expected, x, y, line->color, half);
                        if (places.isEmpty() || places.last() != QPoint(x, y)) places << QPoint(x, y);
                    }
                    painter.setPen(LinePen(*line, scale));
                    if (places.size() >= 2) painter.drawPolyline(places);
                }
            }
            QImage drawn = Blank(device);
            DrawLines(drawn, R, lines, scale);
            ASSERT_EQ(Difference(drawn, expected), "") << "scale " << scale << ", round " << round;
        }
    }
}

// The plainest drawing of lines: each line in turn, the marker of every point, then one polyline in
// its pen through its points' pixels (a point on the pixel of the one before adds nothing to it).
QImage PlainDrawing(QImage canvas, const TRect& R, const LineList& lines, double scale) {
    const int half = MarkerHalf(scale);
    for (const auto& line : lines) {
        QPolygon places;
        for (int i = 0; i < line->PointCount(); ++i) {
            int x = 0, y = 0;
            RelativeToCanvas(R, line->At(i).relX, line->At(i).relY, x, y);
            FillMarker(canvas, x, y, line->color, half);
            if (places.isEmpty() || places.last() != QPoint(x, y)) places << QPoint(x, y);
        }
        if (places.size() < 2) continue;
        QPainter painter(&canvas);
        painter.setPen(LinePen(*line, scale));
        painter.drawPolyline(places);
    }
    return canvas;
}

// Lines of the lengths users capture and extract, 600, 5,000 and 30,000 points, in the view at its
// designed size and at display scales 1, 1.5 and 2: a whole composition, and areas of it drawn again,
// give the plain drawing's pixels. Curves across the view in every pen style and widths 1 to 3, drawn
// over each other; and zig-zags, what extraction of markers gives on a scatter (each point's neighbour
// anywhere up or down a band of the view, the band narrower the more points there are, as a plot's
// markers crowd), two of them in each case, their pens taking every style and width in turn.
TEST(Composition, OfUsersLinesGivesThePlainDrawingsPixels) {
    const QSize logical(747, 383);
    const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
    std::uint32_t seed = 3;
    auto next = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    int zigzags = 0;
    for (const int points : {600, 5000, 30000}) {
        for (const double scale : {1.0, 1.5, 2.0}) {
            const QSize device = logical * scale;
            const TRect R{int(12 * scale), int(9 * scale), int(735 * scale), int(374 * scale)};
            for (const bool zigzag : {false, true}) {
                SCOPED_TRACE(std::to_string(points) + " points, scale " + std::to_string(scale) +
                             (zigzag ? ", zig-zags" : ", curves"));
                LineList lines;
                const double band = 0.96 * std::sqrt(600.0 / points);
                for (int l = 0; l < (zigzag ? 2 : 5); ++l) {
                    const int z = zigzags++;
                    DataPointList* line = AddLine(lines, 0x00FFFFu ^ (TColor(l) * 0x3A11C5u),
                                                  1 + (zigzag ? z / 5 : l + points) % 3);
                    line->style = styles[(zigzag ? z : l) % 5];
                    const double middle = 0.2 + 0.6 * next(1000) / 1000.0;
                    for (int i = 0; i < points; ++i) {
                        const double x = 0.01 + 0.98 * i / points;
                        const double y =
                            zigzag ? std::clamp(middle + band * (next(1000) / 1000.0 - 0.5), 0.02, 0.98)
                                   : 0.5 + 0.4 * std::sin(x * (7 + l) + l) * (0.4 + 0.12 * l);
                        Append(line, x, y);
                    }
                }
                const QImage expected = PlainDrawing(Blank(device), R, lines, scale);
                QImage drawn = Blank(device);
                DrawLines(drawn, R, lines, scale);
                ASSERT_EQ(Difference(drawn, expected), "") << "whole composition";
                // Areas drawn again over the canvas, as after a capture, an undo or a moved point.
                for (int a = 0; a < 6; ++a) {
                    const QRect area(next(device.width() - 40), next(device.height() - 40), 8 + next(120),
                                     8 + next(120));
                    QImage in = Blank(device);
                    DrawLinesIn(in, R, lines, scale, area);
                    const QRect held = area & in.rect();
                    ASSERT_EQ(Difference(in.copy(held), expected.copy(held)), "")
                        << "area " << area.x() << "," << area.y() << " " << area.width() << "x"
                        << area.height();
                }
            }
        }
    }
}

// Dense scatters, whose markers fill what most of their segments cross, one with a hole that its
// markers leave open and its segments cross, one of a dozen markers far apart, give the plain drawing's
// pixels in every pen style, widths 1 to 3 and at the usual scales, whole and within areas.
TEST(DenseScatters, GiveThePlainDrawingsPixels) {
    const QSize logical(300, 200);
    const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> near(0.3, 0.6);
    for (const double scale : {1.0, 1.5, 2.0}) {
        const QSize device = logical * scale;
        const TRect R{int(10 * scale), int(8 * scale), int(290 * scale), int(192 * scale)};
        for (const TPenStyle style : styles) {
            for (int width = 1; width <= 3; ++width) {
                SCOPED_TRACE("style " + std::to_string(int(style)) + ", width " + std::to_string(width) +
                             ", scale " + std::to_string(scale));
                LineList lines;
                DataPointList* filled = AddLine(lines, 0x0088FF, width);
                DataPointList* holed = AddLine(lines, 0xFF8800, width);
                DataPointList* sparse = AddLine(lines, 0x00AA44, width);
                for (DataPointList* line : {filled, holed, sparse}) line->style = style;
                for (int i = 0; i < 4000; ++i) {
                    Append(filled, near(rng), near(rng));
                    for (;;) {
                        const double x = near(rng) + 0.1, y = near(rng) - 0.1;
                        if (std::hypot((x - 0.55) / 0.06, (y - 0.35) / 0.08) > 1) {
                            Append(holed, x, y);
                            break;
                        }
                    }
                }
                for (int i = 0; i < 12; ++i) Append(sparse, near(rng) * 1.5 - 0.4, near(rng) * 1.5 - 0.4);
                const QImage expected = PlainDrawing(Blank(device), R, lines, scale);
                QImage drawn = Blank(device);
                DrawLines(drawn, R, lines, scale);
                ASSERT_EQ(Difference(drawn, expected), "") << "whole composition";
                for (const QRect area :
                     {QRect(100, 50, 60, 40), QRect(140, 60, 30, 30), QRect(0, 0, 300, 12)}) {
                    const QRect a(area.topLeft() * scale, area.size() * scale);
                    QImage in = Blank(device);
                    DrawLinesIn(in, R, lines, scale, a);
                    ASSERT_EQ(Difference(in.copy(a), expected.copy(a)), "")
                        << "area at " << area.x() << "," << area.y();
                }
            }
        }
    }
}

// A patterned line that wanders inside two dense clouds of its markers, where its markers fill what its
// segments cross, and jumps across the open gap between them now and then: the dashes across the gap
// keep the phase the pattern reaches there along the whole line, however much of it lies under markers.
TEST(DenseScatters, KeepThePatternsPhaseAcrossTheOpenGapsBetweenThem) {
    const QSize logical(300, 200);
    const TPenStyle styles[] = {psDash, psDot, psDashDot, psDashDotDot};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> across(0.2, 0.8), inside(0.0, 0.2);
    for (const double scale : {1.0, 1.5, 2.0}) {
        const QSize device = logical * scale;
        const TRect R{int(10 * scale), int(8 * scale), int(290 * scale), int(192 * scale)};
        for (const TPenStyle style : styles) {
            for (int width = 2; width <= 3; ++width) {
                SCOPED_TRACE("style " + std::to_string(int(style)) + ", width " + std::to_string(width) +
                             ", scale " + std::to_string(scale));
                LineList lines;
                DataPointList* line = AddLine(lines, 0x0088FF, width);
                line->style = style;
                for (int jump = 0; jump < 60; ++jump) {
                    // A run of short steps inside one cloud, then a jump to the other.
                    const double left = jump % 2 == 0 ? 0.05 : 0.75;
                    const int steps = 20 + int(inside(rng) * 200);
                    for (int i = 0; i < steps; ++i) Append(line, left + inside(rng), across(rng));
                }
                // The clouds filled: many markers of the same colour, in a line of their own drawn first.
                DataPointList* clouds = AddLine(lines, 0x0088FF, 1);
                std::swap(lines[0], lines[1]);
                for (int i = 0; i < 6000; ++i)
                    Append(clouds, (i % 2 == 0 ? 0.05 : 0.75) + inside(rng), across(rng));
                const QImage expected = PlainDrawing(Blank(device), R, lines, scale);
                QImage drawn = Blank(device);
                DrawLines(drawn, R, lines, scale);
                ASSERT_EQ(Difference(drawn, expected), "");
            }
        }
    }
}

// Lines of 20,000 points in shapes that try a drawing's shortcuts: runs of points on one pixel, off the
// view on every side, long and short segments, dense scatters that fill what they cover.
LineList ShapedLines(int width, TPenStyle style) {
    LineList lines;
    const auto add = [&](TColor colour, const std::function<RelPoint(int)>& at, int count = 20000) {
        lines.push_back(std::make_unique<DataPointList>(colour, style, "L", width));
        for (int i = 0; i < count; ++i) {
            const RelPoint p = at(i);
            Append(lines.back().get(), p.relX, p.relY);
        }
    };
    // A dense curve: hundreds of points on a pixel of a fitted view.
    add(0x0000FF, [](int i) { return RelPoint{i / 20000.0, 0.5 + 0.4 * std::sin(i / 900.0)}; });
    // A curve that leaves the picture far on every side and comes back, with a point that is not a number.
    add(0x00AA00, [](int i) {
        const double t = i / 20000.0 * 6.283185307179586;
        if (i == 13001) return RelPoint{std::nan(""), 0.3};
        return RelPoint{0.5 + 3 * std::cos(3 * t), 0.5 + 2.5 * std::sin(2 * t)};
    });
    // Runs of 50 points straight down a column or along a row, in steps of a quarter of a pixel to
    // three pixels (fitted, at scale 1): where the pixels between a run's ends all show, and where not.
    add(0x884400, [](int i) {
        const int run = i / 50, k = i % 50;
        const double step = 0.0015 + (run % 4) * 0.006, across = 0.1 + (run % 100) * 0.008 + k * 1e-7;
        const double along = 0.05 + k * step;
        return run % 2 ? RelPoint{along, across} : RelPoint{across, along};
    });
    // Scatter: every segment long.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.1, 1.1);
    add(
        0xFF0000,
        [&](int) {
            return RelPoint{u(rng), u(rng)};
        },
        4096);
    // A dense scatter over a small square: its segments fill the square long before the last of them.
    std::uniform_real_distribution<double> near(0.3, 0.55);
    add(0x0088FF, [&](int) { return RelPoint{near(rng), near(rng)}; });
    // The same with a hole that its markers leave open and its segments cross.
    add(0xFF8800, [&](int) {
        for (;;) {
            const RelPoint p{near(rng), near(rng)};
            if (std::hypot((p.relX - 0.425) / 0.05, (p.relY - 0.425) / 0.07) > 1) return p;
        }
    });
    // A staircase of runs stacked on single places, with jumps between them.
    add(0x880088, [](int i) { return RelPoint{(i / 700) / 30.0, ((i / 700) % 3) / 3.0 + 0.1}; });
    // Runs of 16 points on one place each, every one a long jump from the last.
    add(0x008888, [](int i) {
        return RelPoint{(i / 256) * 0.02 + (i / 16 % 16) * 1e-4, i / 16 % 2 ? 0.72 : 0.15};
    });
    // Drawn last, over the others: slow runs down a column and along a row, each moving on to the next column
    // or row once.
    add(0x448800, [](int i) { return RelPoint{i < 9000 ? 0.5 : 0.5 + 1.2 / 260, 0.1 + 0.8 * i / 20000.0}; });
    add(0x004488, [](int i) { return RelPoint{0.1 + 0.8 * i / 20000.0, i < 16284 ? 0.5 : 0.5 + 1.2 / 170}; });
    return lines;
}

// Within areas, over a canvas that holds the whole drawing elsewhere, those lines give the whole
// drawing's pixels: fitted, zoomed in on a corner, zoomed out to a few pixels and off the canvas, in solid
// and patterned pens of 1 to 3 pixels at the usual scales.
TEST(ShapedLines, DrawnWithinAreasGiveTheWholeDrawingsPixels) {
    const QSize size(300, 200);
    const struct {
        const char* name;
        TRect R;
    } views[] = {
        {"fitted", {20, 15, 280, 185}},
        {"zoomed in on a corner", {-3000, -2500, 9000, 7000}},
        {"zoomed out to a few pixels", {100, 80, 112, 89}},
        {"off the canvas", {400, 300, 700, 500}},
    };
    const struct {
        int width;
        TPenStyle style;
    } pens[] = {{1, psSolid}, {2, psSolid}, {3, psSolid}, {1, psDash}, {2, psDash}, {3, psDot}};
    for (const auto& pen : pens) {
        const LineList lines = ShapedLines(pen.width, pen.style);
        for (double scale : {1.0, 1.5, 2.0}) {
            for (const auto& v : views) {
                SCOPED_TRACE(std::string(v.name) + ", width " + std::to_string(pen.width) + ", style " +
                             std::to_string(int(pen.style)) + ", scale " + std::to_string(scale));
                const TRect R{int(v.R.Left * scale), int(v.R.Top * scale), int(v.R.Right * scale),
                              int(v.R.Bottom * scale)};
                const QSize device = size * scale;
                QImage whole = Blank(device);
                DrawLines(whole, R, lines, scale);
                for (const QRect area :
                     {QRect(40, 30, 25, 20), QRect(0, 0, 9, 200), QRect(250, 150, 50, 50)}) {
                    const QRect a(area.topLeft() * scale, area.size() * scale);
                    QImage in = Blank(device);
                    DrawLinesIn(in, R, lines, scale, a);
                    EXPECT_EQ(Difference(in.copy(a), whole.copy(a)), "")
                        << "area at " << area.x() << "," << area.y();
                }
            }
        }
    }
}

// The same while a dashed line's points are appended, taken back and moved, and the view changes: an
// area's drawing never shows the line as it was before.
TEST(PatternedLinesInAnArea, FollowTheirPointsAsTheyChange) {
    std::uint32_t seed = 77;
    auto next = [&seed](int n) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    const QSize device(200, 150);
    const TRect views[] = {{10, 8, 190, 142}, {-150, -120, 350, 270}};  // fitted; zoomed in
    LineList lines;
    DataPointList* line = AddLine(lines, 0xFF00FF, 2);
    line->style = psDash;
    for (int i = 0; i < 5000; ++i) Append(line, 0.05 + 0.6 * i / 5000, 0.5 + 0.4 * std::sin(i * 0.004));
    for (int step = 0; step < 240; ++step) {
        const TRect& D = views[step / 60 % 2];
        const int count = line->PointCount();
        const DataPoint last = line->At(count - 1);
        QRect area(next(device.width() - 4), next(device.height() - 4), 4 + next(30), 4 + next(30));
        switch (next(4)) {
            case 0:
            case 1: {  // a few points on from the last, as captures go
                const int n = 1 + next(3);
                for (int k = 1; k <= n; ++k)
                    Append(line, last.relX + 0.002 * k, last.relY + 0.003 * (next(5) - 2) * k);
                area |= TailBounds(device, D, *line, count, 1.0);
                break;
            }
            case 2:  // the last taken back
                area |= TailBounds(device, D, *line, count - 1, 1.0);
                line->DeleteLastPoint();
                break;
            default: {  // a point moved a little
                const int i = next(count);
                area |= PointsBounds(device, D, *line, {i}, 1.0);
                const DataPoint& p = line->At(i);
                line->MovePoint(i, p.relX + 0.01 * (next(3) - 1), p.relY + 0.02 * (next(3) - 1));
                area |= PointsBounds(device, D, *line, {i}, 1.0);
            }
        }
        QImage whole = Blank(device);
        DrawLines(whole, D, lines, 1.0);
        QImage in = Blank(device);
        DrawLinesIn(in, D, lines, 1.0, area);
        const QRect a = area & in.rect();
        ASSERT_EQ(Difference(in.copy(a), whole.copy(a)), "") << "step " << step;
    }
}

TEST(SceneAtScale, MarkersAndPensKeepTheirLogicalSize) {
    LineList lines;
    DataPointList* line = AddLine(lines, clRed, 1);
    Append(line, 0.5, 0.5);
    for (double scale : {1.0, 1.5, 2.0}) {
        QImage c = Blank(QSize(100, 100) * scale);
        DrawLines(c, TRect{0, 0, int(100 * scale), int(100 * scale)}, lines, scale);
        int red = 0;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) red += (c.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
        const int side = 2 * MarkerHalf(scale);
        EXPECT_EQ(red, side * side) << scale;
        EXPECT_NEAR(side, 8 * scale, 1);
    }
}

}  // namespace
