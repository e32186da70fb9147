// Automatic extraction on an 8000 x 6000 scan (RGB888, as imported): a red curve 3 pixels wide across it,
// 2000 blue discs, a grey grid. Curve and Markers over the whole picture and over a 1000 x 1000 area,
// Path over the whole picture, the preview's tint at the designed view size (747 x 383, picture fitted),
// and the baseline: one plain pass that reads every byte of the picture.
#include "extract/Extraction.h"
#include "extract/ColourClusters.h"
#include "extract/Preview.h"

#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

constexpr int kW = 8000, kH = 6000;
const QColor kCurve(200, 30, 30), kMarker(30, 60, 200);

double CurveY(double x);

const QImage& Scan() {
    static const QImage scan = [] {
        QImage img(kW, kH, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(QColor(190, 190, 190));
        for (int x = 0; x < kW; x += 200) p.drawLine(x, 0, x, kH);
        for (int y = 0; y < kH; y += 200) p.drawLine(0, y, kW, y);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path(QPointF(100, 3000));
        for (int x = 100; x <= 7900; x += 4) path.lineTo(x, CurveY(x));
        p.setPen(QPen(kCurve, 3));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(kMarker);
        std::uint32_t seed = 12345;
        auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int i = 0; i < 2000; ++i)
            p.drawEllipse(QPointF(50 + next() % (kW - 100), 50 + next() % (kH - 100)), 6, 6);
        p.end();
        return img.convertToFormat(QImage::Format_RGB888);
    }();
    return scan;
}

// The same page as a scanner gives it: every channel of every pixel off by up to 12 either way, so no
// two neighbours need be alike.
const QImage& NoisyScan() {
    static const QImage noisy = [] {
        QImage img = Scan().copy();
        std::uint32_t seed = 777;
        for (int y = 0; y < kH; ++y) {
            uchar* row = img.scanLine(y);
            for (int x = 0; x < kW * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = uchar(std::clamp(int(row[x]) + int(seed >> 27) - 12 + int(seed >> 31), 0, 255));
            }
        }
        return img;
    }();
    return noisy;
}

void BM_PlainPass(benchmark::State& state) {
    const QImage& scan = Scan();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (int y = 0; y < kH; ++y) {
            const uchar* row = scan.constScanLine(y);
            for (int x = 0; x < kW * 3; ++x) sum += row[x];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void Extract(benchmark::State& state, ExtractMode mode, QColor color, QRect area, bool noisy = false,
             std::optional<QPointF> seed = {}) {
    const QImage& scan = noisy ? NoisyScan() : Scan();
    ExtractOptions options;
    options.color = color;
    options.mode = mode;
    options.area = area;
    options.seed = seed;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto points = ExtractPoints(scan, options);
        found = points.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(found);
}

double CurveY(double x) {
    return 3000 + 2000 * std::sin(x / 900.0) + 0.1 * x;
}
// 1000 x 1000 pixels with the curve through the middle and markers in it.
const QRect kWhole, kArea(2500, int(CurveY(3000)) - 500, 1000, 1000);
void BM_CurveWhole(benchmark::State& s) {
    Extract(s, ExtractMode::Curve, kCurve, kWhole);
}
void BM_CurveArea1000(benchmark::State& s) {
    Extract(s, ExtractMode::Curve, kCurve, kArea);
}
void BM_MarkersWhole(benchmark::State& s) {
    Extract(s, ExtractMode::Markers, kMarker, kWhole);
}
void BM_MarkersArea1000(benchmark::State& s) {
    Extract(s, ExtractMode::Markers, kMarker, kArea);
}
void BM_PathWhole(benchmark::State& s) {
    Extract(s, ExtractMode::Path, kCurve, kWhole);
}
// The noisy scan, Curve and Path from a click on the curve (as the dialog passes it), Markers from a
// click on a disc.
const QPointF kOnCurve(3000.5, CurveY(3000) + 0.5);
void BM_NoisyCurveWhole(benchmark::State& s) {
    Extract(s, ExtractMode::Curve, kCurve, kWhole, true, kOnCurve);
}
void BM_NoisyCurveArea1000(benchmark::State& s) {
    Extract(s, ExtractMode::Curve, kCurve, kArea, true, kOnCurve);
}
void BM_NoisyMarkersWhole(benchmark::State& s) {
    Extract(s, ExtractMode::Markers, kMarker, kWhole, true);
}
void BM_NoisyMarkersArea1000(benchmark::State& s) {
    Extract(s, ExtractMode::Markers, kMarker, kArea, true);
}
void BM_NoisyPathWhole(benchmark::State& s) {
    Extract(s, ExtractMode::Path, kCurve, kWhole, true, kOnCurve);
}
BENCHMARK(BM_NoisyCurveWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisyCurveArea1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisyMarkersWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisyMarkersArea1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisyPathWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveArea1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersArea1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathWhole)->Unit(benchmark::kMillisecond);

// The tint the preview draws when a knob moves, the picture fitted into the designed view.
void BM_PreviewTint(benchmark::State& state) {
    const QImage& scan = Scan();
    ExtractOptions options;
    options.color = kCurve;
    const QRect view(0, 0, 747, 383);
    const double scale = std::min(0.8 * view.width() / kW, 0.8 * view.height() / kH);
    const QRectF drawn((view.width() - kW * scale) / 2, (view.height() - kH * scale) / 2, kW * scale,
                       kH * scale);
    for (auto _ : state) {
        const QImage tint = MatchTint(scan, options, drawn, drawn.toAlignedRect() & view, Qt::cyan);
        benchmark::DoNotOptimize(tint.constBits());
    }
}
BENCHMARK(BM_PreviewTint)->Unit(benchmark::kMillisecond);

// An eraser stroke across the middle (a legend taken out): the mask covers the whole picture.
SearchMask EraserAcross() {
    SearchMask mask;
    mask.strokes.push_back({true, 40, {{1000, 3000}, {4000, 2500}, {7000, 3000}}});
    return mask;
}

// The preview's tint with a whole-picture mask, as drawn on the GUI thread after each stroke.
void BM_PreviewTintMasked(benchmark::State& state) {
    const QImage& scan = Scan();
    ExtractOptions options;
    options.color = kCurve;
    options.mask = EraserAcross();
    const QRect view(0, 0, 747, 383);
    const double scale = std::min(0.8 * view.width() / kW, 0.8 * view.height() / kH);
    const QRectF drawn((view.width() - kW * scale) / 2, (view.height() - kH * scale) / 2, kW * scale,
                       kH * scale);
    for (auto _ : state) {
        const QImage tint = MatchTint(scan, options, drawn, drawn.toAlignedRect() & view, Qt::cyan);
        benchmark::DoNotOptimize(tint.constBits());
    }
}
BENCHMARK(BM_PreviewTintMasked)->Unit(benchmark::kMillisecond);

// Curve on the noisy scan through that mask (off the GUI thread).
void BM_NoisyCurveWholeMasked(benchmark::State& state) {
    const QImage& scan = NoisyScan();
    ExtractOptions options;
    options.color = kCurve;
    options.mask = EraserAcross();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto points = ExtractPoints(scan, options);
        found = points.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(found);
}
BENCHMARK(BM_NoisyCurveWholeMasked)->Unit(benchmark::kMillisecond);

// Find Colours on the noisy scan, whole picture (on the GUI thread: it looks at 2 million pixels at most).
void BM_NoisyFindColours(benchmark::State& state) {
    const QImage& scan = NoisyScan();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto colours = FindColourClusters(scan);
        found = colours.size();
        benchmark::DoNotOptimize(colours.data());
    }
    state.counters["colours"] = double(found);
}
BENCHMARK(BM_NoisyFindColours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
