// What a PDF page draws, as numbers: its paths with their paint and its text with positions. Every
// coordinate is in the page's default user space (PDF points, y upwards), after every transform of the
// content stream and of the Forms it calls; the page's CropBox and /Rotate are kept beside them so a
// view can place the numbers on a rendering of the page.
#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

namespace pdfvector {

struct Point {
    double x = 0, y = 0;
};

// An affine transform as PDF writes it: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This transform applied first, then outer.
    Affine Then(const Affine& outer) const {
        return {a * outer.a + b * outer.c,           a * outer.b + b * outer.d,
                c * outer.a + d * outer.c,           c * outer.b + d * outer.d,
                e * outer.a + f * outer.c + outer.e, e * outer.b + f * outer.d + outer.f};
    }
};

// A colour as 0xRRGGBB, from DeviceGray, DeviceRGB or DeviceCMYK (other spaces read their components
// as the nearest of those by count).
using Rgb = std::uint32_t;

enum PaintFlags : std::uint8_t { kStroke = 1, kFill = 2 };

struct Subpath {
    std::vector<Point> points;  // vertices in drawing order; a curve contributes its end point only
    bool closed = false;
    bool curved = false;  // it holds a Bezier segment
};

struct Path {
    std::vector<Subpath> subpaths;
    std::uint8_t paint = 0;  // PaintFlags; 0 for a path ended by "n" (never kept)
    Rgb stroke = 0, fill = 0;
    double width = 1;          // stroke width in page units (the line width scaled by the transform)
    std::vector<double> dash;  // the dash array in page units, empty for solid
    int form = -1;             // the index of the Form call that drew it, -1 on the page itself
    Point formOrigin;          // where that call put the Form's origin on the page
    int order = 0;             // drawing order on the page
};

// One text-showing operation: the decoded string and where its baseline runs.
struct TextRun {
    QString text;
    Point start, end;  // the baseline from the first glyph's origin to after the last glyph's advance
    double size = 0;   // the font's height on the page (points)
    int order = 0;
};

struct VectorPage {
    int pageNumber = 1;  // 1-based
    QRectF cropBox;      // in default user space
    int rotate = 0;      // the page's /Rotate, one of 0, 90, 180, 270
    std::vector<Path> paths;
    std::vector<TextRun> texts;
    int formCalls = 0;
    long long operators = 0;
};

}  // namespace pdfvector
