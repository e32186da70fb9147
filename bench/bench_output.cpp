// Writing results: the combined CSV file of 10 lines x 100,000 points beside a plain snprintf("%.15g")
// loop writing the same 2,000,000 numbers, and SaveBmp of an 8000 x 6000 picture beside QImage::save.
// Files go to /tmp and are removed at the end.
#include "output/BmpWriter.h"
#include "output/CsvExport.h"

#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

constexpr int kLines = 10;
constexpr int kPointsPerLine = 100000;
// Two numbers per point, x and y: 10 x 100,000 x 2 = 2,000,000 per iteration, the item count both
// CSV benchmarks report.
constexpr int kNumbers = kLines * kPointsPerLine * 2;

// Chart values as a calibration produces them: full double precision, a few orders of magnitude.
const LineList& Lines() {
    // Built once, on the first call, and shared by both CSV benchmarks. They call it before their
    // timed loops, so the setup is not measured, and the fixed seed repeats the same values on
    // each run.
    static const LineList lines = [] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(-1000, 1000);
        LineList l;
        for (int i = 0; i < kLines; ++i) {
            l.push_back(std::make_unique<DataPointList>(0, psSolid, QString("Line %1").arg(i), 1));
            for (int k = 0; k < kPointsPerLine; ++k) {
                auto* p = new DataPoint;
                p->x = u(rng);
                p->y = u(rng) / 1000;
                l.back()->AddPoint(p);
            }
        }
        return l;
    }();
    return lines;
}

void BM_WriteCombinedCsv(benchmark::State& state) {
    const LineList& lines = Lines();
    const QString path = QStringLiteral("/tmp/plotsnare_bench_combined.csv");
    for (auto _ : state) WriteCombinedCsv(path, lines, u'.');
    state.SetItemsProcessed(state.iterations() * kNumbers);
    // The size is read from the finished file, so this must come before the remove.
    state.counters["bytes"] = static_cast<double>(QFile(path).size());
    QFile::remove(path);
}
// Rates use wall-clock time, since CPU time would leave out waits for the disk.
BENCHMARK(BM_WriteCombinedCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same numbers in the same order, each by snprintf("%.15g") and a separator, through stdio.
void BM_SnprintfBaseline(benchmark::State& state) {
    const LineList& lines = Lines();
    const char* path = "/tmp/plotsnare_bench_snprintf.csv";
    for (auto _ : state) {
        std::FILE* f = std::fopen(path, "wb");
        if (!f) {
            // The library allows leaving the timed loop early only after SkipWithError.
            state.SkipWithError("cannot create the baseline file");
            return;
        }
        // Room for the longest result: sign, 15 digits, point, an exponent such as e-308, comma
        // and terminator take 24 bytes, so n never exceeds the buffer.
        char buf[40];
        // Point index outside, line inside: row i holds point i of each line, 10 pairs or 20
        // numbers. This needs kPointsPerLine points in every line.
        for (int i = 0; i < kPointsPerLine; ++i) {
            for (const auto& line : lines) {
                const DataPoint* p = line->GetPoint(i);
                int n = std::snprintf(buf, sizeof buf, "%.15g,", p->x);
                std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
                n = std::snprintf(buf, sizeof buf, "%.15g,", p->y);
                std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
            }
            std::fwrite("\r\n", 1, 2, f);
        }
        // Closing flushes what stdio still buffers, so that cost belongs inside the timing.
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
    std::remove(path);
}
BENCHMARK(BM_SnprintfBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

const QImage& Picture() {
    static const QImage image = [] {
        QImage im(8000, 6000, QImage::Format_RGB888);
        std::mt19937 rng(1);
        for (int y = 0; y < im.height(); ++y) {
            uchar* row = im.scanLine(y);
            // Fills the whole stride: 8000 x 3 = 24,000 bytes, already a multiple of 4, so rows
            // have no padding. The cast keeps the low 8 bits of each draw.
            for (qsizetype i = 0; i < im.bytesPerLine(); ++i) row[i] = static_cast<uchar>(rng());
        }
        return im;
    }();
    return image;
}

void BM_SaveBmp(benchmark::State& state) {
    const QImage& image = Picture();
    const QString path = QStringLiteral("/tmp/plotsnare_bench_save.bmp");
    for (auto _ : state) SaveBmp(image, path);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    QFile::remove(path);
}
BENCHMARK(BM_SaveBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QImageSaveBmp(benchmark::State& state) {
    const QImage& image = Picture();
    const QString path = QStringLiteral("/tmp/plotsnare_bench_qimage.bmp");
    for (auto _ : state) {
        if (!image.save(path, "BMP")) {
            state.SkipWithError("QImage::save failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    QFile::remove(path);
}
BENCHMARK(BM_QImageSaveBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
