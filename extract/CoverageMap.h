// The coverage (ColourMatch) of every pixel of the searched area, and its connected blobs.
#pragma once

#include "extract/ColourMatch.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

class CoverageMap {
public:
    // Fills the map row by row; stops early, leaving the map empty, when `cancelled` says so. `progress`
    // hears 0..100 for the filling.
    CoverageMap(const ColourMatch& match, const std::function<bool()>& cancelled,
                const std::function<void(int)>& progress);

    bool Empty() const { return cov_.empty(); }
    const QRect& Area() const { return area_; }
    // 0..255 at picture pixel (x, y); 0 outside the area.
    int At(int x, int y) const {
        x -= area_.left(), y -= area_.top();
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
        return cov_[std::size_t(y) * w_ + x];
    }
    // Coverage 0..1 interpolated between pixel centres at picture position (x, y).
    double Sample(double x, double y) const;

    // One 8-connected blob of pixels with coverage from ColourMatch::kSolid up.
    struct Run {
        int y, x0, x1;  // picture pixels x0..x1-1 of row y
    };
    struct Blob {
        QRect bounds;
        qint64 pixels = 0;
        double mass = 0;                         // the sum of the coverage of its pixels, in whole pixels
        std::size_t firstRun = 0, runCount = 0;  // its runs in the run list, top to bottom
    };
    // Every blob, with its runs. Stops early, with no blobs, when `cancelled` says so.
    void Blobs(std::vector<Blob>& blobs, std::vector<Run>& runs,
               const std::function<bool()>& cancelled) const;

private:
    QRect area_;
    int w_ = 0, h_ = 0;
    std::vector<std::uint8_t> cov_;
};
