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
    QRgb Background() const { return qRgb(model_.bg[0], model_.bg[1], model_.bg[2]); }

    // 0..255 for a pixel inside the picture; callers keep (x, y) inside Area().
    int Coverage(int x, int y) const {
        const uchar* p = bits_ + y * bpl_ + x * step_;
        return model_.Of(p[ro_], p[go_], p[bo_]);
    }
    // Coverage of pixels x0..x1-1 of row y into out[0..x1-x0).
    void Row(int y, int x0, int x1, std::uint8_t* out) const;

private:
    // The colour model in plain numbers, so a loop over many pixels keeps it in registers.
    struct Model {
        int bg[3] = {255, 255, 255};
        int e[3] = {0, 0, 0};  // colour minus background
        int e2 = 0, tol2 = 0, inv = 0;
        std::int64_t blendLimit = 0;
        bool blend = false;

        int Of(int red, int green, int blue) const {
            const int r = red - bg[0], g = green - bg[1], b = blue - bg[2];
            const int q2 = r * r + g * g + b * b;
            const int dot = r * e[0] + g * e[1] + b * e[2];
            const int toColor2 = q2 - 2 * dot + e2;
            if (toColor2 <= tol2) return dot >= e2 ? kFull : std::max(Share(dot), 128);
            if (!blend || dot <= 0) return 0;
            // |q|^2 |e|^2 - (q.e)^2 is |e|^2 times the squared distance from the blend line.
            const std::int64_t off = std::int64_t(q2) * e2 - std::int64_t(dot) * dot;
            if (off > (2 * dot >= e2 ? blendLimit : blendLimit / 4)) return 0;
            return dot >= e2 ? kFull : Share(dot);
        }
        int Share(int dot) const { return dot <= 0 ? 0 : (dot * inv) >> 16; }
    };

    QImage converted_;  // only for picture formats read through a conversion
    const uchar* bits_ = nullptr;
    qsizetype bpl_ = 0;
    int step_ = 4, ro_ = 2, go_ = 1, bo_ = 0;
    QRect area_;
    Model model_;
};
