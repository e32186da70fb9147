// TableRows over 10 lines x 100,000 points: the lines side by side (the baseline: one number per
// captured value) and the lines on one shared X column, built from every X of every line. Each line is a
// smooth curve captured at its own X positions (random, in capture order from left to right), all over
// the same X range, so the shared column holds all 1,000,000 distinct X and every line has a value in
// nearly every row: 11,000,000 numbers against the baseline's 2,000,000. "numbers/s" counts the numbers
// written, so the two rates compare the cost per number.
#include "output/TableExport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kLines = 10;
constexpr int kPointsPerLine = 100000;

// sameX: every line captured at the same X positions (a union of 100,000 X).
LineList MakeLines(bool sameX) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> shared(kPointsPerLine);
    for (double& x : shared) x = u(rng) * 1000;
    std::sort(shared.begin(), shared.end());
    LineList lines;
    for (int l = 0; l < kLines; ++l) {
        lines.push_back(std::make_unique<DataPointList>(0, psSolid, QStringLiteral("Line %1").arg(l), 1));
        std::vector<double> xs = shared;
        if (!sameX) {
            for (double& x : xs) x = u(rng) * 1000;
            std::sort(xs.begin(), xs.end());
        }
        for (double x : xs) {
            auto* p = new DataPoint;
            p->x = x;
            p->y = std::sin(x / 50 + l) * (l + 1) * 12.345;
            p->relX = x / 1000;
            p->relY = 0.5 - p->y / 300;
            lines.back()->AddPoint(p);
        }
    }
    return lines;
}

const LineList& Lines(bool sameX) {
    static const LineList own = MakeLines(false), same = MakeLines(true);
    return sameX ? same : own;
}

void Run(benchmark::State& state, TableLayout layout, bool sameX) {
    const LineList& lines = Lines(sameX);
    TableOptions options;
    options.layout = layout;
    options.delimiter = u';';
    const Calibration calibration;
    QStringList rows;
    for (auto _ : state) {
        // The table of the last round goes outside the figure: freeing it is not building this one.
        state.PauseTiming();
        rows = QStringList();
        state.ResumeTiming();
        rows = TableRows(lines, calibration, 4000, 3000, options);
        benchmark::DoNotOptimize(rows.data());
    }
    // Numbers written: fields that are not empty, headers aside.
    qint64 numbers = 0;
    for (const QString& row : rows.mid(options.header ? (layout == TableLayout::SideBySide ? 2 : 1) : 0)) {
        for (const auto& field : QStringView(row).split(u';')) numbers += field.isEmpty() ? 0 : 1;
    }
    state.SetItemsProcessed(state.iterations() * numbers);
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_TableRows_SideBySide(benchmark::State& state) {
    Run(state, TableLayout::SideBySide, false);
}
void BM_TableRows_SharedX(benchmark::State& state) {
    Run(state, TableLayout::SharedX, false);
}
void BM_TableRows_SharedX_SameX(benchmark::State& state) {
    Run(state, TableLayout::SharedX, true);
}

BENCHMARK(BM_TableRows_SideBySide)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_TableRows_SharedX)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_TableRows_SharedX_SameX)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
