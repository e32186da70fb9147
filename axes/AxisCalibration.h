// A detected proposal as the program's calibration: two reference points per proposed axis.
#pragma once

#include "axes/AxisDetector.h"
#include "core/Calibration.h"

#include <QSize>

// `base` with each proposed axis replaced: its lowest and highest used tick values become the axis
// values (Xmin/Xmax, Ymin/Ymax), the reference points lie where the fit puts those values (along the
// axis; across it, at the tick), the scale is the fitted one, and the two-point calibration is used.
// A refused axis keeps what `base` has. The reference points are relative positions placed where a click
// on the pixel holding the point gives them at scale 1: picture position (px, py), the centre of pixel
// (i, j) being (i + 0.5, j + 0.5), becomes ((px - 0.5) / width, (py - 0.5) / height).
Calibration ProposedCalibration(const AxesProposal& proposal, QSize picture, const Calibration& base);
