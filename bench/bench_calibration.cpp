// RecalculatePoints over 10 x 100,000 points with linear axes (the baseline), log axes, a perspective
// calibration and an axis of dates in one run; date texts beside number texts; and the calibration grid
// drawn over the view at several zooms.
#include "core/Calibration.h"
#include "core/DateAxis.h"
#include "core/NumberText.h"
#include "core/PolarCalibration.h"
#include "output/CalibrationGrid.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <random>
#include <vector>

namespace {

enum Kind { kLinear, kLog, kPerspective, kPerspectiveLog, kDates };

Calibration Make(Kind kind) {
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.85};
    c.yMinRef = {0.12, 0.9};
    c.yMaxRef = {0.15, 0.1};
    c.xMinValue = 1, c.xMaxValue = 100, c.yMinValue = 0.01, c.yMaxValue = 5;
    if (kind == kLog || kind == kPerspectiveLog) c.xScale = c.yScale = AxisScale::Log10;
    if (kind == kDates) {
        // 2009-01-01 .. 2013-01-01 on X, times of day on Y.
        c.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day};
        c.yValues = {AxisValueKind::TimeOfDay, DateTextStyle::Iso, DatePrecision::Second};
        c.xMinValue = 1230768000, c.xMaxValue = 1356998400, c.yMinValue = 0, c.yMaxValue = 86400;
    }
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

// Goal: log, perspective and dates (arg 4) at most 2x the linear time (arg 0).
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
    static const char* const kNames[] = {"linear", "log-log", "perspective", "perspective log-log", "dates"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_RecalculatePoints)->DenseRange(kLinear, kDates)->Unit(benchmark::kMillisecond);

// The same 10 x 100,000 points converted to radius and angle (arg 0: degrees, counter-clockwise, linear
// radius; arg 1: radians, clockwise, log10 radius). Goal: at most 2x BM_RecalculatePoints/0.
void BM_PolarPoints(benchmark::State& state) {
    static const LineList lines = MakeLines(10, 100000);
    PolarCalibration c;
    c.centreSet = c.radiusSet = c.zeroSet = true;
    c.centre = {0.5, 0.5}, c.radiusRef = {0.9, 0.5}, c.zeroRef = {0.5, 0.1};
    c.radiusValue = 100;
    if (state.range(0)) {
        c.unit = AngleUnit::Radians, c.direction = AngleDirection::Clockwise;
        c.radiusScale = RadiusScale::Log10, c.innerRadius = 0.1;
    }
    for (auto _ : state) {
        c.radiusValue += 1;
        PolarMap(c, 4000, 3000).RecalculatePoints(lines);
        benchmark::DoNotOptimize(lines.front()->GetPoint(0)->x);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_PolarPoints)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The texts of 1,000,000 values: numbers (FloatToStr, arg 0) beside dates to the second (arg 1), as
// the grid and the exports write them.
void BM_ValueTexts(benchmark::State& state) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-2208988800.0, 4102444800.0);  // 1900 .. 2100
    static std::vector<double> values;
    if (values.empty())
        for (int i = 0; i < 1000000; ++i) values.push_back(u(rng));
    const AxisValueFormat format{state.range(0) ? AxisValueKind::DateTime : AxisValueKind::Number,
                                 DateTextStyle::Iso, DatePrecision::Second};
    const QLocale locale = QLocale::c();
    for (auto _ : state) {
        qsizetype length = 0;
        for (double v : values) length += AxisValueText(v, format, locale).size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ValueTexts)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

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
