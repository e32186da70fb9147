#include "extract/ColourClusters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kBits = 4;  // levels per channel of the histogram: 16
constexpr int kCells = 1 << (3 * kBits);
constexpr qint64 kMaxSampled = 2'000'000;  // pixels looked at, at most
constexpr int kGreySpread = 24;            // largest channel spread of a grey
constexpr int kMinPixels = 40;             // fewer: a speck, a bit of an anti-aliased edge
constexpr int kMinCellPixels = 3;          // among the pixels looked at
constexpr int kMinShare = 50;              // a cluster of under 1/50 of the largest one's pixels is a blend

int Cell(QRgb c) {
    constexpr int s = 8 - kBits;
    return (qRed(c) >> s) << (2 * kBits) | (qGreen(c) >> s) << kBits | (qBlue(c) >> s);
}

int Distance2(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const double r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
    return int(r * r + g * g + bl * bl);
}

// Squared distance of p from the ray of colours from a through b: near it, p is a blend of the two (an
// anti-aliased edge of a stroke of colour b on a page of colour a), or more of b than b itself.
double BlendDistance2(const std::array<double, 3>& p, const std::array<double, 3>& a,
                      const std::array<double, 3>& b) {
    double d2 = 0, t = 0;
    for (int c = 0; c < 3; ++c) d2 += (b[c] - a[c]) * (b[c] - a[c]), t += (p[c] - a[c]) * (b[c] - a[c]);
    t = d2 > 0 ? std::max(0.0, t / d2) : 0.0;
    double e = 0;
    for (int c = 0; c < 3; ++c) {
        const double q = a[c] + t * (b[c] - a[c]) - p[c];
        e += q * q;
    }
    return e;
}
constexpr double kBlendDistance = 24;
constexpr double kLooseBlendDistance = 45;

}  // namespace

std::vector<ColourCluster> FindColourClusters(const QImage& source, const QRect& wanted) {
    std::vector<ColourCluster> out;
    if (source.isNull()) return out;
    const QRect area = wanted.isEmpty() ? source.rect() : wanted.intersected(source.rect());
    if (area.isEmpty()) return out;
    // RGB888 (as JPEG and many PNGs are imported) and RGB32 are read as they are; other formats are
    // converted first.
    const bool packed = source.format() == QImage::Format_RGB888;
    const QImage picture =
        packed || source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    const qint64 total = qint64(area.width()) * area.height();
    const int rowStep = int(std::max<qint64>(1, (total + kMaxSampled - 1) / kMaxSampled));

    // Per histogram cell: how many pixels, and the sum of their channels.
    struct CellSum {
        qint64 n = 0;
        double sum[3] = {0, 0, 0};
    };
    std::vector<CellSum> cells(kCells);
    qint64 sampled = 0;
    for (int y = area.top(); y <= area.bottom(); y += rowStep) {
        const uchar* bytes = picture.constScanLine(y);
        const auto* line = reinterpret_cast<const QRgb*>(bytes);
        for (int x = area.left(); x <= area.right(); ++x) {
            const uchar* b = bytes + 3 * x;
            const QRgb c = packed ? qRgb(b[0], b[1], b[2]) : line[x];
            CellSum& s = cells[std::size_t(Cell(c))];
            ++s.n, s.sum[0] += qRed(c), s.sum[1] += qGreen(c), s.sum[2] += qBlue(c);
        }
        sampled += area.width();
    }
    const auto mean = [](const CellSum& s) {
        return std::array<double, 3>{s.sum[0] / s.n, s.sum[1] / s.n, s.sum[2] / s.n};
    };
    const int background =
        int(std::max_element(cells.begin(), cells.end(),
                             [](const CellSum& a, const CellSum& b) { return a.n < b.n; }) -
            cells.begin());
    const std::array<double, 3> bg = mean(cells[std::size_t(background)]);

    // The candidate cells, fullest first; each joins the first cluster whose core colour is near, or
    // whose blend with the background it is, else starts one. The fullest cell of a cluster is its strokes'
    // body: its mean is the cluster's colour.
    std::vector<int> order;
    for (int i = 0; i < kCells; ++i) {
        const CellSum& s = cells[std::size_t(i)];
        // A cell of a few pixels adds nothing to a cluster's count; on a noisy scan there are thousands.
        if (s.n < kMinCellPixels || i == background) continue;
        const std::array<double, 3> m = mean(s);
        const double spread = std::max({m[0], m[1], m[2]}) - std::min({m[0], m[1], m[2]});
        if (spread <= kGreySpread) continue;
        if (Distance2(m, bg) <= kClusterDistance * kClusterDistance) continue;
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return cells[std::size_t(a)].n > cells[std::size_t(b)].n; });
    struct Cluster {
        std::array<double, 3> core;
        qint64 coreCount;  // pixels of the core's cell
        qint64 n;
    };
    std::vector<Cluster> clusters;
    for (const int i : order) {
        const std::array<double, 3> m = mean(cells[std::size_t(i)]);
        Cluster* home = nullptr;
        for (Cluster& c : clusters)
            if (Distance2(c.core, m) <= kClusterDistance * kClusterDistance ||
                BlendDistance2(m, bg, c.core) <= kBlendDistance * kBlendDistance) {
                home = &c;
                break;
            }
        const qint64 count = cells[std::size_t(i)].n;
        if (!home) {
            clusters.push_back({m, count, count});
            continue;
        }
        home->n += count;
        // A thin stroke has more edge than body: the fullest cell may be a blend. A cell of nearly as
        // many pixels farther from the page is the body.
        if (2 * count >= home->coreCount && Distance2(m, bg) > Distance2(home->core, bg))
            home->core = m, home->coreCount = count;
    }
    // JPEG's coarser colour blurs a stroke's edge off the line to the page: a smaller cluster near a
    // larger one's colour, or near its blend with the page, is part of it.
    for (std::size_t i = 0; i < clusters.size(); ++i)
        for (std::size_t j = i + 1; j < clusters.size();) {
            const Cluster& big = clusters[i].n >= clusters[j].n ? clusters[i] : clusters[j];
            const Cluster& small = &big == &clusters[i] ? clusters[j] : clusters[i];
            if (Distance2(big.core, small.core) <= kClusterDistance * kClusterDistance ||
                BlendDistance2(small.core, bg, big.core) <= kLooseBlendDistance * kLooseBlendDistance) {
                const Cluster merged{big.core, big.coreCount, big.n + small.n};
                clusters[i] = merged;
                clusters.erase(clusters.begin() + std::ptrdiff_t(j));  // j is the next one now
            } else {
                ++j;
            }
        }
    const double scale = sampled > 0 ? double(total) / double(sampled) : 1;
    // Where strokes cross, their colours blend into a few pixels of colours of their own.
    qint64 largest = 0;
    for (const Cluster& c : clusters) largest = std::max(largest, c.n);
    for (const Cluster& c : clusters) {
        const qint64 pixels = qint64(std::llround(double(c.n) * scale));
        if (pixels < kMinPixels || c.n * kMinShare < largest) continue;
        out.push_back(
            {QColor(int(std::lround(c.core[0])), int(std::lround(c.core[1])), int(std::lround(c.core[2]))),
             pixels});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ColourCluster& a, const ColourCluster& b) { return a.pixels > b.pixels; });
    return out;
}
