// RecalculatePoints over 10 x 100,000 points with linear axes (the baseline), log axes and a perspective
// calibration in one run; and the calibration grid drawn over the view at several zooms.
#include "core/Calibration.h"
#include "output/CalibrationGrid.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <random>

namespace {

enum Kind { kLinear, kLog, kPerspective, kPerspectiveLog };

Calibration Make(Kind kind) {
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.85};
    c.yMinRef = {0.12, 0.9};
    c.yMaxRef = {0.15, 0.1};
    c.xMinValue = 1, c.xMaxValue = 100, c.yMinValue = 0.01, c.yMaxValue = 5;
    if (kind == kLog || kind == kPerspectiveLog) c.xScale = c.yScale = AxisScale::Log10;
    if (kind == kPerspective || kind == kPerspectiveLog) {
        c.perspective = true;
        const RelPoint refs[4] = {{0.12, 0.85}, {0.93, 0.78}, {0.80, 0.10}, {0.20, 0.18}};
        const double xs[4] = {1, 100, 100, 1}, ys[4] = {0.01, 0.01, 5, 5};
        for (int i = 0; i < 4; ++i) c.perspectivePoints[i] = {refs[i], true, xs[i], ys[i]};
    }
    return c;
}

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

// Goal: log and perspective at most 2x the linear time (arg 0).
void BM_RecalculatePoints(benchmark::State& state) {
    static const LineList lines = MakeLines(10, 100000);
    Calibration c = Make(static_cast<Kind>(state.range(0)));
    for (auto _ : state) {
        c.xMaxValue += 1;
        for (auto& p : c.perspectivePoints) p.x += 1e-9;
        RecalculatePoints(lines, c);
        benchmark::DoNotOptimize(lines.front()->GetPoint(0)->x);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    static const char* const kNames[] = {"linear", "log-log", "perspective", "perspective log-log"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_RecalculatePoints)->DenseRange(kLinear, kPerspectiveLog)->Unit(benchmark::kMillisecond);

// Goal: under 1 ms per redraw at any zoom. The view at its designed size; an 8000 x 6000 picture fitted,
// then zoomed 16x and 256x about the middle.
void BM_CalibrationGrid(benchmark::State& state) {
    QImage canvas(747, 383, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    const Calibration c = Make(static_cast<Kind>(state.range(1)));
    const double zoom = state.range(0) * (383.0 * 0.8 / 6000);
    const int w = int(8000 * zoom), h = int(6000 * zoom);
    const TRect R{373 - w / 2, 191 - h / 2, 373 - w / 2 + w, 191 - h / 2 + h};
    for (auto _ : state) {
        DrawCalibrationGrid(canvas, R, c, u'.');
        benchmark::DoNotOptimize(canvas.constBits());
    }
    static const char* const kNames[] = {"linear", "log-log", "perspective", "perspective log-log"};
    state.SetLabel(kNames[state.range(1)]);
}
BENCHMARK(BM_CalibrationGrid)
    ->ArgsProduct({{1, 16, 256}, {kLinear, kLog, kPerspective, kPerspectiveLog}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
