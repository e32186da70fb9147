// A search mask painted on the picture with a brush and an eraser: the pixels Extract may look at,
// within its rectangle. Kept as the strokes themselves (a few numbers each), drawn into pixels only when
// a search needs them.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

#include <vector>

struct MaskStroke {
    bool erase = false;           // the eraser takes pixels out of the mask; the brush adds them
    double radius = 10;           // picture pixels
    std::vector<QPointF> points;  // the brush's centre along the stroke, picture pixels
    bool operator==(const MaskStroke&) const = default;
};

// The strokes in the order they were painted. No strokes: no mask, every pixel of the area is searched.
// With strokes, the mask starts empty when the first stroke is the brush (only painted pixels are
// searched) and full when it is the eraser (everything but the erased pixels is searched).
struct SearchMask {
    std::vector<MaskStroke> strokes;

    bool Empty() const { return strokes.empty(); }
    bool operator==(const SearchMask&) const = default;

    // The picture pixels the mask may let through, within `picture`: the brush strokes' bounds when the
    // mask starts empty, the whole picture when it starts full.
    QRect Bounds(const QRect& picture) const;
    // The mask over the picture pixels of `area`: Format_Grayscale8 of area's size, 255 where a pixel is
    // searched and 0 where it is not (a pixel is in a stroke when its centre lies within the radius of
    // the stroke's centre line).
    QImage Raster(const QRect& area) const;
};
