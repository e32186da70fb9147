// The coverage (ColourMatch) of every pixel of the searched area, and its connected blobs. Most of a
// page has none of the colour: each row keeps only the spans that hold some, with the short gaps of
// nothing between them.
#pragma once

#include "extract/ColourMatch.h"

#include <QPointF>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CoverageMap {
public:
    // Fills the map row by row; stops early, leaving the map empty, when `cancelled` says so. `progress`
    // hears 0..100 for the filling.
    //
    // With `leaveOutFurniture`, same-colour furniture gets no coverage: a row stretch of the colour longer
    // than half the area (frame, axis, grid line; gaps of up to 3 pixels within it) and a column stretch
    // taller than half of it, unless `seed` lies on it.
    CoverageMap(const ColourMatch& match, const std::function<bool()>& cancelled,
                const std::function<void(int)>& progress, bool leaveOutFurniture = false,
                const std::optional<QPointF>& seed = {});

    bool Empty() const { return !filled_; }
    const QRect& Area() const { return area_; }
    // 0..255 at picture pixel (x, y); 0 outside the area.
    int At(int x, int y) const {
        x -= area_.left(), y -= area_.top();
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
        const Span* s = FirstEndingAfter(y, x);
        return s != RowEnd(y) && s->x0 <= x ? values_[s->at + (x - s->x0)] : 0;
    }
    // The coverage of the picture pixels of `rect`, row by row, into out[0 .. width * height); 0 outside
    // the area.
    void Patch(const QRect& rect, std::uint8_t* out) const;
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
    struct Span {
        int x0, x1;      // columns x0..x1-1 of the area
        std::size_t at;  // where their coverage starts in values_
    };
    const Span* RowEnd(int y) const { return spans_.data() + rowStart_[y + 1]; }
    void LeaveOutTallColumns(const std::optional<QPointF>& seed);
    // Row y's first span that ends right of column x.
    const Span* FirstEndingAfter(int y, int x) const {
        const Span* first = spans_.data() + rowStart_[y];
        const Span* last = RowEnd(y);
        while (first != last) {
            const Span* mid = first + (last - first) / 2;
            if (mid->x1 <= x)
                first = mid + 1;
            else
                last = mid;
        }
        return first;
    }

    QRect area_;
    int w_ = 0, h_ = 0;
    bool filled_ = false;
    std::vector<std::size_t> rowStart_;  // row y's spans: spans_[rowStart_[y] .. rowStart_[y + 1])
    std::vector<Span> spans_;
    std::vector<std::uint8_t> values_;
};
