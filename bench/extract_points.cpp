// Prints what Extract finds on one picture, for bench/compare_extraction.py:
//
//   extract_points PICTURE curve|path|markers PICKX PICKY [TOLERANCE [SPACING]]
//
// The colour is the picture's pixel (PICKX, PICKY), the click at its centre is the seed, the whole
// picture is searched. Output: {"ms": best of three, "points": [[x, y], ...]} in picture pixels.
#include "extract/Extraction.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PICTURE curve|path|markers PICKX PICKY [TOLERANCE [SPACING]]\n",
                     argv[0]);
        return 2;
    }
    QImageReader::setAllocationLimit(0);  // scans of 8000 x 6000 and more
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot read the picture %s\n", argv[0], argv[1]);
        return 1;
    }
    const int px = std::atoi(argv[3]), py = std::atoi(argv[4]);
    ExtractOptions o;
    o.color = picture.pixelColor(px, py);
    o.tolerance = argc > 5 ? std::atoi(argv[5]) : 60;
    o.spacing = argc > 6 ? std::atof(argv[6]) : 5;
    o.mode = !std::strcmp(argv[2], "curve")  ? ExtractMode::Curve
             : !std::strcmp(argv[2], "path") ? ExtractMode::Path
                                             : ExtractMode::Markers;
    o.seed = QPointF(px + 0.5, py + 0.5);
    std::vector<RelPoint> points;
    double best = 1e18;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        points = ExtractPoints(picture, o);
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("{\"ms\": %.3f, \"points\": [", best);
    for (std::size_t i = 0; i < points.size(); ++i)
        std::printf("%s[%.4f, %.4f]", i ? ", " : "", points[i].relX * picture.width(),
                    points[i].relY * picture.height());
    std::printf("]}\n");
    return 0;
}
