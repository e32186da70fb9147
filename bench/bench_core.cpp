// Core costs: reconverting every point after a calibration change, and writing numbers as text.
#include "core/Calibration.h"
#include "core/NumberText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

// Neither axis runs parallel to a picture edge: the x references differ by 0.05 in their second
// coordinate, the y references by 0.03 in their first.
Calibration TiltedCalibration() {
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.85};
    c.yMinRef = {0.12, 0.9};
    c.yMaxRef = {0.15, 0.1};
    c.xMinValue = 0;
    c.xMaxValue = 100;
    c.yMinValue = -5;
    c.yMaxValue = 5;
    return c;
}

// The fixed seed gives the same points on each run, so timings of separate runs compare like with
// like.
LineList MakeLines(int lineCount, int pointsPerLine) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    LineList lines;
    for (int l = 0; l < lineCount; ++l) {
        lines.push_back(std::make_unique<DataPointList>(0, psSolid, QString::number(l), 1));
        for (int i = 0; i < pointsPerLine; ++i) {
            auto* p = new DataPoint;
            p->relX = u(rng);
            p->relY = u(rng);
            lines.back()->AddPoint(p);
        }
    }
    return lines;
}

// Goal: part of a calibration change that must stay well under 150 ms for 10 x 100,000 points.
void BM_RecalculatePoints_10x100k(benchmark::State& state) {
    // Built before the loop, so that creating a million points stays out of the measured time.
    const LineList lines = MakeLines(10, 100000);
    Calibration c = TiltedCalibration();
    for (auto _ : state) {
        // Each pass gets a calibration it has not seen before. The maximum only grows from 100, so
        // it stays clear of the minimum, 0.
        c.xMaxValue += 1;
        RecalculatePoints(lines, c);
        benchmark::DoNotOptimize(lines.front()->GetPoint(0)->x);
    }
    // 10 lines x 100,000 points per pass; this has to follow the arguments of MakeLines.
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_RecalculatePoints_10x100k)->Unit(benchmark::kMillisecond);

std::vector<double> SampleValues() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::vector<double> v(4096);
    // Dividing by 3 leaves values between about -333.3 and 333.3 that mostly have long decimal
    // fractions, so the writers must produce many digits.
    for (double& d : v) d = u(rng) / 3.0;
    return v;
}

// Baseline for the number writers: plain snprintf("%.15g").
void BM_Snprintf15g(benchmark::State& state) {
    const auto values = SampleValues();
    char buf[64];
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask works because the sample count, 4096, is a power of two: index 4095 takes the
        // last value and 4096 wraps to the first.
        const int n = std::snprintf(buf, sizeof buf, "%.15g", values[i++ & 4095]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Snprintf15g);

// Goal: at least half the baseline's rate.
void BM_FloatToStr(benchmark::State& state) {
    const auto values = SampleValues();
    std::size_t i = 0;
    for (auto _ : state) {
        // The string is built and destroyed inside the loop, so its memory management counts
        // towards the time.
        QString s = FloatToStr(values[i++ & 4095]);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatToStr);

void BM_FloatToChars(benchmark::State& state) {
    const auto values = SampleValues();
    // One buffer serves all passes, so no string object is created here, unlike in BM_FloatToStr.
    char buf[kFloatTextCapacity];
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t n = FloatToChars(values[i++ & 4095], '.', buf);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatToChars);

}  // namespace

BENCHMARK_MAIN();
