// Polar calibration: radius and angle from the centre, a known-radius point and the zero direction, on a
// picture whose sides differ (relative positions are not square), both ways round.
#include "core/PolarCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr int W = 200, H = 100;
RelPoint Px(double x, double y) {
    return {x / W, y / H};
}

PolarCalibration Make(RelPoint zero, AngleUnit unit = AngleUnit::Degrees,
                      AngleDirection direction = AngleDirection::CounterClockwise,
                      RadiusScale scale = RadiusScale::Linear, double inner = 0, double value = 10) {
    PolarCalibration c;
    c.centreSet = c.radiusSet = c.zeroSet = true;
    c.centre = Px(100, 50), c.radiusRef = Px(150, 50), c.zeroRef = zero;
    c.radiusValue = value, c.innerRadius = inner;
    c.unit = unit, c.direction = direction, c.radiusScale = scale;
    return c;
}

TEST(PolarCalibration, RadiusAndAngleOfPlacesOnThePicture) {
    const RelPoint right = Px(180, 50), up = Px(100, 10);
    constexpr double kPi = std::numbers::pi;
    const struct {
        const char* what;
        PolarCalibration c;
        RelPoint at;
        double r, theta;
    } cases[] = {
        {"straight up is 90 degrees counter-clockwise", Make(right), Px(100, 0), 10, 90},
        {"the radius counts in pixels, not in picture fractions", Make(right), Px(100, 25), 5, 90},
        {"clockwise: straight up is 270", Make(right, AngleUnit::Degrees, AngleDirection::Clockwise),
         Px(100, 0), 10, 270},
        {"radians", Make(right, AngleUnit::Radians), Px(50, 50), 10, kPi},
        {"zero direction up: right is 270 counter-clockwise", Make(up), Px(150, 50), 10, 270},
        {"zero direction up, clockwise (a compass): right is 90",
         Make(up, AngleUnit::Degrees, AngleDirection::Clockwise), Px(150, 50), 10, 90},
        {"the zero direction itself is 0, not 360", Make(right), Px(130, 50), 6, 0},
        {"a tilted zero direction", Make(Px(140, 10)), Px(100, 0), 10, 45},
        {"dB: the centre is -40, the ring 0",
         Make(right, AngleUnit::Degrees, AngleDirection::CounterClockwise, RadiusScale::Linear, -40, 0),
         Px(125, 50), -20, 0},
        {"log radius: three decades over 50 pixels",
         Make(right, AngleUnit::Degrees, AngleDirection::CounterClockwise, RadiusScale::Log10, 0.1, 100),
         Px(100, 75), std::pow(10, 0.5), 270},
        {"the centre: the inner radius at angle 0", Make(right), Px(100, 50), 0, 0},
        {"outside the known ring", Make(right), Px(0, 50), 20, 180},
    };
    for (const auto& t : cases) {
        const PolarMap map(t.c, W, H);
        ASSERT_TRUE(map.Converts()) << t.what;
        double r = 0, theta = 0;
        map.ToPolar(t.at.relX, t.at.relY, r, theta);
        EXPECT_NEAR(r, t.r, 1e-12 * std::max(1.0, std::fabs(t.r))) << t.what;
        EXPECT_NEAR(theta, t.theta, 1e-12 * std::max(1.0, t.theta)) << t.what;
        RelPoint back;
        ASSERT_TRUE(map.ToImage(r, theta, back)) << t.what;
        EXPECT_NEAR(back.relX * W, t.at.relX * W, 1e-9) << t.what;
        EXPECT_NEAR(back.relY * H, t.at.relY * H, 1e-9) << t.what;
    }
}

TEST(PolarCalibration, EveryPlaceGoesRoundTripAndAnglesStayInOneTurn) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.5, 1.5);
    for (AngleUnit unit : {AngleUnit::Degrees, AngleUnit::Radians})
        for (AngleDirection dir : {AngleDirection::CounterClockwise, AngleDirection::Clockwise})
            for (RadiusScale scale : {RadiusScale::Linear, RadiusScale::Log10}) {
                const PolarMap map(Make(Px(170, 90), unit, dir, scale, 1, 1000), W, H);
                ASSERT_TRUE(map.Converts());
                const double turn = unit == AngleUnit::Degrees ? 360 : 2 * std::numbers::pi;
                for (int i = 0; i < 2000; ++i) {
                    const RelPoint p{u(rng), u(rng)};
                    double r = 0, theta = 0;
                    map.ToPolar(p.relX, p.relY, r, theta);
                    ASSERT_GE(theta, 0);
                    ASSERT_LT(theta, turn);
                    RelPoint back;
                    ASSERT_TRUE(map.ToImage(r, theta, back));
                    EXPECT_NEAR(back.relX * W, p.relX * W, 1e-8);
                    EXPECT_NEAR(back.relY * H, p.relY * H, 1e-8);
                }
            }
}

TEST(PolarCalibration, CalibrationsThatCannotConvertGiveNoValues) {
    PolarCalibration notPicked = Make(Px(180, 50));
    notPicked.zeroSet = false;
    PolarCalibration radiusAtCentre = Make(Px(180, 50));
    radiusAtCentre.radiusRef = radiusAtCentre.centre;
    PolarCalibration zeroAtCentre = Make(Px(180, 50));
    zeroAtCentre.zeroRef = zeroAtCentre.centre;
    const struct {
        const char* what;
        PolarCalibration c;
        PolarProblem problem;
    } cases[] = {
        {"not picked", notPicked, PolarProblem::NotComplete},
        {"radius point at the centre", radiusAtCentre, PolarProblem::RadiusPointAtCentre},
        {"zero point at the centre", zeroAtCentre, PolarProblem::ZeroPointAtCentre},
        {"radius equal to the inner one",
         Make(Px(180, 50), AngleUnit::Degrees, AngleDirection::CounterClockwise, RadiusScale::Linear, 10, 10),
         PolarProblem::RadiusValues},
        {"log radius with an inner 0",
         Make(Px(180, 50), AngleUnit::Degrees, AngleDirection::CounterClockwise, RadiusScale::Log10, 0, 10),
         PolarProblem::RadiusValues},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(CheckPolarCalibration(t.c), t.problem) << t.what;
        const PolarMap map(t.c, W, H);
        EXPECT_FALSE(map.Converts()) << t.what;
        double r = 0, theta = 0;
        map.ToPolar(0.3, 0.3, r, theta);
        EXPECT_TRUE(std::isnan(r) && std::isnan(theta)) << t.what;
        RelPoint rel{7, 7};
        EXPECT_FALSE(map.ToImage(1, 1, rel)) << t.what;
        EXPECT_EQ(rel.relX, 7) << t.what;
    }
    // A radius below the centre's has no place; nor has any radius on a picture without pixels.
    RelPoint rel;
    EXPECT_FALSE(PolarMap(Make(Px(180, 50)), W, H).ToImage(-1, 0, rel));
    EXPECT_FALSE(PolarMap(Make(Px(180, 50)), 0, H).Converts());
}

// The whole-line conversion gives each point exactly what ToPolar gives, in every unit and scale; a
// calibration that cannot convert leaves no stale values behind.
TEST(PolarCalibration, LinesConvertAsSinglePoints) {
    LineList lines;
    lines.push_back(std::make_unique<DataPointList>(0, psSolid, "L", 1));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 2);
    for (int i = 0; i < 500; ++i) {
        auto* p = new DataPoint;
        p->relX = u(rng), p->relY = u(rng);
        lines.back()->AddPoint(p);
    }
    lines.back()->GetPoint(0)->relX = 0.5, lines.back()->GetPoint(0)->relY = 0.5;  // the centre
    for (AngleUnit unit : {AngleUnit::Degrees, AngleUnit::Radians})
        for (RadiusScale scale : {RadiusScale::Linear, RadiusScale::Log10}) {
            const PolarMap map(Make(Px(180, 20), unit, AngleDirection::Clockwise, scale, 0.5, 50), W, H);
            map.RecalculatePoints(lines);
            for (int i = 0; i < lines.back()->PointCount(); ++i) {
                const DataPoint* p = lines.back()->GetPoint(i);
                double r = 0, theta = 0;
                map.ToPolar(p->relX, p->relY, r, theta);
                ASSERT_EQ(p->x, r) << i;
                ASSERT_EQ(p->y, theta) << i;
            }
        }
    PolarCalibration broken = Make(Px(180, 50));
    broken.zeroRef = broken.centre;
    PolarMap(broken, W, H).RecalculatePoints(lines);
    EXPECT_TRUE(std::isnan(lines.back()->GetPoint(3)->x) && std::isnan(lines.back()->GetPoint(3)->y));
    FreeAllLines(lines);
}

TEST(PolarCalibration, CartesianValuesFollowTheChartsDirection) {
    const PolarMap ccw(Make(Px(180, 50)), W, H);
    double x = 0, y = 0;
    ccw.ToCartesian(2, 90, x, y);
    EXPECT_NEAR(x, 0, 1e-15);
    EXPECT_NEAR(y, 2, 1e-15);
    const PolarMap radians(Make(Px(180, 50), AngleUnit::Radians), W, H);
    radians.ToCartesian(2, std::numbers::pi, x, y);
    EXPECT_NEAR(x, -2, 1e-15);
    EXPECT_NEAR(y, 0, 1e-15);
}

}  // namespace
