/*
 * Builds a see-through overlay by looking up one picture pixel for each view pixel. Column and row
 * maps and a colour table are worked out first, so the final loop does only lookups.
 */
#include "extract/Preview.h"

#include "extract/ColourMatch.h"

#include <cmath>
#include <vector>

QImage MatchTint(const QImage& picture, const ExtractOptions& options, const QRectF& drawn,
                 const QRect& shown, const QColor& tint) {
    if (picture.isNull() || shown.isEmpty() || drawn.width() <= 0 || drawn.height() <= 0 ||
        !options.color.isValid())
        return {};
    const ColourMatch match(picture, options);
    const QRect area = match.Area();
    QImage out(shown.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (area.isEmpty()) return out;
    // The picture column and row under each view pixel's centre; -1 outside the area.
    std::vector<int> cols(shown.width()), rows(shown.height());
    const double sx = picture.width() / drawn.width(), sy = picture.height() / drawn.height();
    for (int i = 0; i < shown.width(); ++i) {
        // Floor, unlike a plain cast, keeps positions just left of the picture negative instead of
        // turning them into column 0. With sx = 0.5 and both left edges at 0, view pixel 3 gives
        // floor(3.5 * 0.5) = 1.
        const int px = int(std::floor((shown.left() + i + 0.5 - drawn.left()) * sx));
        cols[i] = px >= area.left() && px <= area.right() ? px : -1;
    }
    for (int j = 0; j < shown.height(); ++j) {
        const int py = int(std::floor((shown.top() + j + 0.5 - drawn.top()) * sy));
        rows[j] = py >= area.top() && py <= area.bottom() ? py : -1;
    }
    // Premultiplied tint for each coverage level from faint to full.
    QRgb shade[256] = {};
    // Levels below kFaint keep their zero entry and so stay transparent.
    for (int c = ColourMatch::kFaint; c <= ColourMatch::kFull; ++c) {
        // Coverage 128 gives 80 + 75 = 155; the base of 80 keeps faint matches visible.
        const int alpha = 80 + c * 150 / 255;
        shade[c] =
            qRgba(tint.red() * alpha / 255, tint.green() * alpha / 255, tint.blue() * alpha / 255, alpha);
    }
    for (int j = 0; j < shown.height(); ++j) {
        if (rows[j] < 0) continue;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
        for (int i = 0; i < shown.width(); ++i)
            if (cols[i] >= 0) line[i] = shade[match.Coverage(cols[i], rows[j])];
    }
    return out;
}
