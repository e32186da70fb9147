// How much of a picture pixel is the line's colour. A pixel within the tolerance of the colour is the
// line's; an anti-aliased edge pixel is a blend of the line's colour and the background, and counts by
// the share of the line's colour in the blend, as long as it lies near that blend (within the tolerance,
// or half of it where the blend is mostly background).
// Other colours (grid lines, text, other curves) count nothing.
#pragma once

#include "extract/Extraction.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdint>

class ColourMatch {
public:
    // Coverage 0..255; a pixel counts for the finders' strokes and blobs from kSolid up, and as a partial
    // edge pixel from kFaint up.
    static constexpr int kFull = 255;
    static constexpr int kSolid = 96;
    static constexpr int kFaint = 26;

    // The picture must outlive the match. The background is the commonest colour of the area.
    ColourMatch(const QImage& picture, const ExtractOptions& options);

    // The searched picture pixels: options.area within the picture, or the whole picture.
    const QRect& Area() const { return area_; }
    QRgb Background() const { return qRgb(bg_[0], bg_[1], bg_[2]); }

    // 0..255 for a pixel inside the picture; callers keep (x, y) inside Area().
    int Coverage(int x, int y) const { return Of(bits_ + y * bpl_ + x * step_); }
    // Coverage of pixels x0..x1-1 of row y into out[0..x1-x0).
    void Row(int y, int x0, int x1, std::uint8_t* out) const;

private:
    int Of(const uchar* p) const {
        const int r = p[ro_] - bg_[0], g = p[go_] - bg_[1], b = p[bo_] - bg_[2];
        const int q2 = r * r + g * g + b * b;
        const int dot = r * e_[0] + g * e_[1] + b * e_[2];
        const int toColor2 = q2 - 2 * dot + e2_;
        if (toColor2 <= tol2_) return dot >= e2_ ? kFull : std::max(Share(dot), 128);
        if (!blend_ || dot <= 0) return 0;
        // |q|^2 |e|^2 - (q.e)^2 is |e|^2 times the squared distance from the blend line.
        const std::int64_t off = std::int64_t(q2) * e2_ - std::int64_t(dot) * dot;
        if (off > (2 * dot >= e2_ ? blendLimit_ : blendLimit_ / 4)) return 0;
        return dot >= e2_ ? kFull : Share(dot);
    }
    int Share(int dot) const { return dot <= 0 ? 0 : (dot * inv_) >> 16; }

    QImage converted_;  // only for picture formats read through a conversion
    const uchar* bits_ = nullptr;
    qsizetype bpl_ = 0;
    int step_ = 4, ro_ = 2, go_ = 1, bo_ = 0;
    QRect area_;
    int bg_[3] = {255, 255, 255};
    int e_[3] = {0, 0, 0};  // colour minus background
    int e2_ = 0, tol2_ = 0, inv_ = 0;
    std::int64_t blendLimit_ = 0;
    bool blend_ = false;
};
