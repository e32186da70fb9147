// How much of a picture pixel is the line's colour, by its Euclidean RGB distance d to the picked colour:
// a pixel farther than the tolerance counts nothing, whatever lies beyond; within it, the closer the more.
// Up to half the tolerance a pixel is wholly the line's (scanner and compression noise on the stroke's
// body), from there it fades to kFaint at the tolerance itself, so an anti-aliased edge pixel, a blend of
// the colour and the background, counts by how near the colour it came.
#pragma once

#include "extract/Extraction.h"

#include <QImage>
#include <QPointF>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

class ColourMatch {
public:
    // Coverage 0 (not the colour) or kFaint..kFull; a pixel counts for the finders' strokes and blobs
    // from kSolid up, and as a partial edge pixel below that.
    static constexpr int kFull = 255;
    static constexpr int kSolid = 96;
    static constexpr int kFaint = 26;

    // The picture must outlive the match. The background is the commonest colour of the area.
    ColourMatch(const QImage& picture, const ExtractOptions& options);
    ColourMatch(const ColourMatch&) = delete;  // the model points into weight_
    ColourMatch& operator=(const ColourMatch&) = delete;

    // The searched picture pixels: options.area within the picture, or the whole picture; with a mask,
    // within the mask's bounds too. Pixels of it the mask leaves out have no coverage.
    const QRect& Area() const { return area_; }
    QRgb Background() const { return qRgb(model_.bg[0], model_.bg[1], model_.bg[2]); }

    // 0..255 for a pixel inside the picture; callers keep (x, y) inside Area().
    int Coverage(int x, int y) const {
        if (masked_ && !maskBits_[(y - area_.top()) * maskBpl_ + (x - area_.left())]) return 0;
        const uchar* p = bits_ + y * bpl_ + x * step_;
        return model_.Of(p[ro_], p[go_], p[bo_]);
    }
    // Coverage of pixels x0..x1-1 of row y into out[0..x1-x0).
    void Row(int y, int x0, int x1, std::uint8_t* out) const;
    // Whether the colour covers most of the area (the page itself picked, or a tolerance that takes in
    // a whole scan): judged on a few dozen rows. There are no frame or grid lines to tell apart then.
    bool CoversMostOfArea() const;

    // Same-colour furniture along the rows: a stretch of the colour longer than half the area (gaps of
    // up to 3 pixels within it) in a stack of at most 6 such rows (a frame, an axis, a grid line; not a
    // band or a filled area), unless `seed` lies on it; none where the colour covers most of the area.
    // By row, top down; pixels x0..x1-1 of row y.
    struct Stretch {
        int y, x0, x1;
    };
    std::vector<Stretch> FurnitureRows(const std::optional<QPointF>& seed) const;
    // Of column stretches taller than half the area (x, y0..y1), those in a stack of at most 6 columns
    // and not under `seed`: vertical furniture. Returns whether each one is.
    struct Column {
        int x, y0, y1;
    };
    static std::vector<bool> FurnitureColumns(const std::vector<Column>& tall,
                                              const std::optional<QPointF>& seed);

private:
    // The colour model in plain numbers, so a loop over many pixels keeps it in registers.
    struct Model {
        int bg[3] = {255, 255, 255};
        int c[3] = {0, 0, 0};
        int tol2 = 0;
        const std::uint8_t* weight = nullptr;  // coverage by squared distance, 0..tol2

        int Of(int red, int green, int blue) const {
            const int r = red - c[0], g = green - c[1], b = blue - c[2];
            const int d2 = r * r + g * g + b * b;
            return d2 <= tol2 ? weight[d2] : 0;
        }
    };

    QImage converted_;  // only for picture formats read through a conversion
    const uchar* bits_ = nullptr;
    qsizetype bpl_ = 0;
    int step_ = 4, ro_ = 2, go_ = 1, bo_ = 0;
    QRect area_;
    QImage mask_;  // over area_, 255 where searched; null without a mask
    bool masked_ = false;
    const uchar* maskBits_ = nullptr;
    qsizetype maskBpl_ = 0;
    std::vector<std::uint8_t> weight_;
    Model model_;
};
