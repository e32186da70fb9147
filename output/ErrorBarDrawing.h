// Error bars drawn over the lines: from each point with bars to each end, with a cap across the end.
#pragma once

#include "core/Data.h"
#include "core/ViewGeometry.h"

#include <QImage>

// Whether any point of any line has error bars; without, DrawErrorBars draws nothing and the scene is
// the lines' alone.
bool HasErrorBars(const LineList& lines);

// The whiskers of every point with bars, in its line's colour, one pixel wide (times the scale), each
// end with a cap of 9 pixels across (times the scale). Points on R as DrawLines places them.
void DrawErrorBars(QImage& canvas, const TRect& R, const LineList& lines, double scale = 1);
