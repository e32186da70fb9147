// The annotated image export of an 8000 x 6000 picture with 10 lines x 10,000 points, beside saving
// the bare picture as BMP.
#include "output/BmpWriter.h"
#include "output/ImageExport.h"

#include <QDir>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kW = 8000, kH = 6000;

// Built on the first call and then shared by both benchmarks.
const QImage& Picture() {
    static const QImage picture = [] {
        QImage img(kW, kH, QImage::Format_RGB888);
        for (int y = 0; y < kH; ++y) {
            uchar* row = img.scanLine(y);
            // Runs over bytes, three per pixel. Values stay within 200 to 249: x = 30, y = 25
            // gives 200 + 55 % 50 = 205.
            for (int x = 0; x < 3 * kW; ++x) row[x] = uchar(200 + (x + y) % 50);
        }
        return img;
    }();
    return picture;
}

const LineList& Lines() {
    static const LineList lines = [] {
        LineList l;
        for (int n = 0; n < 10; ++n) {
            l.push_back(std::make_unique<DataPointList>(0x0000FFu << (n % 3 * 8), TPenStyle(n % 5),
                                                         QString::number(n), 1 + n % 3));
            for (int i = 0; i < 10000; ++i) {
                auto* p = new DataPoint;
                p->relX = 0.05 + 0.9 * i / 10000;
                p->relY = 0.5 + 0.4 * std::sin(p->relX * 12 + n) * (0.3 + 0.07 * n);
                l.back()->AddPoint(p);
            }
        }
        return l;
    }();
    return lines;
}

Calibration FullCalibration() {
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.9};
    c.yMinRef = {0.1, 0.9};
    c.yMaxRef = {0.1, 0.1};
    return c;
}

const QString kPath = QDir::tempPath() + QStringLiteral("/plotsnare-bench-export.bmp");

// Removes the written file when the program ends.
const struct RemoveOutput {
    // kPath must stay defined above this object: statics are destroyed in reverse order, so the
    // path still exists when this runs.
    ~RemoveOutput() { QFile::remove(kPath); }
} removeOutput;

// Goal: the annotated export within 1.5x of this.
void BM_SaveBarePictureBmp(benchmark::State& state) {
    for (auto _ : state) SaveBmp(Picture(), kPath);
}
// Real time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_SaveBarePictureBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportAnnotatedImage(benchmark::State& state) {
    const Calibration c = FullCalibration();
    // Writes to the same path as the bare save, so both are measured on the same folder and one
    // removal cleans up after both.
    for (auto _ : state) ExportAnnotatedImage(kPath, Picture(), c, Lines(), u'.');
}
BENCHMARK(BM_ExportAnnotatedImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

