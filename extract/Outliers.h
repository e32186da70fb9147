// Points of an extracted curve or path that leave the trend of their neighbours: a jump onto a grid
// line, a speck of the colour beside the stroke, a label.
#pragma once

#include <QPointF>

#include <vector>

// How far (picture pixels) a point may lie from the trend of its neighbours before it is an outlier.
constexpr double kOutlierPixels = 3;

// The indices (ascending) of the points, in the order they were found along the curve or path, that lie
// farther than `limit` from each of: the straight line through the two points before, the straight line
// through the two points after, and the chord between the point before and the point after (those of
// them a point has). So a corner or the start of a step, which continues one side's trend, is no outlier;
// a spike, alone or in a pair, is. Fewer than four points: none.
std::vector<int> FindOutliers(const std::vector<QPointF>& points, double limit = kOutlierPixels);
