// Logarithmic axes, the four-point perspective calibration and the conversion from chart values back to
// the picture.
#include "core/Calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

Calibration TwoPointsPerAxis(RelPoint A, RelPoint B, RelPoint C, RelPoint D, double X1, double X2, double Y1,
                             double Y2, AxisScale xs = AxisScale::Linear, AxisScale ys = AxisScale::Linear) {
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = A, c.xMaxRef = B, c.yMinRef = C, c.yMaxRef = D;
    c.xMinValue = X1, c.xMaxValue = X2, c.yMinValue = Y1, c.yMaxValue = Y2;
    c.xScale = xs, c.yScale = ys;
    return c;
}

struct Corner {
    RelPoint ref;
    double x, y;
};

Calibration FourPoints(const std::array<Corner, 4>& corners, AxisScale xs = AxisScale::Linear,
                       AxisScale ys = AxisScale::Linear) {
    Calibration c;
    c.perspective = true;
    c.xScale = xs, c.yScale = ys;
    for (int i = 0; i < 4; ++i) c.perspectivePoints[i] = {corners[i].ref, true, corners[i].x, corners[i].y};
    return c;
}

constexpr AxisScale Lin = AxisScale::Linear, Log = AxisScale::Log10;
const RelPoint kA{0.125, 0.875}, kB{0.875, 0.875}, kC{0.125, 0.875}, kD{0.125, 0.125};
// Both axes tilted: the general branches on both axes (X from the worked examples).
const RelPoint kTA{0.25, 0.75}, kTB{0.75, 0.5}, kTC{0.25, 0.75}, kTD{0.5, 0.25};

double RelErr(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-300); }

TEST(LogAxes, InterpolateTheLogarithmAlongTheSameGeometry) {
    struct {
        const char* name;
        Calibration c;
        RelPoint P;
        double x, y;
    } cases[] = {
        // Halfway between 1 and 1000 on a log axis is 10^1.5.
        {"log X", TwoPointsPerAxis(kA, kB, kC, kD, 1, 1000, 0, 60, Log, Lin), {0.5, 0.5}, std::pow(10, 1.5), 30},
        {"log Y", TwoPointsPerAxis(kA, kB, kC, kD, 0, 12, 0.01, 100, Lin, Log), {0.5, 0.5}, 6, 1},
        {"both log", TwoPointsPerAxis(kA, kB, kC, kD, 10, 1e5, 1e-3, 1e3, Log, Log), {0.3125, 0.625}, 100, 0.1},
        // The worked example's tilted axes give (2, 4) on 0..4 and 0..8: in decades, 10^2 and 10^4.
        {"tilted log axes", TwoPointsPerAxis(kTA, kTB, kTC, kTD, 1, 1e4, 1, 1e8, Log, Log), {0.625, 0.375}, 100, 1e4},
        {"reversed log X", TwoPointsPerAxis(kA, kB, kC, kD, 1000, 1, 0, 60, Log, Lin), {0.125, 0.5}, 1000, 30},
        {"extrapolated", TwoPointsPerAxis(kA, kB, kC, kD, 1, 1000, 0, 60, Log, Lin), {1.125, 0.5}, 1e4, 30},
    };
    for (const auto& t : cases) {
        double x = 0, y = 0;
        ImageToData(t.c, t.P.relX, t.P.relY, x, y);
        EXPECT_LT(RelErr(x, t.x), 1e-13) << t.name << " x=" << x;
        EXPECT_LT(RelErr(y, t.y), 1e-13) << t.name << " y=" << y;
    }
}

TEST(LogAxes, ValuesALogAxisCannotTakeGiveNoResult) {
    struct {
        const char* name;
        double X1, Y1;
        AxisScale xs, ys;
        bool xNaN, yNaN;
    } cases[] = {
        {"zero on log X", 0, 1, Log, Lin, true, false},
        {"negative on log Y", 1, -5, Lin, Log, false, true},
        {"zero on a linear axis is fine", 0, 0, Lin, Lin, false, false},
    };
    for (const auto& t : cases) {
        const Calibration c = TwoPointsPerAxis(kA, kB, kC, kD, t.X1, 100, t.Y1, 100, t.xs, t.ys);
        double x = 0, y = 0;
        ImageToData(c, 0.5, 0.5, x, y);
        EXPECT_EQ(std::isnan(x), t.xNaN) << t.name;
        EXPECT_EQ(std::isnan(y), t.yNaN) << t.name;
        RelPoint rel{-7, -7};
        EXPECT_EQ(DataToImage(c, 10, 10, rel), !(t.xNaN || t.yNaN)) << t.name;
    }
    // A value that is not positive has no place on a log axis.
    const Calibration c = TwoPointsPerAxis(kA, kB, kC, kD, 1, 100, 1, 100, Log, Log);
    RelPoint rel{-7, -7};
    for (auto [x, y] : {std::pair{0.0, 10.0}, {10.0, -1.0}, {-1e-300, 1.0}}) {
        EXPECT_FALSE(DataToImage(c, x, y, rel));
        EXPECT_EQ(rel.relX, -7) << "untouched";
    }
}

TEST(ImageToData, LinearScalesGiveTheFourteenArgumentResultBitForBit) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.5, 1.5), v(-1e6, 1e6);
    for (int i = 0; i < 2000; ++i) {
        Calibration c = TwoPointsPerAxis({u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)},
                                         v(rng), v(rng), v(rng), v(rng));
        // Near-upright axes too, so the shortcut branches are in the mix.
        if (i % 3 == 0) c.yMaxRef.relX = c.yMinRef.relX + 0.00005;
        if (i % 5 == 0) c.xMaxRef.relY = c.xMinRef.relY - 0.00003;
        const double px = u(rng), py = u(rng);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        ImageToData(c, px, py, x1, y1);
        ImageToData(px, py, c.xMinValue, c.xMaxValue, c.yMinValue, c.yMaxValue, c.xMinRef.relX, c.xMinRef.relY,
                    c.xMaxRef.relX, c.xMaxRef.relY, c.yMinRef.relX, c.yMinRef.relY, c.yMaxRef.relX,
                    c.yMaxRef.relY, x2, y2);
        ASSERT_EQ(std::memcmp(&x1, &x2, sizeof x1), 0) << i;
        ASSERT_EQ(std::memcmp(&y1, &y2, sizeof y1), 0) << i;
    }
}

// Every kind of axis: each branch pair of the two-points-per-axis conversion (the near-upright
// shortcuts included), log axes, and the perspective transform in linear and log units.
struct Kind {
    const char* name;
    Calibration c;
};

std::vector<Kind> AxisKinds() {
    const std::array<Corner, 4> photo = {{{{0.12, 0.85}, 0, 0}, {{0.93, 0.78}, 10, 0}, {{0.80, 0.10}, 10, 5},
                                          {{0.20, 0.18}, 0, 5}}};
    const std::array<Corner, 4> photoLog = {{{{0.12, 0.85}, 1, 1e-2}, {{0.93, 0.78}, 1e4, 1e-2},
                                             {{0.80, 0.10}, 1e4, 10}, {{0.20, 0.18}, 1, 10}}};
    return {
        {"upright", TwoPointsPerAxis(kA, kB, kC, kD, 0, 12, 0, 60)},
        {"both tilted", TwoPointsPerAxis(kTA, kTB, kTC, kTD, -3, 4, 100, 108)},
        {"Y upright, X tilted", TwoPointsPerAxis(kTA, kTB, kTC, {0.25, 0.25}, 0, 4, 0, 8)},
        {"X level, Y tilted", TwoPointsPerAxis(kTA, {0.75, 0.75}, kTC, kTD, 0, 4, 0, 8)},
        {"Y nearly upright (shortcut)", TwoPointsPerAxis(kTA, kTB, kTC, {0.25005, 0.25}, 0, 4, 0, 8)},
        {"X nearly level (shortcut)", TwoPointsPerAxis(kTA, {0.75, 0.75005}, kTC, kTD, 0, 4, 0, 8)},
        {"both nearly upright", TwoPointsPerAxis(kA, {0.875, 0.87504}, kC, {0.12507, 0.125}, 5, 9, -2, 2)},
        {"log X tilted", TwoPointsPerAxis(kTA, kTB, kTC, kTD, 1e-3, 1e3, -1, 1, Log, Lin)},
        {"log-log", TwoPointsPerAxis(kA, kB, kC, kD, 1, 1e6, 1e-9, 1e-3, Log, Log)},
        {"perspective", FourPoints(photo)},
        {"perspective log-log", FourPoints(photoLog, Log, Log)},
    };
}

TEST(DataToImage, RoundTripReturnsTheValueOnEveryAxisKind) {
    for (const Kind& k : AxisKinds()) {
        ASSERT_EQ(CheckCalibration(k.c), CalibrationProblem::None) << k.name;
        // Positions over and around the picture, taken to values and back.
        for (double px : {-0.3, 0.0, 0.21, 0.5, 0.77, 1.0, 1.4})
            for (double py : {-0.2, 0.0, 0.33, 0.6, 1.0, 1.3}) {
                double x = 0, y = 0;
                ImageToData(k.c, px, py, x, y);
                if (std::isnan(x) || std::isnan(y)) continue;  // beyond a perspective horizon
                RelPoint rel;
                ASSERT_TRUE(DataToImage(k.c, x, y, rel)) << k.name << " " << x << " " << y;
                double x2 = 0, y2 = 0;
                ImageToData(k.c, rel.relX, rel.relY, x2, y2);
                // Relative to the value, or to the axis span where the value is (near) zero.
                const double xs = std::max(std::fabs(x), std::fabs(k.c.xMaxValue - k.c.xMinValue) * 1e-3);
                const double ys = std::max(std::fabs(y), std::fabs(k.c.yMaxValue - k.c.yMinValue) * 1e-3);
                EXPECT_LT(std::fabs(x2 - x) / (k.c.perspective ? std::fabs(x) + 1e-300 : xs), 1e-9)
                    << k.name << " at " << px << "," << py;
                EXPECT_LT(std::fabs(y2 - y) / (k.c.perspective ? std::fabs(y) + 1e-300 : ys), 1e-9)
                    << k.name << " at " << px << "," << py;
            }
    }
}

TEST(DataToImage, RefusesWhereThereIsNoPosition) {
    struct {
        const char* name;
        Calibration c;
    } cases[] = {
        {"X points stacked", TwoPointsPerAxis({0.3, 0.8}, {0.3, 0.2}, kC, kD, 0, 1, 0, 1)},
        {"equal X values", TwoPointsPerAxis(kA, kB, kC, kD, 7, 7, 0, 1)},
        {"equal Y values", TwoPointsPerAxis(kA, kB, kC, kD, 0, 1, 7, 7)},
        {"parallel axes", TwoPointsPerAxis({0.0, 0.5}, {0.5, 0.0}, {0.5, 1.0}, {1.0, 0.5}, 0, 1, 0, 1)},
        {"collinear perspective", FourPoints({{{{0.1, 0.1}, 0, 0}, {{0.5, 0.5}, 1, 0}, {{0.9, 0.9}, 1, 1},
                                               {{0.1, 0.9}, 0, 1}}})},
        {"result overflows", TwoPointsPerAxis(kA, kB, kC, kD, 0, 1e-300, 0, 1)},
    };
    for (const auto& t : cases) {
        RelPoint rel{-7, -7};
        EXPECT_FALSE(DataToImage(t.c, t.name[0] == 'r' ? 1e300 : 0.5, 0.5, rel)) << t.name;
        EXPECT_EQ(rel.relX, -7) << t.name;
    }
}

TEST(DataToImage, RefusesWhileAPointItNeedsIsNotPicked) {
    // The place a point not picked keeps is stale (the last picture's, or none): no value goes back to
    // the picture through it. The points the other kind of calibration uses do not matter.
    for (const Kind& k : AxisKinds()) {
        const Calibration& full = k.c;
        double x = 0, y = 0;
        ImageToData(full, 0.4, 0.6, x, y);
        RelPoint rel;
        ASSERT_TRUE(DataToImage(full, x, y, rel)) << k.name;
        const auto unpicks = [&](Calibration& c) {
            std::vector<bool*> needed, other;
            for (bool* flag : {&c.xMinSet, &c.xMaxSet, &c.yMinSet, &c.yMaxSet})
                (full.perspective ? other : needed).push_back(flag);
            for (PerspectivePoint& p : c.perspectivePoints)
                (full.perspective ? needed : other).push_back(&p.set);
            return std::pair{needed, other};
        };
        for (int i = 0; i < 4; ++i) {
            Calibration c = full;
            *unpicks(c).first[std::size_t(i)] = false;
            RelPoint untouched{-7, -7};
            EXPECT_FALSE(DataToImage(c, x, y, untouched)) << k.name << ", point " << i << " not picked";
            EXPECT_EQ(untouched.relX, -7) << k.name;
            EXPECT_EQ(untouched.relY, -7) << k.name;
        }
        Calibration c = full;
        for (bool* flag : unpicks(c).second) *flag = !*flag;
        RelPoint same;
        ASSERT_TRUE(DataToImage(c, x, y, same)) << k.name << ", the other kind's points changed";
        EXPECT_EQ(same.relX, rel.relX) << k.name;
        EXPECT_EQ(same.relY, rel.relY) << k.name;
    }
}

TEST(Perspective, FourPointsOfAParallelogramGiveTheAffineResult) {
    // The tilted axes share their first point, so B lies at (X2, Y1) and D at (X1, Y2); the fourth
    // corner of the parallelogram, B + (D - C), is at (X2, Y2).
    const RelPoint fourth{kTB.relX + kTD.relX - kTC.relX, kTB.relY + kTD.relY - kTC.relY};
    for (AxisScale s : {Lin, Log}) {
        const double y1 = s == Log ? 0.1 : -1;
        const Calibration twoPoints = TwoPointsPerAxis(kTA, kTB, kTC, kTD, 2, 6, y1, 3, s, s);
        const Calibration fourPoints = FourPoints({{{kTA, 2, y1}, {kTB, 6, y1}, {fourth, 6, 3}, {kTD, 2, 3}}}, s, s);
        for (double px : {0.1, 0.4, 0.625, 0.9})
            for (double py : {0.2, 0.375, 0.7}) {
                double xa = 0, ya = 0, xp = 0, yp = 0;
                ImageToData(twoPoints, px, py, xa, ya);
                ImageToData(fourPoints, px, py, xp, yp);
                EXPECT_LT(RelErr(xp, xa), 1e-12) << px << "," << py;
                EXPECT_LT(RelErr(yp, ya), 1e-12) << px << "," << py;
            }
    }
}

TEST(Perspective, PointsThatCannotDefineATransformAreNamed) {
    using Corners = std::array<Corner, 4>;
    const Corners good = {{{{0.1, 0.9}, 0, 0}, {{0.9, 0.8}, 1, 0}, {{0.8, 0.1}, 1, 1}, {{0.2, 0.2}, 0, 1}}};
    struct {
        const char* name;
        Corners corners;
        int unset;  // index of a point not picked, or -1
        CalibrationProblem problem;
    } cases[] = {
        {"sound", good, -1, CalibrationProblem::None},
        {"one point not picked", good, 2, CalibrationProblem::NotComplete},
        {"three points on a line", {{good[0], good[1], {{0.5, 0.85}, 1, 1}, good[3]}}, -1,
         CalibrationProblem::PerspectivePointsCollinear},
        {"two points on one spot", {{good[0], good[1], good[2], {good[0].ref, 0, 1}}}, -1,
         CalibrationProblem::PerspectivePointsCollinear},
        {"three values on a line", {{good[0], good[1], {good[2].ref, 2, 0}, good[3]}}, -1,
         CalibrationProblem::PerspectiveValuesCollinear},
        {"values of two corners swapped", {{good[0], good[1], {good[2].ref, 0, 1}, {good[3].ref, 1, 1}}}, -1,
         CalibrationProblem::PerspectiveCrossed},
    };
    for (const auto& t : cases) {
        Calibration c = FourPoints(t.corners);
        if (t.unset >= 0) c.perspectivePoints[t.unset].set = false;
        EXPECT_EQ(CheckCalibration(c), t.problem) << t.name;
        if (t.problem != CalibrationProblem::None && t.unset < 0) {
            double x = 0, y = 0;
            ImageToData(c, 0.5, 0.5, x, y);
            EXPECT_TRUE(std::isnan(x) && std::isnan(y)) << t.name;
        }
    }
}

// Synthetic charts: a log-log chart drawn upright, and the same chart photographed at an angle (the
// upright picture warped by a known projective transform). The user clicks the frame's corners and then
// the pixel a point falls on; the value read must lie within one picture pixel of the truth, measured
// through the true mapping.
struct Truth {
    // Upright chart: X decades 1..1e4 over pixels 100..700, Y 1e-2..1e2 over pixels 500..100.
    static double UX(double x) { return 100 + 600 * std::log10(x) / 4; }
    static double UY(double y) { return 500 - 400 * (std::log10(y) + 2) / 4; }
    std::array<double, 9> g{1, 0, 0, 0, 1, 0, 0, 0, 1};  // upright pixel -> photo pixel
    void Photo(double x, double y, double& px, double& py) const {
        const double ux = UX(x), uy = UY(y);
        const double w = g[6] * ux + g[7] * uy + g[8];
        px = (g[0] * ux + g[1] * uy + g[2]) / w;
        py = (g[3] * ux + g[4] * uy + g[5]) / w;
    }
};

// The transform taking four points to four others, by Gaussian elimination on the usual 8 x 8 system.
std::array<double, 9> Through(const std::array<std::array<double, 2>, 4>& from,
                              const std::array<std::array<double, 2>, 4>& to) {
    double m[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = from[i][0], y = from[i][1], X = to[i][0], Y = to[i][1];
        const double r0[9] = {x, y, 1, 0, 0, 0, -x * X, -y * X, X};
        const double r1[9] = {0, 0, 0, x, y, 1, -x * Y, -y * Y, Y};
        std::copy(r0, r0 + 9, m[2 * i]);
        std::copy(r1, r1 + 9, m[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c) {
        int p = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 9; ++k) m[r][k] -= f * m[c][k];
        }
    }
    std::array<double, 9> h{};
    for (int i = 0; i < 8; ++i) h[i] = m[i][8] / m[i][i];
    h[8] = 1;
    return h;
}

TEST(Accuracy, AClickOnThePixelOfAPointReadsItsValueWithinOnePixel) {
    constexpr int W = 800, H = 600;
    const std::array<std::array<double, 2>, 4> frame = {{{100, 500}, {700, 500}, {700, 100}, {100, 100}}};
    const double cornerX[4] = {1, 1e4, 1e4, 1}, cornerY[4] = {1e-2, 1e-2, 1e2, 1e2};
    Truth upright, photo;
    // The photo: the frame's corners seen at an angle, on whole pixels as a user would click them.
    photo.g = Through(frame, {{{140, 560}, {745, 470}, {610, 75}, {205, 130}}});

    for (const Truth* truth : {&upright, &photo}) {
        Calibration c;
        c.xScale = c.yScale = AxisScale::Log10;
        if (truth == &upright) {
            // Two points per axis on the frame's edges.
            c = TwoPointsPerAxis({100.0 / W, 500.0 / H}, {700.0 / W, 500.0 / H}, {100.0 / W, 500.0 / H},
                                 {100.0 / W, 100.0 / H}, 1, 1e4, 1e-2, 1e2, Log, Log);
        } else {
            c.perspective = true;
            for (int i = 0; i < 4; ++i) {
                double px = 0, py = 0;
                truth->Photo(cornerX[i], cornerY[i], px, py);
                c.perspectivePoints[i] = {{std::round(px) / W, std::round(py) / H}, true, cornerX[i], cornerY[i]};
            }
        }
        // Points on a curve across the chart, and beyond its frame.
        for (double x = 0.5; x < 3e4; x *= 1.7) {
            const double y = 0.05 * std::pow(x, 0.6);
            double px = 0, py = 0;
            truth->Photo(x, y, px, py);
            const RelPoint click{std::floor(px) / W, std::floor(py) / H};
            double gx = 0, gy = 0;
            ImageToData(c, click.relX, click.relY, gx, gy);
            double qx = 0, qy = 0;
            truth->Photo(gx, gy, qx, qy);
            EXPECT_LE(std::fabs(qx - px), 1 + 1e-6) << (truth == &photo ? "photo " : "upright ") << x;
            EXPECT_LE(std::fabs(qy - py), 1 + 1e-6) << (truth == &photo ? "photo " : "upright ") << x;
        }
    }
}

}  // namespace
