#include "core/Calibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Case {
    const char* name;
    RelPoint A, B, C, D;
    double X1, X2, Y1, Y2;
    RelPoint P;
    double x, y;
};

Calibration Make(const Case& c) {
    Calibration cal;
    cal.xMinSet = cal.xMaxSet = cal.yMinSet = cal.yMaxSet = true;
    cal.xMinRef = c.A;
    cal.xMaxRef = c.B;
    cal.yMinRef = c.C;
    cal.yMaxRef = c.D;
    cal.xMinValue = c.X1;
    cal.xMaxValue = c.X2;
    cal.yMinValue = c.Y1;
    cal.yMaxValue = c.Y2;
    return cal;
}

const RelPoint kA{0.125, 0.875}, kB{0.875, 0.875}, kC{0.125, 0.875}, kD{0.125, 0.125};

// The worked examples give exact results: every value involved is a dyadic fraction.
const Case kExact[] = {
    {"axes upright", kA, kB, kC, kD, 0, 12, 0, 60, {0.5, 0.5}, 6, 30},
    {"other values", kA, kB, kC, kD, 10, 20, 100, 200, {0.5, 0.5}, 15, 150},
    {"both tilted", {0.25, 0.75}, {0.75, 0.5}, {0.25, 0.75}, {0.5, 0.25}, 0, 4, 0, 8, {0.625, 0.375}, 2, 4},
    {"Y upright, X tilted", {0.25, 0.75}, {0.75, 0.5}, {0.25, 0.75}, {0.25, 0.25}, 0, 4, 0, 8, {0.5, 0.375}, 2, 4},
    {"X level, Y tilted", {0.25, 0.75}, {0.75, 0.75}, {0.25, 0.75}, {0.5, 0.25}, 0, 4, 0, 8, {0.625, 0.5}, 2, 4},
    {"reversed X values", kA, kB, kC, kD, 12, 0, 0, 60, {0.5, 0.5}, 6, 30},
    {"reversed X at A", kA, kB, kC, kD, 12, 0, 0, 60, {0.125, 0.875}, 12, 0},
    {"equal X values", kA, kB, kC, kD, 7, 7, 0, 60, {0.3, 0.5}, 7, 30},
    {"equal Y values", kA, kB, kC, kD, 0, 12, 5, 5, {0.5, 0.1}, 6, 5},
    {"third row at B", {0.25, 0.75}, {0.75, 0.5}, {0.25, 0.75}, {0.5, 0.25}, 0, 4, 0, 8, {0.75, 0.5}, 4, 0},
    {"extrapolated outside", kA, kB, kC, kD, 0, 12, 0, 60, {1.25, -0.25}, 18, 90},
};

TEST(ImageToData, WorkedExamples) {
    for (const Case& c : kExact) {
        double x = -1, y = -1;
        ImageToData(Make(c), c.P.relX, c.P.relY, x, y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

TEST(ImageToData, FourteenArgumentFormMatchesTheCalibrationForm) {
    const Case& c = kExact[2];
    double x = 0, y = 0;
    ImageToData(c.P.relX, c.P.relY, c.X1, c.X2, c.Y1, c.Y2, c.A.relX, c.A.relY, c.B.relX, c.B.relY,
                c.C.relX, c.C.relY, c.D.relX, c.D.relY, x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 4);
}

TEST(ImageToData, NearlyVerticalYAxisTakesTheShortcutsBelowTheThreshold) {
    // D moved by 0.00005 in relX: X still takes the vertical shortcut; Y uses the mean relX 0.250025.
    Case c = kExact[3];
    c.D = {0.25005, 0.25};
    double x = 0, y = 0;
    ImageToData(Make(c), c.P.relX, c.P.relY, x, y);
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_NEAR(y, 4.0002, 1e-9);
}

TEST(ImageToData, ThresholdComparisonIsStrict) {
    // |cx - dx| is computed as 0.0001 exactly: not below the threshold, so the general branch runs.
    // Both branches agree here only if the general one is taken with the tilted Y axis.
    Case c = kExact[3];
    c.C = {0.0, 0.75};
    c.D = {0.0001, 0.25};
    ASSERT_EQ(std::fabs(c.C.relX - c.D.relX), 0.0001);
    double x = 0, y = 0;
    ImageToData(Make(c), c.P.relX, c.P.relY, x, y);
    // General branch: the parallel to the tilted Y axis through P meets the X axis left of px.
    const double k1 = (0.5 - 0.75) / (0.75 - 0.25), b1 = 0.75 - k1 * 0.25;
    const double k2 = (0.25 - 0.75) / (0.0001 - 0.0), b2 = 0.375 - k2 * 0.5;
    const double xi = (b2 - b1) / (k1 - k2);
    EXPECT_EQ(x, ((xi - 0.25) * 4) / 0.5 + 0);
    EXPECT_NE(x, ((0.5 - 0.25) * 4) / 0.5);
}

TEST(ImageToData, UndefinedCoordinatesAreNaNNeverInfinite) {
    struct Degenerate {
        const char* name;
        RelPoint A, B, C, D;
        bool xNaN, yNaN;
        CalibrationProblem problem;
    } cases[] = {
        {"X points stacked", {0.3, 0.8}, {0.3, 0.2}, {0.1, 0.9}, {0.1, 0.1}, true, true,
         CalibrationProblem::XPointsStacked},
        {"Y points level", {0.1, 0.9}, {0.9, 0.9}, {0.1, 0.5}, {0.10005, 0.5}, false, true,
         CalibrationProblem::YPointsLevel},
        {"parallel tilted axes", {0.0, 0.5}, {0.5, 0.0}, {0.5, 1.0}, {1.0, 0.5}, true, true,
         CalibrationProblem::AxesParallel},
    };
    for (const auto& d : cases) {
        Calibration cal = Make({d.name, d.A, d.B, d.C, d.D, 0, 1, 0, 1, {}, 0, 0});
        for (RelPoint p : {RelPoint{0.5, 0.5}, RelPoint{0.0, 0.0}, RelPoint{0.7, 0.2}}) {
            double x = 0, y = 0;
            ImageToData(cal, p.relX, p.relY, x, y);
            EXPECT_EQ(std::isnan(x), d.xNaN) << d.name;
            EXPECT_EQ(std::isnan(y), d.yNaN) << d.name;
            EXPECT_FALSE(std::isinf(x) || std::isinf(y)) << d.name;
        }
        EXPECT_EQ(CheckCalibration(cal), d.problem) << d.name;
    }
}

TEST(CheckCalibration, NeedsAllFourPointsAndAcceptsASoundCalibration) {
    Calibration cal = Make(kExact[2]);
    EXPECT_EQ(CheckCalibration(cal), CalibrationProblem::None);
    cal.yMaxSet = false;
    EXPECT_EQ(CheckCalibration(cal), CalibrationProblem::NotComplete);
}

TEST(CheckCalibration, JudgesThePointsNotTheAxisValues) {
    // Values at the ends of the double range overflow any conversion, yet the points are sound.
    for (const Case& c : kExact) {
        Calibration cal = Make(c);
        cal.xMinValue = -1e308, cal.xMaxValue = 1e308;
        cal.yMinValue = 1e308, cal.yMaxValue = -1e308;
        EXPECT_EQ(CheckCalibration(cal), CalibrationProblem::None) << c.name;
    }
    // X reference points a hair apart in relX: the X axis's slope is not a number a conversion can use.
    Calibration cal = Make(kExact[2]);
    cal.xMinRef = {0, 0.75};
    cal.xMaxRef = {1e-320, 0.5};
    double x = 0, y = 0;
    ImageToData(cal, 0.5, 0.5, x, y);
    ASSERT_TRUE(std::isnan(x));
    EXPECT_EQ(CheckCalibration(cal), CalibrationProblem::XPointsStacked);
}

TEST(LineValueAt, InterpolatesAndExtrapolates) {
    EXPECT_EQ(LineValueAt(100, 300, 50, 150, 0), 0);
    EXPECT_EQ(LineValueAt(100, 300, 50, 150, 400), 200);
    EXPECT_EQ(LineValueAt(100, 300, 50, 150, 200), 100);
}

TEST(RecalculatePoints, FollowsTheCalibrationAndKeepsPositions) {
    LineList lines;
    RecalculatePoints(lines, Calibration{});  // nothing to do, nothing breaks

    Calibration cal = Make(kExact[0]);
    for (int l = 0; l < 2; ++l) {
        lines.push_back(std::make_unique<DataPointList>(0, psSolid, "L", 1));
        auto* p = new DataPoint;
        p->relX = 0.5;
        p->relY = 0.5;
        lines.back()->AddPoint(p);
    }
    RecalculatePoints(lines, cal);
    for (auto& line : lines) EXPECT_EQ(line->GetPoint(0)->x, 6);

    cal.xMaxValue = 24;
    cal.xMinSet = false;  // the flags are not looked at
    RecalculatePoints(lines, cal);
    for (auto& line : lines) {
        const DataPoint* p = line->GetPoint(0);
        EXPECT_EQ(p->x, 12);
        EXPECT_EQ(p->y, 30);
        EXPECT_EQ(p->relX, 0.5);
        EXPECT_EQ(p->relY, 0.5);
    }
}

}  // namespace
