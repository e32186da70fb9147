// The finders behind ExtractPoints. Positions are in picture pixels with pixel (px, py) covering
// [px, px + 1) x [py, py + 1), so its centre is (px + 0.5, py + 0.5).
#pragma once

#include "extract/ColourMatch.h"
#include "extract/CoverageMap.h"
#include "extract/Extraction.h"

#include <QPointF>

#include <vector>

// Asks the control whether to stop; reports progress.
struct Progress {
    const ExtractControl& control;
    bool Cancelled() const { return control.cancelled && control.cancelled(); }
    void Report(int percent) const {
        if (control.progress) control.progress(percent);
    }
};

#include <optional>

std::vector<QPointF> FindCurve(const ColourMatch& match, double spacing, const std::optional<QPointF>& seed,
                               const Progress& progress);
std::vector<QPointF> FindMarkers(const CoverageMap& map, const std::optional<QPointF>& seed,
                                 const Progress& progress);
std::vector<QPointF> FindPath(const CoverageMap& map, double spacing, const std::optional<QPointF>& seed,
                              const Progress& progress);
