/*
 * Keeps the picture's rectangle and zoom factor in step as the picture is fitted, zoomed and
 * panned, and converts view pixels to fractions of a rectangle. The zoom factor is view pixels per
 * picture pixel, and each zoom step compares the target side W * zoom with the present side to
 * find how far the edges move. FitToWindow sets both values afresh, while the other operations
 * build on what the previous one left. Growing and panning work out the result first and store it
 * only once it passes the limits.
 */
#include "core/ViewGeometry.h"

#include <climits>
#include <cmath>
#include <cstdlib>

// A rectangle without extent contains no point, so the wheel zooms can divide by its sides after
// this test.
bool PtInRect(const TRect& r, int x, int y) {
    return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom;
}

RelPoint CanvasToRelative(const TRect& r, int x, int y) {
    // Differences in 64 bits: the operands are 32-bit and may lie far apart.
    const long long w = static_cast<long long>(r.Right) - r.Left;
    const long long h = static_cast<long long>(r.Bottom) - r.Top;
    RelPoint p;
    p.relX = w == 0 ? 0.0 : static_cast<double>(static_cast<long long>(x) - r.Left) / static_cast<double>(w);
    p.relY = h == 0 ? 0.0 : static_cast<double>(static_cast<long long>(y) - r.Top) / static_cast<double>(h);
    return p;
}


namespace {

// Takes a double so that callers can add up a side that would overflow an int and still compare
// it.
bool SideTooLarge(double side) { return side > ViewGeometry::kMaxSide; }

// The rectangle that the centred zoom steps produce, or false when it would be too large.
bool CentredZoomIn(const TRect& r, double zoom, int W, int H, TRect& out) {
    // Half the missing width goes to each side: W = 1000, zoom 0.88 and a present width of 800
    // give a = 40. The fraction lost here is not carried into later steps, because each one
    // measures again from W * zoom.
    const int a = TruncToInt((W * zoom - (r.Right - r.Left)) * 0.5);
    const int b = TruncToInt((H * zoom - (r.Bottom - r.Top)) * 0.5);
    const double w = static_cast<double>(r.Right - r.Left) + 2.0 * a;
    const double h = static_cast<double>(r.Bottom - r.Top) + 2.0 * b;
    if (SideTooLarge(w) || SideTooLarge(h)) return false;
    out = {r.Left - a, r.Top - b, r.Right + a, r.Bottom + b};
    return true;
}

TRect CentredZoomOut(const TRect& r, double zoom, int W, int H) {
    const int a = std::abs(TruncToInt(((r.Right - r.Left) - W * zoom) * 0.5));
    const int b = std::abs(TruncToInt(((r.Bottom - r.Top) - H * zoom) * 0.5));
    return {r.Left + a, r.Top + b, r.Right - a, r.Bottom - b};
}

bool HasPicture(int W, int H) { return W > 0 && H > 0; }

// A side that truncation left without extent gets one pixel, so a 1 x N picture stays visible and
// clickable.
void KeepOnePixel(TRect& r) {
    // Example: a 1000 x 1 picture in an 800 x 601 view gets Top = trunc(300.18) = 300 and Bottom =
    // trunc(300.82) = 300, so Bottom becomes 301.
    if (r.Right <= r.Left) r.Right = r.Left + 1;
    if (r.Bottom <= r.Top) r.Bottom = r.Top + 1;
}

}  // namespace

bool ViewGeometry::FitToWindow(int W, int H, int VW, int VH) {
    if (!HasPicture(W, H) || VW <= 0 || VH <= 0) return false;
    const double ar = static_cast<double>(H) / W;
    const double vr = static_cast<double>(VH) / VW;
    TRect r;
    // The relatively taller of picture and view decides which direction is tight. A 1000 x 500
    // picture in an 800 x 600 view has ar 0.5 < vr 0.75, so width rules: Left 80, Right 720, half
    // 160, Top 140, Bottom 460, zoom 0.64.
    if (ar >= vr) {
        r.Top = TruncToInt(VH * 0.1);
        r.Bottom = TruncToInt(VH * 0.9);
        const double half = ((VH * 0.8) / ar) * 0.5;
        r.Left = TruncToInt(VW * 0.5 - half);
        r.Right = TruncToInt(VW * 0.5 + half);
        zoom = (VH * 0.8) / H;
    } else {
        r.Left = TruncToInt(VW * 0.1);
        r.Right = TruncToInt(VW * 0.9);
        const double half = 0.5 * ar * 0.8 * VW;
        r.Top = TruncToInt(VH * 0.5 - half);
        r.Bottom = TruncToInt(VH * 0.5 + half);
        zoom = (VW * 0.8) / W;
    }
    KeepOnePixel(r);
    imageRect = r;
    return true;
}

bool ViewGeometry::ZoomIn(int W, int H) {
    if (!HasPicture(W, H)) return false;
    const double z = zoom * 1.1;
    TRect r;
    if (!CentredZoomIn(imageRect, z, W, H, r)) return false;
    zoom = z;
    imageRect = r;
    return true;
}

bool ViewGeometry::ZoomOut(int W, int H) {
    if (!HasPicture(W, H)) return false;
    // Tested before zoom changes, and one short side is enough to refuse, however long the other
    // is.
    if (imageRect.Right - imageRect.Left <= 50 || imageRect.Bottom - imageRect.Top <= 50) return false;
    zoom = zoom * 0.9;
    imageRect = CentredZoomOut(imageRect, zoom, W, H);
    KeepOnePixel(imageRect);
    return true;
}

bool ViewGeometry::WheelZoomIn(int W, int H, int mouseX, int mouseY) {
    if (!HasPicture(W, H)) return false;
    const double z = zoom * 1.1;
    const TRect& o = imageRect;
    TRect r;
    if (PtInRect(o, mouseX, mouseY)) {
        // The whole growth, shared between the sides in the proportion of the pointer's position, so the
        // picture spot under the pointer stays under it.
        const int m = std::abs(TruncToInt((o.Right - o.Left) - W * z));
        const int n = std::abs(TruncToInt((o.Bottom - o.Top) - H * z));
        if (SideTooLarge(static_cast<double>(o.Right - o.Left) + m) ||
            SideTooLarge(static_cast<double>(o.Bottom - o.Top) + n))
            return false;
        // With Left 100, Right 900, m = 80 and the pointer at 300, fx is 0.25: Left moves out 20
        // to 80 and Right 60 to 960, and 220 / 880 is still 0.25.
        const double fx = static_cast<double>(mouseX - o.Left) / (o.Right - o.Left);
        const double fy = static_cast<double>(mouseY - o.Top) / (o.Bottom - o.Top);
        r.Left = TruncToInt(o.Left - m * fx);
        r.Right = TruncToInt(m * (1 - fx) + o.Right);
        r.Top = TruncToInt(o.Top - n * fy);
        r.Bottom = TruncToInt(n * (1 - fy) + o.Bottom);
    } else if (!CentredZoomIn(o, z, W, H, r)) {
        return false;
    }
    zoom = z;
    imageRect = r;
    return true;
}

bool ViewGeometry::WheelZoomOut(int W, int H, int mouseX, int mouseY) {
    if (!HasPicture(W, H)) return false;
    // A copy, not a reference as in WheelZoomIn, because the edges of imageRect are overwritten
    // below while the old ones are still read.
    const TRect o = imageRect;
    if (o.Right - o.Left <= 50 || o.Bottom - o.Top <= 50) return false;
    zoom = zoom * 0.9;
    if (PtInRect(o, mouseX, mouseY)) {
        const int m = std::abs(TruncToInt((o.Right - o.Left) - W * zoom));
        const int n = std::abs(TruncToInt((o.Bottom - o.Top) - H * zoom));
        const double fx = static_cast<double>(mouseX - o.Left) / (o.Right - o.Left);
        const double fy = static_cast<double>(mouseY - o.Top) / (o.Bottom - o.Top);
        imageRect.Left = TruncToInt(m * fx + o.Left);
        imageRect.Right = TruncToInt(o.Right - (1 - fx) * m);
        imageRect.Top = TruncToInt(n * fy + o.Top);
        imageRect.Bottom = TruncToInt(o.Bottom - (1 - fy) * n);
    } else {
        imageRect = CentredZoomOut(o, zoom, W, H);
    }
    KeepOnePixel(imageRect);
    return true;
}

bool ViewGeometry::PanBy(int dx, int dy) {
    if (dx == 0 && dy == 0) return false;
    const TRect& o = imageRect;
    // Added in 64 bits, since the int sum could overflow before the limit is checked.
    const long long l = static_cast<long long>(o.Left) + dx, r = static_cast<long long>(o.Right) + dx;
    const long long t = static_cast<long long>(o.Top) + dy, b = static_cast<long long>(o.Bottom) + dy;
    // Refused only when an edge would move further out beyond the limit: once a zoom has carried an edge
    // past it, a pan back towards the view still works.
    auto outward = [](long long moved, int d) { return (moved < -kMaxEdge && d < 0) || (moved > kMaxEdge && d > 0); };
    // One refused edge refuses the whole move, so a blocked dx also drops dy.
    if (outward(l, dx) || outward(r, dx) || outward(t, dy) || outward(b, dy)) return false;
    imageRect = {static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)};
    return true;
}
