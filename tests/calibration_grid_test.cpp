// The calibration grid: its round values, and lines that fall where the chart's own grid lies, also on a
// photographed chart; the perspective points on the annotated picture.
#include "output/CalibrationGrid.h"
#include "output/ImageExport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <vector>

namespace {

TEST(GridValues, RoundValuesFiveToTenPerAxis) {
    const struct {
        const char* name;
        double low, high;
        bool log;
        std::vector<double> values;
    } cases[] = {
        {"unit range in steps of 0.2", 0, 1, false, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
        {"steps of 5 across zero", -3, 27, false, {0, 5, 10, 15, 20, 25}},
        {"steps of 2 far from zero", 1001, 1015, false, {1002, 1004, 1006, 1008, 1010, 1012, 1014}},
        {"three decades with 2 and 5", 1, 1000, true, {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}},
        {"decades only", 0.5, 2e5, true, {1, 10, 100, 1000, 1e4, 1e5}},
        {"every other decade", 1e-3, 1e9, true, {1e-2, 1, 1e2, 1e4, 1e6, 1e8}},
        {"within a decade: 1-2-5 steps again", 2, 8, true, {2, 3, 4, 5, 6, 7, 8}},
        {"a log axis without positive values", -5, 5, true, {}},
        {"no range", 3, 3, false, {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> got = GridValues(c.low, c.high, c.log);
        ASSERT_EQ(got.size(), c.values.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.values[i], 1e-12 * std::fabs(c.values[i])) << c.name;
    }
}

// A white canvas with the picture rectangle filling it; whether a pixel was painted over.
bool Inked(const QImage& canvas, int x, int y) { return canvas.pixel(x, y) != qRgb(255, 255, 255); }

// Painted pixels in rows y0..y1 of the columns x-1..x+1 (a line at a computed position may fall on
// either neighbour of the whole pixel).
int InkedNearColumn(const QImage& canvas, int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) n += Inked(canvas, x - 1, y) || Inked(canvas, x, y) || Inked(canvas, x + 1, y);
    return n;
}

TEST(CalibrationGrid, LinesFallOnTheChartsGridUprightAndPhotographed) {
    constexpr int W = 800, H = 600;
    const TRect R{0, 0, W, H};
    QImage canvas(W, H, QImage::Format_RGB32);

    // Upright: X 0..10 over columns 100..700, Y 0..10 over rows 500..100: a line every 2 units, 120 px.
    Calibration upright;
    upright.xMinSet = upright.xMaxSet = upright.yMinSet = upright.yMaxSet = true;
    upright.xMinRef = {100.0 / W, 500.0 / H}, upright.xMaxRef = {700.0 / W, 500.0 / H};
    upright.yMinRef = {100.0 / W, 500.0 / H}, upright.yMaxRef = {100.0 / W, 100.0 / H};
    upright.xMaxValue = upright.yMaxValue = 10;
    canvas.fill(Qt::white);
    DrawCalibrationGrid(canvas, R, upright, u'.');
    for (int x : {100, 220, 340, 460, 580, 700}) EXPECT_GT(InkedNearColumn(canvas, x, 150, 450), 290) << x;
    for (int x : {160, 281, 399}) EXPECT_LT(InkedNearColumn(canvas, x, 150, 450), 20) << x;

    // Photographed: the plot frame as a trapezoid, wide at the bottom (near) and narrow at the top (far),
    // symmetric about column 400. X = 5 is the axis of symmetry; the Y lines are level, and crowd together
    // toward the far edge as in a perspective view: Y = t lies where the edges weigh in with their depth,
    // which goes as one over their width: ((10 - t) yb / wb + t yt / wt) / ((10 - t) / wb + t / wt), not
    // at the evenly spaced row.
    Calibration photo;
    photo.perspective = true;
    const double yb = 520, yt = 120, wb = 640, wt = 320;
    photo.perspectivePoints = {{{{(400 - wb / 2) / W, yb / H}, true, 0, 0},
                                {{(400 + wb / 2) / W, yb / H}, true, 10, 0},
                                {{(400 + wt / 2) / W, yt / H}, true, 10, 10},
                                {{(400 - wt / 2) / W, yt / H}, true, 0, 10}}};
    canvas.fill(Qt::white);
    DrawCalibrationGrid(canvas, R, photo, u'.');
    EXPECT_GT(InkedNearColumn(canvas, 400, 150, 500), 340) << "X = 5";
    int levelLines = 0;
    for (int y = 130; y < 515; ++y) {
        int inked = 0;
        for (int x = 300; x < 500; ++x) inked += Inked(canvas, x, y);
        if (inked < 150) continue;
        ++levelLines;
        bool onAValue = false;
        for (int t = 0; t <= 10; ++t) {
            const double row = ((10 - t) * yb / wb + t * yt / wt) / ((10 - t) / wb + t / wt);
            onAValue = onAValue || std::fabs(y - row) <= 1;
        }
        EXPECT_TRUE(onAValue) << "a level line at row " << y;
    }
    EXPECT_GE(levelLines, 4);
    // The evenly spaced rows of Y = 2, 4, 6, 8 stay clear.
    for (int y : {440, 360, 280, 200}) {
        int inked = 0;
        for (int x = 300; x < 500; ++x) inked += Inked(canvas, x, y);
        EXPECT_LT(inked, 20) << y;
    }
}

// On an axis of dates the lines fall on round dates (here the first days of every other year), not on
// round numbers of seconds.
TEST(CalibrationGrid, DateAxesDrawLinesOnRoundDates) {
    constexpr int W = 800, H = 600;
    const TRect R{0, 0, W, H};
    QImage canvas(W, H, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0, 500.0 / H}, c.xMaxRef = {1, 500.0 / H};
    c.yMinRef = {100.0 / W, 500.0 / H}, c.yMaxRef = {100.0 / W, 100.0 / H};
    // 2008-01-01 .. 2016-01-01 across the whole width: a line every two years.
    c.xMinValue = 1199145600, c.xMaxValue = 1451606400, c.yMaxValue = 10;
    c.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day};
    DrawCalibrationGrid(canvas, R, c, u'.');
    const double perSecond = W / (c.xMaxValue - c.xMinValue);
    for (double year : {1262304000.0, 1325376000.0, 1388534400.0}) {  // 2010, 2012, 2014
        const int x = int(std::lround((year - c.xMinValue) * perSecond));
        EXPECT_GT(InkedNearColumn(canvas, x, 150, 450), 290) << x;
        EXPECT_LT(InkedNearColumn(canvas, x + 50, 150, 450), 20) << x;
    }
}

TEST(CalibrationGrid, NothingWithoutAConversion) {
    QImage canvas(200, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    const QImage before = canvas;
    Calibration c;  // nothing picked
    DrawCalibrationGrid(canvas, {0, 0, 200, 100}, c, u'.');
    c.perspective = true;
    for (auto& p : c.perspectivePoints) p.set = true;  // all at one spot
    DrawCalibrationGrid(canvas, {0, 0, 200, 100}, c, u'.');
    EXPECT_EQ(canvas, before);
}

TEST(PerspectivePoints, MarkersAndQuadrilateralOnTheAnnotatedPicture) {
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    Calibration c;
    const RelPoint at[4] = {{0.1, 0.8}, {0.9, 0.8}, {0.8, 0.2}, {0.2, 0.2}};
    for (int i = 0; i < 4; ++i) c.perspectivePoints[i] = {at[i], true, double(i), double(i)};
    const QRgb green = qRgb(0, 128, 0);

    // Off: the four points are not drawn.
    EXPECT_EQ(AnnotatedPicture(picture, c, {}, u'.'), picture);

    c.perspective = true;
    const QImage annotated = AnnotatedPicture(picture, c, {}, u'.');
    for (const RelPoint& p : at) EXPECT_EQ(annotated.pixel(int(p.relX * 200), int(p.relY * 100)), green);
    EXPECT_EQ(annotated.pixel(100, 80), green) << "bottom side";
    EXPECT_EQ(annotated.pixel(100, 20), green) << "top side";
    EXPECT_EQ(annotated.pixel(100, 50), qRgb(255, 255, 255)) << "inside";

    // A point not picked yet: no marker and no side to it.
    c.perspectivePoints[1].set = false;
    const QImage three = AnnotatedPicture(picture, c, {}, u'.');
    EXPECT_NE(three.pixel(180, 80), green);
    EXPECT_NE(three.pixel(100, 80), green);
}

}  // namespace
