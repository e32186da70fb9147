// Outliers of an extracted curve or path: points that leave their neighbours' trend are found, a
// curve's own bends, corners and steps are not.
#include "extract/Outliers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<QPointF> Along(double (*f)(double), double x0, double x1, double step) {
    std::vector<QPointF> out;
    for (double x = x0; x <= x1 + 1e-9; x += step) out.push_back({x, f(x)});
    return out;
}

TEST(Outliers, SpikesAloneOrInPairsAreFoundAndNothingElse) {
    struct Case {
        std::string name;
        std::vector<QPointF> points;
        std::vector<int> spikes;  // indices moved off the curve by `jump` pixels
        double jump;
    };
    auto sine = Along([](double x) { return 200 + 120 * std::sin(x / 90.0); }, 0, 700, 10);
    auto line = Along([](double x) { return 0.5 * x; }, 0, 300, 10);
    auto steep = Along([](double x) { return 4.5 * x; }, 0, 200, 10);
    std::vector<QPointF> step;  // a step function along its path: flat, up, flat, as Path gives it
    for (int x = 0; x <= 100; x += 10) step.push_back({double(x), 100});
    for (int y = 90; y >= 20; y -= 10) step.push_back({100, double(y)});
    for (int x = 110; x <= 200; x += 10) step.push_back({double(x), 20});
    const std::vector<Case> cases = {
        {"a clean sine", sine, {}, 0},
        {"a clean steep line", steep, {}, 0},
        {"a step function's corners", step, {}, 0},
        {"one spike on a sine", sine, {30}, 12},
        {"a pair on a line (a grid line)", line, {10, 11}, 15},
        {"the first point", line, {0}, 10},
        {"the last point", line, {int(line.size()) - 1}, 10},
        {"two apart", sine, {20, 40}, -8},
        {"a small wobble stays", line, {12}, 2.5},
    };
    for (const Case& c : cases) {
        std::vector<QPointF> pts = c.points;
        for (int i : c.spikes) pts[std::size_t(i)].ry() += c.jump;
        const std::vector<int> expected = std::abs(c.jump) > kOutlierPixels ? c.spikes : std::vector<int>{};
        EXPECT_EQ(FindOutliers(pts), expected) << c.name;
    }
}

TEST(Outliers, TooFewPointsToJudgeGiveNone) {
    EXPECT_TRUE(FindOutliers({}).empty());
    EXPECT_TRUE(FindOutliers({{0, 0}, {10, 50}, {20, 0}}).empty());
    // Repeated points (a path that pauses) are no fault.
    EXPECT_TRUE(FindOutliers({{0, 0}, {0, 0}, {0, 0}, {10, 0}, {20, 0}}).empty());
}

}  // namespace
