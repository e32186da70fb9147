#include "extract/ColourMatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    if (!options.mask.Empty()) area_ = area_.intersected(options.mask.Bounds(picture.rect()));
    if (area_.isEmpty()) return;
    if (!options.mask.Empty()) {
        mask_ = options.mask.Raster(area_);
        if (mask_.isNull()) {  // no memory for it: nothing searched rather than everything
            area_ = QRect();
            return;
        }
        masked_ = true;
        maskBits_ = mask_.constBits();
        maskBpl_ = mask_.bytesPerLine();
    }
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

    Model& m = model_;
    CommonestColour(bits_, bpl_, step_, ro_, go_, bo_, area_, m.bg);
    const int tol = std::clamp(options.tolerance, 0, 442);
    m.tol2 = tol * tol;
    const QColor c = options.color.toRgb();
    m.c[0] = c.red(), m.c[1] = c.green(), m.c[2] = c.blue();
    weight_.resize(std::size_t(m.tol2) + 1);
    for (int d2 = 0; d2 <= m.tol2; ++d2) {
        const double d = std::sqrt(double(d2));
        // 1 up to half the tolerance, 0 at it
        const double fade = tol > 0 ? std::clamp((tol - d) / (0.5 * tol), 0.0, 1.0) : 1.0;
        weight_[d2] = std::uint8_t(std::lround(kFaint + (kFull - kFaint) * fade));
    }
    m.weight = weight_.data();
}

namespace {

// Runs of one colour (the page between strokes) are common: a pixel like the one before costs a
// comparison of its colour as one number (0xRRGGBB), and within a run eight pixels at a time are
// compared as machine words against the run's colour repeated.
template <int Step, class Key, class Model>
void RowOf(const uchar* p, int n, std::uint8_t* __restrict out, const Model& model, Key key) {
    const Model m = model;
    std::uint32_t lastKey = 0xFFFFFFFFu;
    std::uint8_t last = 0;
    // Two 0xAARRGGBB pixels as one word in native order: the bits that hold colour.
    constexpr std::uint64_t kColour = 0x00FFFFFF00FFFFFFull;
    std::uint64_t pattern[Step];  // eight pixels of colour lastKey, as they lie in memory
    bool patterned = false;
    for (int x = 0; x < n;) {
        const std::uint32_t k = key(p);
        if (k != lastKey) {
            lastKey = k, patterned = false;
            last = std::uint8_t(m.Of(int(k >> 16), int(k >> 8 & 0xFF), int(k & 0xFF)));
            out[x++] = last, p += Step;
            continue;
        }
        if (!patterned) {
            std::uint8_t eight[8 * Step];
            for (int i = 0; i < 8; ++i) std::memcpy(eight + i * Step, p, Step);
            std::memcpy(pattern, eight, sizeof pattern);
            if constexpr (Step == 4)
                for (std::uint64_t& w : pattern) w &= kColour;
            patterned = true;
        }
        const std::uint64_t fill = 0x0101010101010101ull * last;
        const int from = x;
        for (; x + 8 <= n; x += 8, p += 8 * Step) {
            std::uint64_t w[Step];
            std::memcpy(w, p, sizeof w);
            bool same = true;
            for (int i = 0; i < Step; ++i) {
                if constexpr (Step == 4) w[i] &= kColour;
                same &= w[i] == pattern[i];
            }
            if (!same) break;
            std::memcpy(out + x, &fill, 8);
        }
        if (x == from) out[x++] = last, p += Step;  // this pixel is of the run, the next eight are not all
    }
}

}  // namespace

void ColourMatch::Row(int y, int x0, int x1, std::uint8_t* out) const {
    const uchar* p = bits_ + y * bpl_ + x0 * step_;
    if (step_ == 4) {
        // 0xAARRGGBB in native order.
        RowOf<4>(p, x1 - x0, out, model_, [](const uchar* q) {
            std::uint32_t v;
            std::memcpy(&v, q, 4);
            return v & 0xFFFFFFu;
        });
    } else {
        RowOf<3>(p, x1 - x0, out, model_,
                 [](const uchar* q) { return std::uint32_t(q[0]) << 16 | std::uint32_t(q[1]) << 8 | q[2]; });
    }
    if (masked_) {
        const uchar* m = maskBits_ + (y - area_.top()) * maskBpl_ + (x0 - area_.left());
        for (int i = 0, n = x1 - x0; i < n; ++i) out[i] &= std::uint8_t(-(m[i] != 0));
    }
}

bool ColourMatch::CoversMostOfArea() const {
    if (area_.isEmpty()) return false;
    const int samples = std::min(64, area_.height());
    std::vector<std::uint8_t> row(std::size_t(area_.width()));
    int mostly = 0;
    for (int i = 0; i < samples; ++i) {
        const int y = area_.top() + int(qint64(area_.height()) * (2 * i + 1) / (2 * samples));
        Row(y, area_.left(), area_.left() + area_.width(), row.data());
        const auto covered = std::count_if(row.begin(), row.end(), [](std::uint8_t c) { return c > 0; });
        mostly += 2 * covered >= area_.width();
    }
    return 2 * mostly > samples;
}

namespace {

constexpr int kThinStack = 6;  // rows (columns) of a line drawn along them, anti-aliased, blurred

}  // namespace

std::vector<ColourMatch::Stretch> ColourMatch::FurnitureRows(const std::optional<QPointF>& seed) const {
    std::vector<Stretch> out;
    if (area_.isEmpty() || CoversMostOfArea()) return out;
    const int w = area_.width(), h = area_.height();
    const int longRow = std::max(30, w / 2);
    std::vector<std::vector<Stretch>> rows(std::size_t(h) + 2);  // rows[yi + 1]; empty rows at both ends
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    for (int yi = 0; yi < h; ++yi) {
        Row(area_.top() + yi, area_.left(), area_.left() + w, row.data());
        for (int x = 0; x < w;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int end = x + 1;
            for (int gap = 0, i = x + 1; i < w && gap <= 3; ++i) {
                if (row[i])
                    end = i + 1, gap = 0;
                else
                    ++gap;
            }
            if (end - x >= longRow)
                rows[yi + 1].push_back({area_.top() + yi, area_.left() + x, area_.left() + end});
            x = end;
        }
    }
    auto overlaps = [](const Stretch& a, const Stretch& b) { return a.x0 < b.x1 && b.x0 < a.x1; };
    auto stacked = [&](int yi, const Stretch& r, int dir) {
        int n = 0;
        for (int k = yi + dir; n <= kThinStack && k >= 0 && k < h; k += dir, ++n)
            if (std::none_of(rows[k + 1].begin(), rows[k + 1].end(),
                             [&](const Stretch& o) { return overlaps(o, r); }))
                break;
        return n;
    };
    for (int yi = 0; yi < h; ++yi)
        for (const Stretch& r : rows[yi + 1]) {
            if (stacked(yi, r, -1) + stacked(yi, r, 1) + 1 > kThinStack) continue;
            const bool seedOn = seed && std::abs(seed->y() - (r.y + 0.5)) <= 2.5 && seed->x() >= r.x0 - 2 &&
                                seed->x() <= r.x1 + 2;
            if (!seedOn) out.push_back(r);
        }
    return out;
}

std::vector<bool> ColourMatch::FurnitureColumns(const std::vector<Column>& tall,
                                                const std::optional<QPointF>& seed) {
    std::vector<bool> furniture(tall.size(), false);
    std::vector<std::size_t> order(tall.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return tall[a].x < tall[b].x; });
    auto overlaps = [](const Column& a, const Column& b) { return a.y0 <= b.y1 && b.y0 <= a.y1; };
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        const Column& c = tall[order[oi]];
        // The stack's width: columns either side, each with a tall stretch overlapping this one.
        int left = c.x, right = c.x;
        for (bool grown = true; grown && right - left + 1 <= kThinStack;) {
            grown = false;
            for (const std::size_t j : order) {
                const Column& o = tall[j];
                if ((o.x == left - 1 || o.x == right + 1) && overlaps(o, c)) {
                    left = std::min(left, o.x), right = std::max(right, o.x), grown = true;
                }
            }
        }
        const bool seedOn = seed && std::abs(seed->x() - (c.x + 0.5)) <= 2.5 && seed->y() >= c.y0 - 2 &&
                            seed->y() <= c.y1 + 3;
        furniture[order[oi]] = right - left + 1 <= kThinStack && !seedOn;
    }
    return furniture;
}
