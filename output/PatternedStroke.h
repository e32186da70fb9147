// A dashed or dotted polyline's part within an area, stroked as QPainter strokes the whole polyline.
//
// A patterned pen's dashes follow one another from the polyline's start, so the dashes over an area
// depend on everything before it. QPainter works out every dash of the polyline and strokes each one,
// however little of it the clip lets through. This works the dashes out the same way, through Qt's own
// dasher on the same device bounds, and strokes and fills only those whose reach meets the area; the
// pixels within the area are the same.
#pragma once

#include <QPoint>
#include <QRect>

#include <cstddef>

class QPainter;

// Draws the polyline with the painter's pen, as painter.drawPolyline(points, count) would, writing only
// within `area`. The painter's clip must lie within `area`. Returns false, having drawn nothing, when it
// cannot promise QPainter's pixels (another paint engine, a transform, antialiasing, a pen thin enough for
// Qt's one-pixel path, a solid pen, a pattern too fine for Qt to dash); the caller then draws the
// polyline itself.
//
// `filled`, when given, tells of a rectangle of the canvas whether every pixel of it within the area has
// the pen's colour already; a dash whose reach lies in such a rectangle is left out (it would change
// nothing).
//
// `inBatches`: the dashes' outline is filled a few dashes at a time rather than all at once, which costs
// far less when there are many (the rasteriser sorts every edge that crosses a row). The pixels are the
// same but near the polyline's points, within half the pen's width of each (where a dash turns a corner):
// for a caller that covers those.
class FilledPixels {
public:
    virtual ~FilledPixels() = default;
    virtual bool Filled(long long left, long long top, long long right, long long bottom) const = 0;
    // The dashes so far (`dashes` in all) have been filled into the canvas: what is filled may have grown.
    virtual void DashesDrawn(std::size_t dashes) { (void)dashes; }
};
bool StrokePatternedPolylineIn(QPainter& painter, const QPoint* points, int count, const QRect& area,
                               FilledPixels* filled = nullptr, bool inBatches = false);
