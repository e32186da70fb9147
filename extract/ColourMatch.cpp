#include "extract/ColourMatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The commonest colour among up to ~65,000 pixels spread over the area, as the mean of the pixels in the
// fullest cell of a 32-level-per-channel histogram.
void CommonestColour(const uchar* bits, qsizetype bpl, int step, int ro, int go, int bo, const QRect& area,
                     int out[3]) {
    const qint64 n = qint64(area.width()) * area.height();
    const int stride = std::max<int>(1, int(std::sqrt(double(n) / 65536.0)));
    std::vector<std::uint32_t> count(32 * 32 * 32, 0);
    auto cell = [&](const uchar* p) { return (p[ro] >> 3) << 10 | (p[go] >> 3) << 5 | (p[bo] >> 3); };
    for (int y = area.top(); y <= area.bottom(); y += stride)
        for (int x = area.left(); x <= area.right(); x += stride) ++count[cell(bits + y * bpl + x * step)];
    const int best = int(std::max_element(count.begin(), count.end()) - count.begin());
    qint64 sum[3] = {0, 0, 0}, k = 0;
    for (int y = area.top(); y <= area.bottom(); y += stride)
        for (int x = area.left(); x <= area.right(); x += stride) {
            const uchar* p = bits + y * bpl + x * step;
            if (cell(p) != best) continue;
            sum[0] += p[ro], sum[1] += p[go], sum[2] += p[bo], ++k;
        }
    for (int c = 0; c < 3; ++c) out[c] = k ? int((sum[c] + k / 2) / k) : 255;
}

}  // namespace

ColourMatch::ColourMatch(const QImage& picture, const ExtractOptions& options) {
    area_ = options.area.isEmpty() ? picture.rect() : options.area.intersected(picture.rect());
    if (area_.isEmpty()) return;
    const QImage::Format f = picture.format();
    const QImage* source = &picture;
    if (f == QImage::Format_RGB888) {
        step_ = 3, ro_ = 0, go_ = 1, bo_ = 2;
    } else if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32) {
        // 0xAARRGGBB in native order.
        step_ = 4;
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
            ro_ = 2, go_ = 1, bo_ = 0;
        else
            ro_ = 1, go_ = 2, bo_ = 3;
    } else {
        converted_ = picture.convertToFormat(QImage::Format_RGB888);
        source = &converted_;
        step_ = 3, ro_ = 0, go_ = 1, bo_ = 2;
    }
    bits_ = source->constBits();
    bpl_ = source->bytesPerLine();

    CommonestColour(bits_, bpl_, step_, ro_, go_, bo_, area_, bg_);
    const int tol = std::clamp(options.tolerance, 0, 442);
    tol2_ = tol * tol;
    const QColor c = options.color.toRgb();
    e_[0] = c.red() - bg_[0], e_[1] = c.green() - bg_[1], e_[2] = c.blue() - bg_[2];
    e2_ = e_[0] * e_[0] + e_[1] * e_[1] + e_[2] * e_[2];
    // Blends are told apart from the background only when the colour stands clear of it.
    blend_ = e2_ > tol2_;
    if (e2_ > 0) inv_ = int((255ll << 16) / e2_);
    // A blend that is mostly the colour may stray from the line between colour and background by the
    // tolerance; one that is mostly background by half of it: enough for scanner and compression noise,
    // too little for a light grey grid line that happens to lie near that line.
    blendLimit_ = std::int64_t(tol2_) * e2_;
}

void ColourMatch::Row(int y, int x0, int x1, std::uint8_t* out) const {
    const uchar* p = bits_ + y * bpl_ + x0 * step_;
    // Runs of one colour (the page between strokes) are common: a pixel like the one before costs a
    // comparison.
    int lastR = -1, lastG = -1, lastB = -1;
    std::uint8_t last = 0;
    for (int x = x0; x < x1; ++x, p += step_) {
        if (p[ro_] != lastR || p[go_] != lastG || p[bo_] != lastB) {
            lastR = p[ro_], lastG = p[go_], lastB = p[bo_];
            last = std::uint8_t(Of(p));
        }
        *out++ = last;
    }
}
