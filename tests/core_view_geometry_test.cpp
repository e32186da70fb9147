/*
 * Checks the rectangle a picture occupies on the canvas and the mappings between canvas pixels and
 * positions relative to it. FitToWindow sets rectangle and zoom from the picture and view sizes;
 * the zoom and pan calls then change that state step by step, returning false and leaving it as it
 * was when a step is refused. Captured points are kept as fractions of the rectangle, so they stay
 * on their picture spot while it moves.
 */
#include "core/ViewGeometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int VW = 747, VH = 383;  // the view at the window's designed size

ViewGeometry Fitted(int W, int H) {
    ViewGeometry v;
    EXPECT_TRUE(v.FitToWindow(W, H, VW, VH));
    return v;
}

void ExpectRect(const TRect& r, int L, int T, int R, int B) {
    EXPECT_EQ(r.Left, L);
    EXPECT_EQ(r.Top, T);
    EXPECT_EQ(r.Right, R);
    EXPECT_EQ(r.Bottom, B);
}

TEST(FitToWindow, FitsTheTighterDirection) {
    // 80 percent of the view width is 597.6, so zoom is 597.6 / 1000. Centring puts the side edges
    // at 74.7 and 672.3, cut to 74 and 672. The height would allow 306.4 / 500, which is larger,
    // so the width decides.
    const ViewGeometry wide = Fitted(1000, 500);
    ExpectRect(wide.imageRect, 74, 42, 672, 340);
    EXPECT_DOUBLE_EQ(wide.zoom, 0.5976);

    const ViewGeometry tall = Fitted(500, 1000);
    ExpectRect(tall.imageRect, 296, 38, 450, 344);
    EXPECT_DOUBLE_EQ(tall.zoom, 0.3064);

    // Exactly the view's aspect ratio takes the height branch.
    const ViewGeometry same = Fitted(VW, VH);
    EXPECT_EQ(same.imageRect.Top, 38);
    EXPECT_DOUBLE_EQ(same.zoom, (VH * 0.8) / VH);
}

TEST(FitToWindow, RefusesAnEmptyViewOrPicture) {
    for (auto [W, H, vw, vh] : {std::tuple{0, 10, VW, VH}, {10, 0, VW, VH}, {10, 10, 0, VH}, {10, 10, VW, 0}}) {
        // Starts from a fitted state, since a default one could not show that a refusal keeps
        // earlier values.
        ViewGeometry v = Fitted(1000, 500);
        const TRect before = v.imageRect;
        EXPECT_FALSE(v.FitToWindow(W, H, vw, vh));
        EXPECT_EQ(v.imageRect, before);
        EXPECT_DOUBLE_EQ(v.zoom, 0.5976);
    }
}

TEST(Zoom, ButtonsAboutTheCentre) {
    ViewGeometry in = Fitted(1000, 500);
    // A step in multiplies zoom by 1.1, a step out by 0.9. The new width 657.36 is 59.36 more than
    // 598; half of that, cut to 29, moves each side edge: 74 to 45 and 672 to 701.
    ASSERT_TRUE(in.ZoomIn(1000, 500));
    EXPECT_DOUBLE_EQ(in.zoom, 0.65736);
    ExpectRect(in.imageRect, 45, 27, 701, 355);

    ViewGeometry out = Fitted(1000, 500);
    ASSERT_TRUE(out.ZoomOut(1000, 500));
    EXPECT_DOUBLE_EQ(out.zoom, 0.53784);
    ExpectRect(out.imageRect, 104, 56, 642, 326);
}

TEST(Zoom, WheelAboutThePointer) {
    ViewGeometry in = Fitted(1000, 500);
    // The pointer is 150 of 598 pixels from the left, about a quarter, so of the 59 pixels of
    // growth 15 go left and 44 right. That holds the picture spot under the pointer in place.
    ASSERT_TRUE(in.WheelZoomIn(1000, 500, 224, 117));
    ExpectRect(in.imageRect, 59, 34, 716, 362);

    ViewGeometry out = Fitted(1000, 500);
    ASSERT_TRUE(out.WheelZoomOut(1000, 500, 224, 117));
    ExpectRect(out.imageRect, 89, 49, 627, 318);

    // Outside the rectangle the wheel zooms like the buttons.
    ViewGeometry outside = Fitted(1000, 500), button = Fitted(1000, 500);
    outside.WheelZoomIn(1000, 500, 5, 5);
    button.ZoomIn(1000, 500);
    EXPECT_EQ(outside.imageRect, button.imageRect);
    outside = Fitted(1000, 500);
    button = Fitted(1000, 500);
    outside.WheelZoomOut(1000, 500, 5, 5);
    button.ZoomOut(1000, 500);
    EXPECT_EQ(outside.imageRect, button.imageRect);
}

TEST(Zoom, PointerOnTheLeftEdgeKeepsIt) {
    ViewGeometry v = Fitted(1000, 500);
    // The left edge counts as inside, and a pointer there has no width to its left that could grow
    // or shrink.
    v.WheelZoomIn(1000, 500, 74, 200);
    EXPECT_EQ(v.imageRect.Left, 74);
    EXPECT_GT(v.imageRect.Right, 672);
    v.WheelZoomOut(1000, 500, 74, 200);
    EXPECT_EQ(v.imageRect.Left, 74);
}

TEST(Zoom, OutStopsAtFiftyPixels) {
    ViewGeometry v;
    // A side of 51 still allows a step out; in the loop below a single side of 50, width or
    // height, blocks it.
    v.imageRect = {0, 0, 51, 51};
    v.zoom = 1;
    EXPECT_TRUE(v.ZoomOut(51, 51));
    for (TRect r : {TRect{0, 0, 50, 100}, TRect{0, 0, 100, 50}}) {
        v.imageRect = r;
        v.zoom = 0.7;
        EXPECT_FALSE(v.ZoomOut(100, 100));
        EXPECT_FALSE(v.WheelZoomOut(100, 100, 10, 10));
        EXPECT_EQ(v.imageRect, r);
        EXPECT_EQ(v.zoom, 0.7);
    }
}

TEST(Zoom, InStopsBeforeASideExceedsTheLimit) {
    ViewGeometry v = Fitted(20000, 20000);
    int steps = 0;
    while (v.ZoomIn(20000, 20000)) ++steps;
    // The fit starts at 306.4 pixels a side, and fifty steps of 1.1 bring that to about 36,000, so
    // a limit that bites too early fails here.
    EXPECT_GT(steps, 50);
    EXPECT_LE(v.imageRect.Width(), ViewGeometry::kMaxSide);
    const ViewGeometry before = v;
    EXPECT_FALSE(v.WheelZoomIn(20000, 20000, 300, 200));
    EXPECT_EQ(v.imageRect, before.imageRect);
    EXPECT_EQ(v.zoom, before.zoom);
}

TEST(Zoom, NothingWithoutAPicture) {
    ViewGeometry v;
    EXPECT_FALSE(v.ZoomIn(0, 0));
    EXPECT_FALSE(v.ZoomOut(0, 0));
    EXPECT_FALSE(v.WheelZoomIn(0, 0, 1, 1));
    EXPECT_FALSE(v.WheelZoomOut(0, 0, 1, 1));
    EXPECT_EQ(v.imageRect, TRect{});
    EXPECT_EQ(v.zoom, 1.0);
}

TEST(PanBy, MovesAllEdges) {
    ViewGeometry v = Fitted(1000, 500);
    ASSERT_TRUE(v.PanBy(10, -5));
    ExpectRect(v.imageRect, 84, 37, 682, 335);
    EXPECT_DOUBLE_EQ(v.zoom, 0.5976);
}

TEST(PanBy, PastTheEdgeLimitOnlyPansBackAreTaken) {
    // Direction matters as well as position: an edge at M + 500 may come back by 20 although M +
    // 480 is still past the limit. Otherwise a picture beyond it could not be brought back in
    // small pans.
    constexpr int M = ViewGeometry::kMaxEdge;
    const struct {
        TRect start;
        int dx, dy;
        bool taken;
    } cases[] = {
        {{-100, -100, M - 10, 100}, 20, 0, false},       // the right edge would pass the limit
        {{-100, -100, M + 500, 100}, 20, 0, false},      // already past it and going further out
        {{-100, -100, M + 500, 100}, -20, 0, true},      // already past it, coming back
        {{-M - 500, -100, 100, 100}, -1, 0, false},
        {{-M - 500, -100, 100, 100}, 7, 3, true},
        {{-100, -M - 500, 100, M + 500}, 0, 5, false},   // both vertical edges past: any vertical pan goes out
        {{-100, -100, 100, M + 500}, 0, -5, true},
    };
    for (const auto& c : cases) {
        ViewGeometry v;
        v.imageRect = c.start;
        EXPECT_EQ(v.PanBy(c.dx, c.dy), c.taken) << c.start.Left << " " << c.start.Right << " by " << c.dx << "," << c.dy;
        const TRect expected = c.taken ? TRect{c.start.Left + c.dx, c.start.Top + c.dy, c.start.Right + c.dx,
                                               c.start.Bottom + c.dy}
                                       : c.start;
        EXPECT_EQ(v.imageRect, expected);
    }
}

TEST(FitToWindow, ThinPicturesKeepAPixelOfTheirShortSide) {
    for (auto [W, H] : {std::pair{1, 60000}, {60000, 1}, {3, 100000}, {1, 1}}) {
        // At 1 x 60000 the fitted zoom is 306.4 / 60000, which would leave a width of about 0.005
        // pixels; the rectangle keeps one whole pixel instead.
        ViewGeometry v = Fitted(W, H);
        EXPECT_GE(v.imageRect.Width(), 1) << W << "x" << H;
        EXPECT_GE(v.imageRect.Height(), 1) << W << "x" << H;
        // A click on the one column or row lands on the picture.
        EXPECT_TRUE(PtInRect(v.imageRect, v.imageRect.Left, (v.imageRect.Top + v.imageRect.Bottom) / 2));
        EXPECT_TRUE(PtInRect(v.imageRect, (v.imageRect.Left + v.imageRect.Right) / 2, v.imageRect.Top));
        for (int i = 0; i < 30; ++i) {
            v.ZoomOut(W, H);
            v.WheelZoomOut(W, H, v.imageRect.Left, v.imageRect.Top);
        }
        EXPECT_GE(v.imageRect.Width(), 1);
        EXPECT_GE(v.imageRect.Height(), 1);
    }
}

TEST(Mapping, CanvasAndRelative) {
    const TRect r{74, 42, 672, 340};
    EXPECT_TRUE(PtInRect(r, 74, 42));
    EXPECT_FALSE(PtInRect(r, 672, 100));
    EXPECT_FALSE(PtInRect(r, 100, 340));
    EXPECT_FALSE(PtInRect(TRect{}, 0, 0));

    RelPoint p = CanvasToRelative(r, 74, 42);
    EXPECT_EQ(p.relX, 0);
    EXPECT_EQ(p.relY, 0);
    p = CanvasToRelative(r, 373, 191);
    EXPECT_DOUBLE_EQ(p.relX, 299.0 / 598.0);
    // A rectangle without width or height gives 0, 0 instead of dividing by zero.
    p = CanvasToRelative(TRect{5, 5, 5, 5}, 9, 9);
    EXPECT_EQ(p.relX, 0);
    EXPECT_EQ(p.relY, 0);

    int x = 0, y = 0;
    RelativeToCanvas(TRect{-10, -10, 0, 0}, 0.37, 0.37, x, y);  // -6.3 truncates toward zero
    EXPECT_EQ(x, -6);
    EXPECT_EQ(y, -6);
    // The products reach 1e15 in size, far beyond int, so each result is clamped to the nearer end
    // of its range.
    RelativeToCanvas(TRect{0, 0, 1000000, 1000000}, 1e9, -1e9, x, y);
    EXPECT_EQ(x, INT_MAX);
    EXPECT_EQ(y, INT_MIN);
    EXPECT_EQ(TruncToInt(-3.7), -3);
}

TEST(Mapping, CapturedPointStaysOnItsPictureSpotThroughZoomAndPan) {
    ViewGeometry v = Fitted(1000, 500);
    const RelPoint p = CanvasToRelative(v.imageRect, 300, 200);
    auto pictureSpot = [&](const ViewGeometry& g) {
        int x = 0, y = 0;
        RelativeToCanvas(g.imageRect, p.relX, p.relY, x, y);
        // Back into picture pixels: the same spot whatever the rectangle.
        return std::pair{(x - g.imageRect.Left) * 1000 / g.imageRect.Width(),
                         (y - g.imageRect.Top) * 500 / g.imageRect.Height()};
    };
    const auto spot = pictureSpot(v);
    v.WheelZoomIn(1000, 500, 300, 200);
    v.PanBy(-37, 12);
    v.ZoomIn(1000, 500);
    v.WheelZoomOut(1000, 500, 400, 100);
    const auto after = pictureSpot(v);
    // At the final zoom one canvas pixel covers about 1.5 picture pixels, so cutting to whole
    // pixels can shift the spot slightly; hence the tolerance of 2.
    EXPECT_NEAR(after.first, spot.first, 2);
    EXPECT_NEAR(after.second, spot.second, 2);
}

}  // namespace
