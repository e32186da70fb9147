// The proposal as JSON, as the command line prints it.
#pragma once

#include "axes/AxisDetector.h"

#include <QByteArray>

// {"x": {...} or null, "y": {...} or null}; a proposed axis has "scale" ("linear" or "log10"), "ticks"
// ([px, py, value] each), "residual" (pixels), "confidence" and "labels" (the texts used).
QByteArray ProposalJson(const AxesProposal& proposal);
