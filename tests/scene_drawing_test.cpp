// Drawing primitives of the scene: the stretched picture, markers, axis lines and captured lines.
#include "output/ImageExport.h"
#include "output/SceneDrawing.h"
#include "platform/Colors.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The grey ground differs from every colour these tests draw, black included, so a pixel that
// still reads 0x808080 was not touched.
QImage Canvas(int w, int h) {
    QImage c(w, h, QImage::Format_RGB32);
    c.fill(QColor(0x80, 0x80, 0x80));
    return c;
}

// The mask drops the alpha byte, which pixel() gives as 0xFF for an opaque image, so results
// compare with plain 0xRRGGBB values. x and y must lie inside the image.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

TEST(StretchDraw, RepeatsPixelsAndClipsToTheCanvas) {
    QImage picture(2, 2, QImage::Format_RGB888);
    picture.setPixelColor(0, 0, Qt::red);
    picture.setPixelColor(1, 0, Qt::green);
    picture.setPixelColor(0, 1, Qt::blue);
    picture.setPixelColor(1, 1, Qt::white);
    QImage canvas = Canvas(10, 10);
    StretchDraw(canvas, TRect{-2, -2, 6, 6}, picture);  // 4 canvas pixels per picture pixel
    // The rectangle starts 2 pixels before the canvas, so canvas x = 0 is 2 of 8 pixels in: 2 * 2
    // / 8 = 0, the red column. At x = 2 it is 4 * 2 / 8 = 1, the green one.
    EXPECT_EQ(At(canvas, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(canvas, 1, 1), 0xFF0000u);
    EXPECT_EQ(At(canvas, 2, 0), 0x00FF00u);
    EXPECT_EQ(At(canvas, 0, 2), 0x0000FFu);
    EXPECT_EQ(At(canvas, 5, 5), 0xFFFFFFu);
    EXPECT_EQ(At(canvas, 6, 6), 0x808080u) << "outside the rectangle the canvas stays";
    // Shrinking drops pixels; an empty or far-off rectangle draws nothing.
    QImage small = Canvas(4, 4);
    StretchDraw(small, TRect{0, 0, 1, 1}, picture);
    // Pure red shows that one picture pixel was picked, where averaging the four would give a
    // mixed colour.
    EXPECT_EQ(At(small, 0, 0), 0xFF0000u);
    EXPECT_EQ(At(small, 1, 0), 0x808080u);
    StretchDraw(small, TRect{5, 5, 5, 9}, picture);
    StretchDraw(small, TRect{-1000000, -1000000, -999000, -999000}, picture);
    EXPECT_EQ(At(small, 3, 3), 0x808080u);
}

TEST(FillMarker, EightByEightClipped) {
    QImage canvas = Canvas(20, 20);
    // A marker covers x - 4 to x + 3 and y - 4 to y + 3. Here that is columns -3 to 4 and rows 14
    // to 21, of which columns 0 to 4 and rows 14 to 19 are on the canvas.
    FillMarker(canvas, 1, 18, clRed);
    EXPECT_EQ(At(canvas, 0, 14), 0xFF0000u);
    EXPECT_EQ(At(canvas, 4, 19), 0xFF0000u);
    EXPECT_EQ(At(canvas, 5, 18), 0x808080u);
    EXPECT_EQ(At(canvas, 1, 13), 0x808080u);
    QImage rgb888(10, 10, QImage::Format_RGB888);
    rgb888.fill(Qt::white);
    // The same fill with three bytes to a pixel instead of four: the marker spans 1 to 8 both
    // ways, so (9, 9) is just past its corner.
    FillMarker(rgb888, 5, 5, clBlue);
    EXPECT_EQ(rgb888.pixel(1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(rgb888.pixel(9, 9) & 0xFFFFFF, 0xFFFFFFu);
}

// Sets all four reference points, in the order X minimum, X maximum, Y minimum, Y maximum. The
// coordinates are fractions of the picture rectangle, not pixels.
Calibration Points(RelPoint a, RelPoint b, RelPoint c, RelPoint d) {
    Calibration cal;
    cal.xMinSet = cal.xMaxSet = cal.yMinSet = cal.yMaxSet = true;
    cal.xMinRef = a;
    cal.xMaxRef = b;
    cal.yMinRef = c;
    cal.yMaxRef = d;
    return cal;
}

// The colour must be given without alpha, since At strips it: 0xFFFF0000 would match nothing.
int CountColour(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += At(img, x, y) == colour;
    return n;
}

TEST(DrawCalibration, CoincidentMarkersGiveAStraightAxisLine) {
    // Both X markers in one column: the X axis line is vertical through them; both Y markers in one
    // row: the Y axis line is level.
    QImage canvas = Canvas(200, 100);
    DrawCalibration(canvas, TRect{0, 0, 200, 100}, Points({0.5, 0.2}, {0.5, 0.8}, {0.1, 0.6}, {0.9, 0.6}), u'.');
    // Column 100 is 0.5 * 200 and row 60 is 0.6 * 100. The X markers sit at rows 20 and 80, so red
    // at rows 0 and 99 shows the line running on past them to the canvas edges.
    EXPECT_EQ(At(canvas, 100, 0), 0xFF0000u);
    EXPECT_EQ(At(canvas, 100, 99), 0xFF0000u);
    EXPECT_EQ(At(canvas, 0, 60), 0x0000FFu);
    EXPECT_EQ(At(canvas, 199, 60), 0x0000FFu);
}

TEST(DrawCalibration, FarOffEndPointsAreClipped) {
    // Nearly vertical X axis and nearly level Y axis in a huge rectangle: the end points lie billions
    // of pixels away, and the lines still cross the canvas.
    QImage canvas = Canvas(300, 200);
    const TRect huge{-500000, -500000, 500000, 500000};
    // The rectangle is a million pixels each way, so 0.0001 is 100 pixels: 0.50015 lands at 150,
    // 0.4999 at -100 and 0.50005 at 50. Each axis has one marker off the canvas and one on it.
    DrawCalibration(canvas, huge, Points({0.50015, 0.4999}, {0.50015, 0.50005}, {0.4999, 0.50012}, {0.50005, 0.50012}), u'.');
    EXPECT_GT(CountColour(canvas, 0xFF0000), 50);
    EXPECT_GT(CountColour(canvas, 0x0000FF), 50);
}

TEST(DrawCalibration, LabelsOnlyForSetPoints) {
    QImage canvas = Canvas(200, 100);
    Calibration cal;
    cal.yMaxSet = true;
    cal.yMaxRef = {0.1, 0.1};
    DrawCalibration(canvas, TRect{0, 0, 200, 100}, cal, u'.');
    EXPECT_EQ(CountColour(canvas, 0xFF0000), 0);
    // The marker's centre is (20, 10), far enough in that none of its 64 pixels is clipped, so a
    // higher count needs something drawn besides it.
    EXPECT_GT(CountColour(canvas, 0x0000FF), 64) << "the 8 x 8 marker and its label";
}

// Only the relative coordinates are set, as the drawing places points by them. The list owns the
// returned line; the pointer survives later additions because the vector moves just the
// unique_ptr, not the line.
DataPointList* AddLine(LineList& lines, TColor colour, std::initializer_list<RelPoint> points, int width = 1) {
    lines.push_back(std::make_unique<DataPointList>(colour, psSolid, "L", width));
    for (RelPoint r : points) {
        auto* p = new DataPoint;
        p->relX = r.relX;
        p->relY = r.relY;
        lines.back()->AddPoint(p);
    }
    return lines.back().get();
}

TEST(DrawLines, OnePointIsOneMarkerAndLaterLinesLieOnTop) {
    LineList lines;
    AddLine(lines, clLime, {{0.5, 0.5}});
    AddLine(lines, clBlue, {});
    QImage canvas = Canvas(100, 100);
    DrawLines(canvas, TRect{0, 0, 100, 100}, lines);
    // 64 is exactly one 8 x 8 marker: a single point adds no segment, and the empty blue line adds
    // nothing.
    EXPECT_EQ(CountColour(canvas, 0x00FF00), 64);

    AddLine(lines, clRed, {{0.1, 0.5}, {0.9, 0.5}});
    canvas = Canvas(100, 100);
    DrawLines(canvas, TRect{0, 0, 100, 100}, lines);
    EXPECT_EQ(At(canvas, 50, 50), 0xFF0000u) << "the red line crosses the green marker";
    // Row 47 is inside the green marker, rows 46 to 53, but off the one-pixel red line in row 50,
    // so the marker is still drawn beneath.
    EXPECT_EQ(At(canvas, 50, 47), 0x00FF00u);
}

TEST(DrawLines, SegmentsCrossingTheViewShowEvenWithBothEndsOutside) {
    LineList lines;
    // In pixels the points are (-500, 50), (500, 50) and (500, -500). The first segment fills row
    // 50 from edge to edge, 100 pixels; the second stays in column 500.
    AddLine(lines, clRed, {{-5, 0.5}, {5, 0.5}, {5, -5}});
    QImage canvas = Canvas(100, 100);
    DrawLines(canvas, TRect{0, 0, 100, 100}, lines);
    EXPECT_EQ(At(canvas, 0, 50), 0xFF0000u);
    EXPECT_EQ(At(canvas, 99, 50), 0xFF0000u);
    EXPECT_EQ(CountColour(canvas, 0xFF0000), 100) << "the segment outside the view draws nothing";
}

TEST(DrawCursor, StrokesLeaveOutTheirEndPixel) {
    // MoveTo(x - 13, y), LineTo(x + 13, y): 26 pixels, x - 13 to x + 12; the same downwards.
    QImage canvas = Canvas(100, 100);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&canvas);
        DrawCursor(painter, pmCapture, true, 50, 40, nullptr);
    }
    // The starting bounds are impossible ones, so a stroke that is missing fails the checks below.
    int left = 100, right = -1, top = 100, bottom = -1;
    for (int x = 0; x < 100; ++x)
        if (At(canvas, x, 40) == 0) left = std::min(left, x), right = std::max(right, x);
    for (int y = 0; y < 100; ++y)
        if (At(canvas, 50, y) == 0) top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_EQ(left, 37);
    EXPECT_EQ(right, 62);
    EXPECT_EQ(top, 27);
    EXPECT_EQ(bottom, 52);
    // The strokes share the pixel at (50, 40), hence the one taken off. The total also shows that
    // nothing else black was drawn.
    EXPECT_EQ(CountColour(canvas, 0), 26 + 26 - 1);
}

TEST(ReferenceValueText, NeverAnExponent) {
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {0.5, "0,5"},
        {2, "2"},
        {1.0 / 3, "0,3333333333"},
        {-1234.5, "-1234,5"},
        {999999999999999999.0, "1000000000000000000"},
        {1e18, "1000000000000000000"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {1180591620717411303424.0, "1180591620717411300000"},  // 2^70: the digits that give it back
        {1e308, "1" + std::string(308, '0')},
    };
    // The double nearest to 999999999999999999 is 1e18 itself, so those two cases expect the same
    // text. Large values are padded with zeros after their significant digits, and a third stops
    // at ten decimals.
    for (const auto& c : cases) EXPECT_EQ(ReferenceValueText(c.value, u',').toStdString(), c.text) << c.value;
}

// Positions far off the canvas: a project may hold relative coordinates of any finite size, and their
// canvas pixels saturate at the ends of int. Nothing of a marker there shows, and placing it must not
// overflow (the sanitizer build catches that); a segment towards it still crosses the canvas.
TEST(FarOffPositions, MarkersThereDrawNothingAndNeverOverflow) {
    const double far[] = {1e308,
                          -1e308,
                          1e10,
                          -1e10,
                          2147483647.0 / 200,
                          -2147483648.0 / 200,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    std::vector<RelPoint> places;
    for (const double v : far)
        for (const RelPoint r : {RelPoint{v, 0.5}, RelPoint{0.5, v}, RelPoint{v, v}, RelPoint{v, -v}})
            places.push_back(r);
    const TRect views[] = {{0, 0, 200, 100}, {-50, -30, 350, 170}};
    const QImage blank = Canvas(200, 100);
    for (const RelPoint at : places)
        for (const TRect& R : views)
            for (const double scale : {1.0, 2.0}) {
                const std::string where = "at (" + std::to_string(at.relX) + ", " + std::to_string(at.relY) +
                                          "), view left " + std::to_string(R.Left) + ", scale " +
                                          std::to_string(scale);
                // Each reference point alone (no axis line without its partner), and a perspective point.
                for (int i = 0; i < 5; ++i) {
                    Calibration cal;
                    bool* set[4] = {&cal.xMinSet, &cal.xMaxSet, &cal.yMinSet, &cal.yMaxSet};
                    RelPoint* ref[4] = {&cal.xMinRef, &cal.xMaxRef, &cal.yMinRef, &cal.yMaxRef};
                    if (i < 4) {
                        *set[i] = true, *ref[i] = at;
                    } else {
                        cal.perspective = true;
                        cal.perspectivePoints[2].set = true;
                        cal.perspectivePoints[2].ref = at;
                    }
                    QImage canvas = blank;
                    DrawCalibration(canvas, R, cal, u'.', scale);
                    EXPECT_EQ(canvas, blank) << "reference point " << i << " " << where;
                }
                // A line of one point there, drawn whole, as a tail and within an area.
                {
                    LineList lines;
                    const DataPointList& line = *AddLine(lines, clLime, {at}, 3);
                    QImage canvas = blank;
                    DrawLines(canvas, R, lines, scale);
                    DrawLinesIn(canvas, R, lines, scale, canvas.rect());
                    DrawLineTail(canvas, R, line, 0, scale);
                    EXPECT_EQ(canvas, blank) << where;
                    EXPECT_TRUE(TailBounds(canvas.size(), R, line, 0, scale).isEmpty()) << where;
                    EXPECT_TRUE(PointsBounds(canvas.size(), R, line, {0}, scale).isEmpty()) << where;
                }
                // From the middle of the canvas to there: the middle's marker and a segment from it.
                {
                    LineList lines;
                    const DataPointList& line = *AddLine(lines, clLime, {{0.5, 0.5}, at}, 1);
                    QImage canvas = blank;
                    DrawLines(canvas, R, lines, scale);
                    DrawLinesIn(canvas, R, lines, scale, canvas.rect());
                    DrawLineTail(canvas, R, line, 1, scale);
                    int x = 0, y = 0;
                    RelativeToCanvas(R, 0.5, 0.5, x, y);
                    EXPECT_EQ(At(canvas, x, y), 0x00FF00u) << where;
                    EXPECT_FALSE(TailBounds(canvas.size(), R, line, 1, scale).isEmpty()) << where;
                    EXPECT_FALSE(PointsBounds(canvas.size(), R, line, {1}, scale).isEmpty()) << where;
                }
            }
}

// The exported picture with every reference point and a line's points far off: the picture comes back
// with nothing drawn but the axis lines, which run towards the far markers.
TEST(FarOffPositions, TheExportedPictureHasNoMarkerOfThem) {
    QImage picture(200, 100, QImage::Format_RGB888);
    picture.fill(Qt::white);
    Calibration cal = Points({1e308, 0.5}, {-1e308, 0.5}, {0.5, 1e308}, {0.5, -1e308});
    cal.perspective = false;
    LineList lines;
    AddLine(lines, clLime, {{1e308, 1e308}, {-1e308, 1e308}, {-1e308, -1e308}});
    const QImage out = AnnotatedPicture(picture, cal, lines, u'.');
    ASSERT_EQ(out.size(), picture.size());
    EXPECT_EQ(CountColour(out, 0x00FF00), 0);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = At(out, x, y);
            ASSERT_TRUE(c == 0xFFFFFFu || c == 0xFF0000u || c == 0x0000FFu) << x << ", " << y;
        }
}

}  // namespace
