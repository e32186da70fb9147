// A grid at round chart values drawn through the calibration, so a user sees at a glance whether it
// falls on the chart's own grid; and the markers of the four-point perspective calibration.
#pragma once

#include "core/Calibration.h"
#include "core/PickMode.h"
#include "core/ViewGeometry.h"

#include <QImage>

class QPainter;

#include <vector>

// Round values for grid lines over [low, high] (chart values, low < high): 1-2-5 steps on a linear axis;
// on a log axis decades, with their 2 and 5 where few decades show, and 1-2-5 steps again where less
// than about one decade shows. Aims at 5 to 10 values; never more than 12.
std::vector<double> GridValues(double low, double high, bool logarithmic);

// The grid for the part of the picture rectangle R that the canvas shows: faint lines at round values
// of both axes, their values at the bottom and left edges. Nothing when the calibration does not convert.
void DrawCalibrationGrid(QImage& canvas, const TRect& R, const Calibration& calibration, QChar decimalSeparator);

// The four perspective points (markers with their values, placed relative to R) and the quadrilateral
// through them, while the perspective calibration is on; the picked ones only. Drawn with the painter
// that draws the reference markers on canvas (its font is the labels' font), scale as its pens'.
void DrawPerspectivePoints(QImage& canvas, QPainter& painter, const TRect& R, const Calibration& calibration,
                           QChar decimalSeparator, double scale = 1);

// The crosshair's look while a perspective point is picked: its colour and "P1" to "P4".
struct CursorLook;
CursorLook PerspectiveCursorLook(PickMode mode);
