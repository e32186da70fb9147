// Import of a large JPEG scan: DecodePicture against libjpeg alone decoding into a malloc'd buffer (the
// floor for any JPEG import), and the import's peak memory against the picture's own size.
#include "platform/PictureDecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;
constexpr int kQuality = 90;
constexpr JDIMENSION kRowsPerCall = 16;  // as in the import, so the comparison is of everything else

// A chart as a scanner gives it: off-white paper with a little noise, a light grid, black axes and
// three thick coloured curves. Written row by row, so generating it needs no full picture either.
void WriteChartJpeg(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    std::vector<JSAMPLE> row(std::size_t(kWidth) * 3);
    const int left = 600, bottom = kHeight - 500;
    const double curves[3][3] = {{0.35, 1400, 0.0011}, {0.55, 900, 0.0023}, {0.75, 600, 0.0041}};
    const JSAMPLE colours[3][3] = {{200, 30, 40}, {20, 90, 200}, {30, 150, 60}};
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            int r = 246, g = 244, b = 236;
            if ((x - left) % 400 == 0 || (bottom - y) % 400 == 0) r = g = b = 200;
            if ((std::abs(x - left) < 4 && y < bottom) || (std::abs(y - bottom) < 4 && x > left))
                r = g = b = 20;
            for (int c = 0; c < 3; ++c) {
                const double cy = kHeight * curves[c][0] + curves[c][1] * std::sin(x * curves[c][2]);
                if (x > left && std::abs(y - cy) < 5) {
                    r = colours[c][0];
                    g = colours[c][1];
                    b = colours[c][2];
                }
            }
            const int n = noise(rng);
            row[std::size_t(x) * 3] = JSAMPLE(std::clamp(r + n, 0, 255));
            row[std::size_t(x) * 3 + 1] = JSAMPLE(std::clamp(g + n, 0, 255));
            row[std::size_t(x) * 3 + 2] = JSAMPLE(std::clamp(b + n, 0, 255));
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

// The test picture, made once per run in a temporary folder.
const std::string& ChartJpeg() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        if (!dir.isValid()) throw std::runtime_error("no temporary folder");
        std::string p = QDir(dir.path()).filePath(QStringLiteral("chart-8000x6000.jpg")).toStdString();
        WriteChartJpeg(p);
        return p;
    }();
    return path;
}

// libjpeg with its stdio source and default settings, into one malloc'd RGB buffer.
std::size_t DecodeWithLibjpegAlone(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) throw std::runtime_error("cannot open " + path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 3;
    auto* pixels = static_cast<JSAMPLE*>(std::malloc(stride * cinfo.output_height));
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION count = std::min(kRowsPerCall, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    const std::size_t bytes = stride * cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    benchmark::DoNotOptimize(pixels[bytes / 2]);
    std::free(pixels);
    return bytes;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Resident-set figures of this process, in bytes, from /proc/self/status ("VmRSS", "VmHWM").
long long StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::stoll(line.substr(key.size())) * 1024;
    return -1;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later); false where that is not allowed.
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

void BM_LibjpegAlone(benchmark::State& state) {
    const std::string& path = ChartJpeg();
    for (auto _ : state) benchmark::DoNotOptimize(DecodeWithLibjpegAlone(path));
    state.counters["file_MB"] = double(QFileInfo(QString::fromStdString(path)).size()) / 1e6;
}
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodePicture(benchmark::State& state) {
    const QString path = QString::fromStdString(ChartJpeg());
    for (auto _ : state) {
        const QImage image = DecodePicture(path, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMillisecond)->Iterations(5);

// Both decodes alternately, best of each, so the ratio holds on a machine shared with other work.
void BM_ImportOverLibjpegRatio(benchmark::State& state) {
    const std::string& file = ChartJpeg();
    const QString path = QString::fromStdString(file);
    double bestAlone = 1e300, bestImport = 1e300;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        DecodeWithLibjpegAlone(file);
        auto t1 = std::chrono::steady_clock::now();
        const QImage image = DecodePicture(path, 1);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(image.constBits());
        bestAlone = std::min(bestAlone, Milliseconds(t1 - t0));
        bestImport = std::min(bestImport, Milliseconds(t2 - t1));
    }
    state.counters["libjpeg_ms"] = bestAlone;
    state.counters["import_ms"] = bestImport;
    state.counters["import_over_libjpeg"] = bestImport / bestAlone;  // goal: at most 1.2
}
BENCHMARK(BM_ImportOverLibjpegRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

// Peak resident memory of one import above what the process held before it, against the bytes of the
// decoded picture (8000 × 6000 × 3 = 144 MB).
void BM_ImportPeakMemory(benchmark::State& state) {
    const QString path = QString::fromStdString(ChartJpeg());
    long long peakAbove = 0, pictureBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!ResetPeakResident()) {
            state.SkipWithError("cannot reset the peak resident size (/proc/self/clear_refs)");
            return;
        }
        const long long before = StatusBytes("VmRSS");
        state.ResumeTiming();
        {
            const QImage image = DecodePicture(path, 1);
            pictureBytes = image.sizeInBytes();
        }
        state.PauseTiming();
        peakAbove = std::max(peakAbove, StatusBytes("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["picture_MB"] = double(pictureBytes) / 1e6;
    state.counters["peak_above_baseline_MB"] = double(peakAbove) / 1e6;
    state.counters["peak_over_picture"] = double(peakAbove) / double(pictureBytes);  // goal: at most 1.3
}
BENCHMARK(BM_ImportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
