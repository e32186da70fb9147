// Where the picture lies in the view, and how view pixels map to positions on the picture.
#pragma once

#include "core/Data.h"

#include <climits>

// A rectangle in view pixels; Right and Bottom are exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

// Left <= x < Right and Top <= y < Bottom.
bool PtInRect(const TRect& r, int x, int y);

// Fractions of r's width and height; a rectangle without extent maps to 0.
RelPoint CanvasToRelative(const TRect& r, int x, int y);

// Truncation toward zero into a 32-bit int; values beyond its range saturate and NaN gives 0, so a
// far-off position can never overflow.
inline int TruncToInt(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT_MIN;  // also NaN
    if (v >= 2147483647.0) return INT_MAX;
    return static_cast<int>(v);  // truncates toward zero
}

// trunc((R - L) * relX + L), trunc((B - T) * relY + T): product, then sum, then truncation toward zero.
inline void RelativeToCanvas(const TRect& r, double relX, double relY, int& x, int& y) {
    const double w = static_cast<double>(static_cast<long long>(r.Right) - r.Left);
    const double h = static_cast<double>(static_cast<long long>(r.Bottom) - r.Top);
    x = TruncToInt(w * relX + r.Left);
    y = TruncToInt(h * relY + r.Top);
}

// The zoomed and panned picture rectangle. W, H: picture size; VW, VH: view size. Each operation returns
// true when it changed the view (the caller then redraws) and leaves everything as it was otherwise.
class ViewGeometry {
public:
    // Zooming in stops before a side of the rectangle would exceed this many pixels (256x of a
    // 1,000,000-pixel-wide picture); panning stops before an edge would leave +-kMaxEdge. Together they
    // keep every edge, and every position on the picture, inside 32 bits.
    static constexpr int kMaxSide = 1 << 28;
    static constexpr int kMaxEdge = 1 << 30;

    TRect imageRect;
    double zoom = 1.0;

    // The picture fills 80% of the view in the tighter direction, centred; each side keeps at least one
    // pixel. Refuses an empty view or picture.
    bool FitToWindow(int W, int H, int VW, int VH);
    // By 1.1 about the rectangle's centre.
    bool ZoomIn(int W, int H);
    // By 0.9 about the rectangle's centre; refused while a side is 50 pixels or less.
    bool ZoomOut(int W, int H);
    // As ZoomIn/ZoomOut, but about the pointer when it lies inside the rectangle.
    bool WheelZoomIn(int W, int H, int mouseX, int mouseY);
    bool WheelZoomOut(int W, int H, int mouseX, int mouseY);
    // Moves the rectangle by (dx, dy) pixels; refused when it would carry an edge further out beyond
    // +-kMaxEdge.
    bool PanBy(int dx, int dy);
};
