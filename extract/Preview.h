// The picture's pixels of the colour as a view shows them, for a live preview over the picture.
#pragma once

#include "extract/Extraction.h"

#include <QImage>
#include <QRect>
#include <QRectF>

// The picture is drawn at `drawn` (view pixels); the result covers `shown` (view pixels). Each view pixel
// takes the picture pixel under its centre: transparent where that pixel is not the colour (or lies
// outside options.area), `tint` where it is, more opaque the more of the colour it holds.
QImage MatchTint(const QImage& picture, const ExtractOptions& options, const QRectF& drawn,
                 const QRect& shown, const QColor& tint);
