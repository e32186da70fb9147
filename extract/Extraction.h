// Automatic extraction: the points of a curve, a traced path or every marker of one colour, found in the
// picture's pixels.
#pragma once

#include "core/Data.h"
#include "extract/SearchMask.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class ExtractMode : std::uint8_t { Curve, Path, Markers };
struct ExtractOptions {
    QColor color;        // the line's colour in the picture
    int tolerance = 60;  // largest Euclidean RGB distance of a pixel counted as the line's
    QRect area;          // picture pixels to search; an empty rect: the whole picture
    ExtractMode mode = ExtractMode::Curve;
    double spacing = 10;  // picture pixels between points: along X (Curve), along the path (Path)
    // Where the user clicked the curve (the eyedropper), in picture pixels, the centre of pixel (i, j)
    // being (i + 0.5, j + 0.5): Curve and Path follow the stroke under it; Markers takes the marker
    // under it as the look of every marker. Empty: every stroke or blob of the colour is considered.
    std::optional<QPointF> seed;
    // Painted with the brush and the eraser: only its pixels of the area are searched. Empty: all of them.
    SearchMask mask;
};
// Points in the picture's relative coordinates: the centre of picture pixel (px, py) is
// ((px + 0.5) / width, (py + 0.5) / height); results are sub-pixel. Ordered by X for Curve, along the
// path from its end nearest the left for Path, by X then Y for Markers. No points: an empty vector.
std::vector<RelPoint> ExtractPoints(const QImage& picture, const ExtractOptions& options);

// For work off the GUI thread: `cancelled` is asked now and then and, once it says true, the extraction
// stops and returns no points; `progress` hears the share done, 0 to 100. Either may be empty.
struct ExtractControl {
    std::function<bool()> cancelled;
    std::function<void(int percent)> progress;
};
std::vector<RelPoint> ExtractPoints(const QImage& picture, const ExtractOptions& options,
                                    const ExtractControl& control);
