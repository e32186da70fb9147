// The index of a line's places stays what a fresh index of the line would be through appends, removals
// from the end and moves; and lines drawn through it, whole, in strips on several threads or within an
// area, give the pixels of the same lines drawn point by point.
#include "core/LineIndex.h"
#include "output/SceneDrawing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>

namespace {

void Append(DataPointList& line, double relX, double relY) {
    auto* p = new DataPoint;
    p->relX = relX;
    p->relY = relY;
    ASSERT_TRUE(line.AddPoint(p));
}

// Every box of the line's index against a fresh index of the line.
std::string IndexDifference(const DataPointList& line) {
    const LineIndex fresh(line);
    const LineIndex& kept = line.Index();
    if (kept.Levels() != fresh.Levels()) return "levels " + std::to_string(kept.Levels());
    for (int k = 0; k < fresh.Levels(); ++k) {
        if (kept.Level(k).size() != fresh.Level(k).size()) return "size of level " + std::to_string(k);
        for (std::size_t i = 0; i < fresh.Level(k).size(); ++i) {
            const LineIndex::Box &a = kept.Level(k)[i], &b = fresh.Level(k)[i];
            if (a.minX != b.minX || a.minY != b.minY || a.maxX != b.maxX || a.maxY != b.maxY ||
                kept.BoxOrder(k, i) != fresh.BoxOrder(k, i) ||
                kept.BoxStep(k, i).x != fresh.BoxStep(k, i).x ||
                kept.BoxStep(k, i).y != fresh.BoxStep(k, i).y)
                return "box " + std::to_string(i) + " of level " + std::to_string(k);
        }
    }
    return {};
}

TEST(LineIndex, KeepsInStepWithAppendsRemovalsAndMoves) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    DataPointList line(0, psSolid, "L", 1);
    line.Index();  // kept from here on
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng() % 10);
        if (op < 5) {
            const int n = 1 + int(rng() % (step % 100 == 0 ? 600 : 40));  // now and then over a whole level
            for (int i = 0; i < n; ++i) Append(line, u(rng), rng() % 500 == 0 ? nan : u(rng));
        } else if (op < 8 && line.PointCount() > 0) {
            const int n = 1 + int(rng() % 30);
            for (int i = 0; i < n && line.PointCount() > 0; ++i) line.DeleteLastPoint();
        } else if (line.PointCount() > 0) {
            const int at = int(rng() % unsigned(line.PointCount()));
            line.MovePoint(at, u(rng), rng() % 50 == 0 ? nan : u(rng));
        }
        const std::string difference = IndexDifference(line);
        ASSERT_EQ(difference, "") << "after step " << step << ", " << line.PointCount() << " points";
    }
    line.ClearPoints();
    EXPECT_EQ(IndexDifference(line), "");
}

QImage Blank(QSize size) {
    QImage c(size, QImage::Format_RGB32);
    c.fill(Qt::white);
    return c;
}

std::string Difference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

// Lines long enough to be drawn through their index: each shape a way for runs to fall on one pixel, off
// the view, or neither.
LineList ShapedLines(int width, TPenStyle style) {
    LineList lines;
    const auto add = [&](TColor colour, const std::function<RelPoint(int)>& at, int count = 20000) {
        lines.push_back(std::make_unique<DataPointList>(colour, style, "L", width));
        for (int i = 0; i < count; ++i) {
            const RelPoint p = at(i);
            Append(*lines.back(), p.relX, p.relY);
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
        kIndexedPoints);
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
    // Runs of the index's own length on one place each, every one a long jump from the last: the
    // segments between runs, and between boxes above them.
    add(0x008888, [](int i) {
        return RelPoint{(i / 256) * 0.02 + (i / 16 % 16) * 1e-4, i / 16 % 2 ? 0.72 : 0.15};
    });
    // Drawn last, over the others: slow runs down a column and along a row, each moving on to the next column
    // or row once, deep inside its index.
    add(0x448800, [](int i) { return RelPoint{i < 9000 ? 0.5 : 0.5 + 1.2 / 260, 0.1 + 0.8 * i / 20000.0}; });
    add(0x004488, [](int i) { return RelPoint{0.1 + 0.8 * i / 20000.0, i < 16284 ? 0.5 : 0.5 + 1.2 / 170}; });
    return lines;
}

TEST(LineIndex, LinesDrawnThroughItGiveThePointByPointPixels) {
    const QSize size(300, 200);
    const struct {
        const char* name;
        TRect R;
        bool dense;  // lines fill pixels of the view long before their last segment
    } views[] = {
        {"fitted", {20, 15, 280, 185}, true},
        {"zoomed in on a corner", {-3000, -2500, 9000, 7000}, false},
        {"zoomed out to a few pixels", {100, 80, 112, 89}, true},
        {"off the canvas", {400, 300, 700, 500}, false},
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
                QImage indexed = Blank(device), plain = Blank(device);
                DrawLines(indexed, R, lines, scale, kIndexedPoints, 1);
                DrawLines(plain, R, lines, scale, INT_MAX, 1);
                EXPECT_EQ(Difference(indexed, plain), "");
                if (v.dense) {
                    // Every segment drawn, one by one (a composition leaves out those over pixels that
                    // the line has filled already).
                    QImage everySegment = Blank(device);
                    DrawLinesIn(everySegment, R, lines, scale, everySegment.rect(), INT_MAX);
                    EXPECT_EQ(Difference(everySegment, plain), "");
                }
                // In strips side by side, each on a thread of its own.
                for (const int parts : {2, 3}) {
                    QImage split = Blank(device), splitPlain = Blank(device);
                    DrawLines(split, R, lines, scale, kIndexedPoints, parts);
                    DrawLines(splitPlain, R, lines, scale, INT_MAX, parts);
                    EXPECT_EQ(Difference(split, plain), "") << parts << " strips";
                    EXPECT_EQ(Difference(splitPlain, plain), "") << parts << " strips, point by point";
                }
                // Within areas, over a canvas that holds the whole drawing already elsewhere.
                for (const QRect area :
                     {QRect(40, 30, 25, 20), QRect(0, 0, 9, 200), QRect(250, 150, 50, 50)}) {
                    const QRect a(area.topLeft() * scale, area.size() * scale);
                    QImage in = Blank(device), inPlain = Blank(device);
                    DrawLinesIn(in, R, lines, scale, a);
                    DrawLinesIn(inPlain, R, lines, scale, a, INT_MAX);
                    EXPECT_EQ(Difference(in.copy(a), plain.copy(a)), "")
                        << "area at " << area.x() << "," << area.y();
                    EXPECT_EQ(Difference(in.copy(a), inPlain.copy(a)), "");
                }
            }
        }
    }
}

// What lies under the lines, drawn by the caller while the drawing threads place them, is under them as
// when drawn first; a failure there reaches the caller, and the threads neither hang nor draw.
TEST(LineIndex, WhatLiesUnderTheLinesIsDrawnWhileTheyArePlaced) {
    const LineList lines = ShapedLines(2, psSolid);
    const TRect R{20, 15, 280, 185};
    const auto underneath = [](QImage& canvas) {
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                canvas.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) & 255));
    };
    QImage expected = Blank(QSize(300, 200));
    underneath(expected);
    DrawLines(expected, R, lines, 1, kIndexedPoints, 1);
    for (const int parts : {1, 2, 3}) {
        QImage canvas = Blank(QSize(300, 200));
        DrawLines(canvas, R, lines, 1, kIndexedPoints, parts, [&] { underneath(canvas); });
        EXPECT_EQ(Difference(canvas, expected), "") << parts << " parts";

        QImage untouched = Blank(QSize(300, 200));
        EXPECT_THROW(DrawLines(untouched, R, lines, 1, kIndexedPoints, parts,
                               [] { throw std::runtime_error("no picture"); }),
                     std::runtime_error)
            << parts << " parts";
        EXPECT_EQ(Difference(untouched, Blank(QSize(300, 200))), "") << parts << " parts";
    }
}

}  // namespace
