// The small picture a batch run writes beside each result, for looking through a folder of results
// quickly: the picture scaled down, the calibration's axes and reference points, and every point.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"

#include <QImage>

#include <vector>

// At most kCheckPictureSide pixels wide and high (a smaller picture keeps its size), Format_RGB32. The
// X axis is drawn red, the Y axis blue, each from its first reference point to its second, with a cross
// at each point (the four perspective points under perspective); each line's points are dots of its
// colour with a dark ring, so they show on any background.
constexpr int kCheckPictureSide = 480;
// Ticks (relative positions) that Detect Axes read are short green marks.
QImage CheckPicture(const QImage& picture, const Calibration& calibration, const LineList& lines,
                    const std::vector<RelPoint>& ticks = {});
