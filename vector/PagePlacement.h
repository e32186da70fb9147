// Where the page's numbers lie on a rendering of the page, and the four reference points a page's own
// calibration proposes.
#pragma once

#include "vector/AxisCalibration.h"
#include "vector/SeriesFinder.h"
#include "vector/VectorPage.h"

#include <QPointF>
#include <QSize>

#include <optional>

namespace pdfvector {

// The place of p (default user space) on the page drawn at dpi into a picture of pixels: fractions of
// the picture, 0 at its left and top edges, y downwards. Through the CropBox and /Rotate (clockwise),
// in the rendering's own pixel count, so a point keeps the file's precision rather than a pixel's.
QPointF PageToPicture(const VectorPage& page, Point p, double dpi, QSize pixels);

struct ReferenceProposal {
    Point place;  // default user space
    double value = 0;
};

struct CalibrationProposal {
    ReferenceProposal xMin, xMax, yMin, yMax;
    bool xLog = false, yLog = false;
};

// The outermost agreeing ticks of each axis, on the frame's edge, with their values; nullopt when an
// axis has no calibration.
std::optional<CalibrationProposal> ProposeReferences(const PageCalibration& calibration,
                                                     const PageData& data);

}  // namespace pdfvector
