// One import in a fresh process, as a user makes it: the main window as the program shows it, Import
// Image, the file chosen in the real open dialog, and the time from the dialog's Open until the full
// picture has replaced the preview. bench/fresh-import.sh runs it beside djpeg, one process each time.
//
//   bench_fresh_import --make-scan OUT.jpg        writes the 8000 × 6000 noisy chart scan
//   bench_fresh_import [--argument] FILE.jpg      imports FILE and prints its times
//   bench_fresh_import --ppm OUT.ppm FILE.jpg     the same through the dialog, then writes the picture
//   bench_fresh_import --plain-buffer FILE.jpg    libjpeg alone into fresh malloc'd memory
//   bench_fresh_import --picture-buffer FILE.jpg  libjpeg alone into a fresh NewPictureBuffer
//
// --argument opens FILE as the command line does (TForm1::OpenFile) instead of through the dialog.
// Printed: "first_ms" (from Open until the window shows something of the picture: the preview, or the
// picture itself where there is none) and "full_ms" (until the picture is in and the import is done).
#include "app/Unit1.h"
#include "platform/ExceptionDisplay.h"
#include "platform/PictureBuffer.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A chart as it comes off a scanner: drawn antialiased at 8000 × 6000 (grid, axes, tick labels, three
// curves), then every sample with Gaussian noise (sigma 6) and saved by libjpeg at quality 85, 4:2:0.
bool MakeScan(const char* path) {
    constexpr int w = 8000, h = 6000;
    QImage chart(w, h, QImage::Format_RGB888);
    chart.fill(QColor(244, 241, 230));
    {
        QPainter p(&chart);
        p.setRenderHint(QPainter::Antialiasing);
        const int left = 700, right = w - 300, top = 300, bottom = h - 600;
        p.setPen(QPen(QColor(180, 180, 180), 3));
        for (int x = left; x <= right; x += 366) p.drawLine(x, top, x, bottom);
        for (int y = bottom; y >= top; y -= 340) p.drawLine(left, y, right, y);
        p.setPen(QPen(QColor(20, 20, 20), 8));
        p.drawLine(left, top, left, bottom);
        p.drawLine(left, bottom, right, bottom);
        QFont font;
        font.setPixelSize(110);
        p.setFont(font);
        for (int i = 0; i <= 10; ++i)
            p.drawText(QPointF(left + i * (right - left) / 10.0 - 60, bottom + 170), QString::number(i * 10));
        for (int i = 0; i <= 8; ++i)
            p.drawText(QPointF(left - 330, bottom - i * (bottom - top) / 8.0 + 40),
                       QString::number(i * 0.5, 'f', 1));
        const QColor colours[] = {QColor(200, 30, 40), QColor(30, 90, 200), QColor(30, 150, 60)};
        for (int c = 1; c <= 3; ++c) {
            QPainterPath curve;
            for (int x = left; x <= right; x += 8) {
                const double y = top + (bottom - top) * 0.25 * c +
                                 500 * std::sin(x * 0.0007 * c + c) * std::exp(-(x - left) / 9000.0);
                if (x == left)
                    curve.moveTo(x, y);
                else
                    curve.lineTo(x, y);
            }
            p.setPen(QPen(colours[c - 1], 10));
            p.drawPath(curve);
        }
    }
    std::mt19937 rng(22);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < h; ++y) {
        uchar* row = chart.scanLine(y);
        for (int i = 0; i < w * 3; ++i)
            row[i] = uchar(std::clamp(int(std::lround(float(row[i]) + noise(rng))), 0, 255));
    }

    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = chart.scanLine(int(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// libjpeg's full decode of FILE, on a thread of its own as the import runs it, into a fresh buffer of
// 4 KB pages (plain malloc) or into the decoders' buffer for big pictures (NewPictureBuffer). Returns
// the milliseconds, or a negative number when the file cannot be read.
double DecodeIntoFreshBuffer(const char* path, bool pictureBuffer) {
    double ms = -1;
    std::thread([&] {
        std::FILE* in = std::fopen(path, "rb");
        if (!in) return;
        const auto start = Clock::now();
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, in);
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = std::size_t(cinfo.output_width) * 3;
        QImage picture;
        uchar* pixels = nullptr;
        if (pictureBuffer) {
            picture =
                NewPictureBuffer(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
            pixels = picture.bits();
        } else {
            pixels = static_cast<uchar*>(std::malloc(stride * cinfo.output_height));
        }
        constexpr JDIMENSION kRowsPerCall = 16;
        JSAMPROW rows[kRowsPerCall];
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION count = std::min(kRowsPerCall, cinfo.output_height - cinfo.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        ms = Milliseconds(Clock::now() - start);
        if (!pictureBuffer) std::free(pixels);
    }).join();
    return ms;
}

// The picture as a binary PPM, as djpeg writes one, so the two can be compared byte for byte.
bool WritePpm(const QImage& picture, const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = std::fprintf(out, "P6\n%d %d\n255\n", picture.width(), picture.height()) > 0;
    for (int y = 0; ok && y < picture.height(); ++y)
        ok = std::fwrite(picture.constScanLine(y), 3, std::size_t(picture.width()), out) ==
             std::size_t(picture.width());
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool makeScan = argc == 3 && std::string_view(argv[1]) == "--make-scan";
    for (const bool pictureBuffer : {false, true}) {
        if (argc == 3 &&
            std::string_view(argv[1]) == (pictureBuffer ? "--picture-buffer" : "--plain-buffer")) {
            const double ms = DecodeIntoFreshBuffer(argv[2], pictureBuffer);
            if (ms < 0) return 1;
            std::printf("decode_ms %.1f\n", ms);
            return 0;
        }
    }
    const bool argument = argc == 3 && std::string_view(argv[1]) == "--argument";
    const char* ppm = argc == 4 && std::string_view(argv[1]) == "--ppm" ? argv[2] : nullptr;
    if (argc != 2 && !argument && !makeScan && !ppm) {
        std::fprintf(
            stderr,
            "usage: bench_fresh_import [--argument | --ppm OUT.ppm] FILE.jpg | --make-scan OUT.jpg\n");
        return 2;
    }
    const QString file = QFileInfo(QString::fromLocal8Bit(argv[argc - 1])).absoluteFilePath();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A data folder of its own, so no recovery file of an earlier run is offered.
    QTemporaryDir dataHome;
    if (dataHome.isValid()) {
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        qputenv("HOME", dataHome.path().toLocal8Bit());
    }
    PlotsnareApplication app(argc, argv);
    if (makeScan) return MakeScan(argv[2]) ? 0 : 1;
    QApplication::setApplicationName(QStringLiteral("Plotsnare"));
    Form1 = new TForm1;
    Form1->setAttribute(Qt::WA_DeleteOnClose);
    Form1->show();

    Clock::time_point open, first, full;
    int status = 1;
    QTimer chooser;  // fills in the open dialog as soon as it is up, and presses Open
    chooser.setInterval(1);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        chooser.stop();
        dialog->setDirectory(QFileInfo(file).absolutePath());
        dialog->selectFile(QFileInfo(file).fileName());
        dialog->selectNameFilter(dialog->nameFilters().constFirst());  // JPEG
        open = Clock::now();
        QMetaObject::invokeMethod(dialog, "accept");  // as pressing Open does
    });
    QTimer::singleShot(0, [&] {
        if (argument) {
            open = Clock::now();
            Form1->OpenFile(file);
        } else {
            chooser.start();
            Form1->btn1Click();
        }
        first = Clock::now();
        while (Form1->ImportInProgress()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        full = Clock::now();
        if (Form1->document().sourceImage && !Form1->document().sourceImage->isNull()) {
            std::printf("picture %dx%d first_ms %.1f full_ms %.1f\n", Form1->document().sourceImage->width(),
                        Form1->document().sourceImage->height(), Milliseconds(first - open),
                        Milliseconds(full - open));
            status = 0;
            if (ppm && !WritePpm(*Form1->document().sourceImage, ppm)) status = 1;
        } else {
            std::fprintf(stderr, "bench_fresh_import: no picture was imported\n");
        }
        std::fflush(stdout);
        QCoreApplication::exit(status);
    });
    QApplication::exec();
    return status;
}
