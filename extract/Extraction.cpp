#include "extract/Extraction.h"

#include "extract/Finders.h"

#include <cmath>

std::vector<RelPoint> ExtractPoints(const QImage& picture, const ExtractOptions& options) {
    return ExtractPoints(picture, options, ExtractControl{});
}

std::vector<RelPoint> ExtractPoints(const QImage& picture, const ExtractOptions& options,
                                    const ExtractControl& control) {
    std::vector<RelPoint> result;
    if (picture.isNull() || !options.color.isValid()) return result;
    const Progress progress{control};
    const double spacing = std::isfinite(options.spacing) ? std::max(1.0, options.spacing) : 10.0;
    const ColourMatch match(picture, options);
    if (match.Area().isEmpty()) return result;
    std::vector<QPointF> found;
    if (options.mode == ExtractMode::Curve) {
        found = FindCurve(match, spacing, options.seed, progress);
    } else {
        // The path and marker finders look at each pixel several times: a map of the coverage first.
        // Path leaves out same-colour frame, axes and grid lines, as Curve does; markers sit on them.
        const CoverageMap map(
            match, control.cancelled, [&](int p) { progress.Report(p / 2); },
            options.mode == ExtractMode::Path && !match.CoversMostOfArea(), options.seed);
        if (map.Empty()) return result;
        found = options.mode == ExtractMode::Markers ? FindMarkers(map, options.seed, progress)
                                                     : FindPath(map, spacing, options.seed, progress);
    }
    if (progress.Cancelled()) return result;
    const double w = picture.width(), h = picture.height();
    result.reserve(found.size());
    for (const QPointF& p : found) result.push_back({p.x() / w, p.y() / h});
    progress.Report(100);
    return result;
}
