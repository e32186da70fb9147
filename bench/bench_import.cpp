// Import of a large JPEG scan: DecodePicture against libjpeg alone decoding into a malloc'd buffer (the
// floor for any JPEG import), and the import's peak memory against the picture's own size. Then the
// time to the first picture on screen (the preview) and to the full picture for 8000 × 6000 and
// 12000 × 9000 JPEGs and an 8000 × 6000 PNG, each beside plain libjpeg / libpng decoding the same file
// into one reused row buffer; and what the picture buffer's memory costs with and without huge pages.
// Last, Import Image in the main window on an 8000 × 6000 PNG and BMP: the time until the first band is
// on screen and until the picture is.
#include "app/PictureBands.h"
#include "app/Unit1.h"
#include "platform/PictureBuffer.h"
#include "platform/PictureDecoder.h"

#include <QCoreApplication>
#include <QUndoStack>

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
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <atomic>
#include <thread>

#include <jpeglib.h>
#include <png.h>

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;
constexpr int kQuality = 90;
constexpr JDIMENSION kRowsPerCall = 16;  // as in the import, so the comparison is of everything else

// A chart as a scanner gives it: off-white paper with a little noise, a light grid, black axes and
// three thick coloured curves. Written row by row, so generating it needs no full picture either.
void WriteChartJpeg(const std::string& path, int width = kWidth, int height = kHeight) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    const int left = 600, bottom = height - 500;
    const double curves[3][3] = {{0.35, 1400, 0.0011}, {0.55, 900, 0.0023}, {0.75, 600, 0.0041}};
    const JSAMPLE colours[3][3] = {{200, 30, 40}, {20, 90, 200}, {30, 150, 60}};
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            int r = 246, g = 244, b = 236;
            if ((x - left) % 400 == 0 || (bottom - y) % 400 == 0) r = g = b = 200;
            if ((std::abs(x - left) < 4 && y < bottom) || (std::abs(y - bottom) < 4 && x > left))
                r = g = b = 20;
            for (int c = 0; c < 3; ++c) {
                const double cy = height * curves[c][0] + curves[c][1] * std::sin(x * curves[c][2]);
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

// ---------------------------------------------------------------------------------------------------
// First picture and full picture

// One chart row as WriteChartJpeg draws it, without the noise (PNG would not compress noise).
void ChartRow(int y, int width, int height, std::vector<unsigned char>& row) {
    const int left = width / 13, bottom = height - height / 12;
    for (int x = 0; x < width; ++x) {
        int r = 246, g = 244, b = 236;
        if ((x - left) % 400 == 0 || (bottom - y) % 400 == 0) r = g = b = 200;
        if ((std::abs(x - left) < 4 && y < bottom) || (std::abs(y - bottom) < 4 && x > left)) r = g = b = 20;
        const double cy = height * 0.5 + height / 6.0 * std::sin(x * 0.0017);
        if (x > left && std::abs(y - cy) < 5) r = 200, g = 30, b = 40;
        row[std::size_t(x) * 3] = (unsigned char)r;
        row[std::size_t(x) * 3 + 1] = (unsigned char)g;
        row[std::size_t(x) * 3 + 2] = (unsigned char)b;
    }
}

void WriteChartPng(const std::string& path, int width, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        ChartRow(y, width, height, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

struct TestFile {
    const char* name;
    int width, height;
    bool png;
};
constexpr TestFile kFiles[] = {
    {"chart-8000x6000.jpg", 8000, 6000, false},
    {"chart-12000x9000.jpg", 12000, 9000, false},
    {"chart-8000x6000.png", 8000, 6000, true},
};

const std::string& FilePath(int index) {
    static QTemporaryDir dir;
    static std::string paths[std::size(kFiles)];
    std::string& path = paths[index];
    if (path.empty()) {
        const TestFile& f = kFiles[index];
        path = QDir(dir.path()).filePath(QString::fromLatin1(f.name)).toStdString();
        if (f.png)
            WriteChartPng(path, f.width, f.height);
        else if (f.width == kWidth && f.height == kHeight)
            path = ChartJpeg();
        else
            WriteChartJpeg(path, f.width, f.height);
    }
    return path;
}

// Plain libjpeg into one reused row buffer at 1/scaleDenom: what djpeg (-scale 1/8) does, without
// writing the rows anywhere.
void LibjpegIntoRowBuffer(const std::string& path, unsigned scaleDenom) {
    FILE* in = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = scaleDenom;
    jpeg_start_decompress(&cinfo);
    std::vector<JSAMPLE> rows(std::size_t(cinfo.output_width) * 3 * kRowsPerCall);
    JSAMPROW pointers[kRowsPerCall];
    for (JDIMENSION i = 0; i < kRowsPerCall; ++i) pointers[i] = rows.data() + std::size_t(cinfo.output_width) * 3 * i;
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, pointers, kRowsPerCall);
    benchmark::DoNotOptimize(rows[0]);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
}

void LibpngIntoRowBuffer(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, in);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
}

// Best of the iterations for each step, alternating, so the figures hold on a busy machine: the
// plain library beside the import, for the first picture (the preview; for PNG the picture itself)
// and for the full picture.
void BM_FirstAndFullPicture(benchmark::State& state) {
    const int index = int(state.range(0));
    const TestFile& f = kFiles[index];
    const std::string& file = FilePath(index);
    const QString path = QString::fromStdString(file);
    // The preview covers a view of 1200 × 700 (80% of it), a maximized window on a laptop screen.
    const QSize cover(960, 560);
    double plainFirst = 1e300, plainFull = 1e300, first = 1e300, full = 1e300;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (f.png)
            LibpngIntoRowBuffer(file);
        else
            LibjpegIntoRowBuffer(file, 8);
        auto t1 = std::chrono::steady_clock::now();
        if (!f.png) LibjpegIntoRowBuffer(file, 1);
        auto t2 = std::chrono::steady_clock::now();
        QSize size;
        if (!f.png) benchmark::DoNotOptimize(DecodeJpegPreview(path, cover, size).constBits());
        auto t3 = std::chrono::steady_clock::now();
        {
            const QImage image = DecodePicture(path, f.png ? 3 : 1);
            benchmark::DoNotOptimize(image.constBits());
        }
        auto t4 = std::chrono::steady_clock::now();
        plainFirst = std::min(plainFirst, Milliseconds(t1 - t0));
        plainFull = std::min(plainFull, f.png ? Milliseconds(t1 - t0) : Milliseconds(t2 - t1));
        first = std::min(first, f.png ? Milliseconds(t4 - t3) : Milliseconds(t3 - t2));
        full = std::min(full, Milliseconds(t4 - t3));
    }
    state.SetLabel(f.name);
    state.counters["plain_first_ms"] = plainFirst;  // libjpeg at 1/8, or libpng
    state.counters["plain_full_ms"] = plainFull;
    state.counters["first_ms"] = first;  // the preview (JPEG) or the picture (PNG)
    state.counters["full_ms"] = full;
    state.counters["first_over_plain"] = first / plainFirst;  // goal: at most 1.5
    state.counters["full_over_plain"] = full / plainFull;     // goal: at most 1.5
}
BENCHMARK(BM_FirstAndFullPicture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------------------------------
// The picture buffer's first touch

// libjpeg's full decode of the 8000 × 6000 JPEG into a fresh buffer: plain malloc (4 KB pages), a
// huge-page buffer, plain malloc with a second thread touching the pages ahead of the decoder, and the
// JPEG import's buffer: ordinary pages that a PageFaulter brings in ahead of the rows. In this
// long-lived process; bench/fresh-import.sh measures fresh ones.
enum class Buffer { Plain, HugePages, Prefaulted, Faulted };

void DecodeInto(const std::string& path, Buffer kind) {
    FILE* in = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 3, size = stride * cinfo.output_height;
    QImage huge;
    JSAMPLE* pixels = nullptr;
    PageFaulter faulter;
    if (kind == Buffer::HugePages || kind == Buffer::Faulted) {
        huge = NewPictureBuffer(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888,
                                kind == Buffer::HugePages ? PicturePages::Huge : PicturePages::Ordinary);
        pixels = huge.bits();
        if (kind == Buffer::Faulted) faulter.Start(pixels, size);
    } else {
        pixels = static_cast<JSAMPLE*>(std::malloc(size));
    }
    std::atomic<std::size_t> decodedUpTo{0};
    std::jthread prefault;
    if (kind == Buffer::Prefaulted)
        prefault = std::jthread([&] {
            for (std::size_t at = 0; at < size; at += 4096) {
                // Stay ahead of the decoder, never write where it has been.
                if (at < decodedUpTo.load(std::memory_order_relaxed)) continue;
                reinterpret_cast<volatile JSAMPLE*>(pixels)[at] = 0;
            }
        });
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION count = std::min(kRowsPerCall, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * stride;
        decodedUpTo.store((cinfo.output_scanline + count) * stride + 2 * 1024 * 1024, std::memory_order_relaxed);
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    if (prefault.joinable()) prefault.join();
    faulter.Stop();
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    benchmark::DoNotOptimize(pixels[size / 2]);
    if (kind == Buffer::Plain || kind == Buffer::Prefaulted) std::free(pixels);
}

void BM_PictureBufferFirstTouch(benchmark::State& state) {
    const std::string& file = ChartJpeg();
    double best[4] = {1e300, 1e300, 1e300, 1e300};
    for (auto _ : state)
        for (int k = 0; k < 4; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            DecodeInto(file, Buffer(k));
            best[k] = std::min(best[k], Milliseconds(std::chrono::steady_clock::now() - t0));
        }
    state.counters["plain_ms"] = best[0];
    state.counters["huge_pages_ms"] = best[1];
    state.counters["prefaulted_ms"] = best[2];
    state.counters["faulted_ms"] = best[3];
    state.counters["huge_pages_over_plain"] = best[1] / best[0];
    state.counters["prefaulted_over_plain"] = best[2] / best[0];
    state.counters["faulted_over_plain"] = best[3] / best[0];
}
BENCHMARK(BM_PictureBufferFirstTouch)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------------------------------
// A large PNG or BMP band by band, in the main window

const std::string& ChartBmp() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        // Qt writes 24-bit BMPs bottom row first, as most writers do: the reader goes from the file's end.
        QImage chart(kWidth, kHeight, QImage::Format_RGB888);
        std::vector<unsigned char> row(std::size_t(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            ChartRow(y, kWidth, kHeight, row);
            std::memcpy(chart.scanLine(y), row.data(), row.size());
        }
        const QString p = QDir(dir.path()).filePath(QStringLiteral("chart-8000x6000.bmp"));
        if (!chart.save(p, "BMP")) throw std::runtime_error("cannot write " + p.toStdString());
        return p.toStdString();
    }();
    return path;
}

// The BMP floor: its bytes read into one reused 1 MB buffer.
void ReadIntoBuffer(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), in) == buffer.size()) {
    }
    benchmark::DoNotOptimize(buffer[0]);
    std::fclose(in);
}

TForm1& MainWindow() {
    static TForm1* form = [] {
        auto* f = new TForm1;
        Form1 = f;
        f->resize(1200, 800);
        f->show();
        QCoreApplication::processEvents();
        return f;
    }();
    return *form;
}

// Whether the preview in the window shows the picture's first rows (its top left pixel is not the grey
// of rows still to come; the chart has none of that grey).
bool FirstBandShown(const TForm1& form) {
    if (!form.ImportInProgress() || !form.document().sourceImage) return !form.ImportInProgress();
    const uchar* p = form.document().sourceImage->constScanLine(0);
    return !(p[0] == PictureBands::kGrey && p[1] == PictureBands::kGrey && p[2] == PictureBands::kGrey);
}

// Import Image as the user runs it, on the 8000 × 6000 PNG (0) and BMP (1): the time from the command
// until the scene shows the first band (composed in the window's canvas) and until the picture is in,
// beside the plain library (libpng into one row buffer; for BMP, reading the file) and the plain
// import, which shows nothing until the picture is in. Best of the iterations each.
void BM_FirstBandAndFullPicture(benchmark::State& state) {
    const bool png = state.range(0) == 0;
    const std::string& file = png ? FilePath(2) : ChartBmp();
    const QString path = QString::fromStdString(file);
    const int filter = png ? 3 : 2;
    TForm1& form = MainWindow();
    double plain = 1e300, decode = 1e300, first = 1e300, full = 1e300;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (png)
            LibpngIntoRowBuffer(file);
        else
            ReadIntoBuffer(file);
        auto t1 = std::chrono::steady_clock::now();
        form.ImportPicture(path, filter);  // as before: nothing shows until the picture does
        auto t2 = std::chrono::steady_clock::now();
        form.document().undoStack->clear();
        form.ImportPictureInBackground(path, filter);
        while (!FirstBandShown(form)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto t3 = std::chrono::steady_clock::now();
        while (form.ImportInProgress()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        auto t4 = std::chrono::steady_clock::now();
        form.document().undoStack->clear();  // the replaced picture goes; the next import replaces this one
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        plain = std::min(plain, Milliseconds(t1 - t0));
        decode = std::min(decode, Milliseconds(t2 - t1));
        first = std::min(first, Milliseconds(t3 - t2));
        full = std::min(full, Milliseconds(t4 - t2));
    }
    state.SetLabel(png ? "chart-8000x6000.png" : "chart-8000x6000.bmp");
    state.counters["plain_ms"] = plain;          // libpng alone, or the file read
    state.counters["plain_import_ms"] = decode;  // the first picture of a plain import
    state.counters["first_band_ms"] = first;     // the first band on screen
    state.counters["full_ms"] = full;            // the picture in, the import done
    state.counters["first_over_plain"] = first / plain;
    state.counters["full_over_plain"] = full / plain;
}
BENCHMARK(BM_FirstBandAndFullPicture)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
