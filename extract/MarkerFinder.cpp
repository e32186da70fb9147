// Markers: every blob of the colour the size of a marker, one point at its centre; a blob of touching or
// overlapping markers is split at the dents of its outline.
#include "extract/Finders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>

namespace {

constexpr double kFar = 1e12;  // "no zero yet": finite, so the parabola algebra stays defined

// Squared distance to the nearest zero of f, along one line (Felzenszwalb and Huttenlocher).
void DistanceLine(const double* f, int n, double* d, std::vector<int>& v, std::vector<double>& z) {
    v.resize(n), z.resize(n + 1);
    int k = 0;
    v[0] = 0, z[0] = -kFar * 4, z[1] = kFar * 4;
    auto cross = [&](int q, int p) {
        return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (q - p));
    };
    for (int q = 1; q < n; ++q) {
        double s = cross(q, v[k]);
        while (k > 0 && s <= z[k]) s = cross(q, v[--k]);
        ++k, v[k] = q, z[k] = s, z[k + 1] = kFar * 4;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const double dq = q - v[k];
        d[q] = dq * dq + f[v[k]];
    }
}

// Euclidean distance from each pixel of a w x h mask to the nearest pixel outside it.
std::vector<float> DistanceToOutside(const std::vector<std::uint8_t>& inside, int w, int h) {
    std::vector<double> f(std::size_t(w) * h), col(h), out(std::max(w, h));
    std::vector<int> v;
    std::vector<double> z;
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = inside[i] ? kFar : 0.0f;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) col[y] = f[std::size_t(y) * w + x];
        DistanceLine(col.data(), h, out.data(), v, z);
        for (int y = 0; y < h; ++y) f[std::size_t(y) * w + x] = out[y];
    }
    std::vector<double> row(w);
    std::vector<float> dist(f.size());
    for (int y = 0; y < h; ++y) {
        std::copy_n(&f[std::size_t(y) * w], w, row.begin());
        DistanceLine(row.data(), w, out.data(), v, z);
        for (int x = 0; x < w; ++x) dist[std::size_t(y) * w + x] = float(std::sqrt(out[x]));
    }
    return dist;
}

// The peaks of the distance map that stand out by at least `prominence` over the pass joining them to a
// higher one: one per marker of a blob. Returns their indices into the map.
std::vector<int> Peaks(const std::vector<float>& dist, int w, int h, float prominence) {
    std::vector<int> order;
    for (int i = 0; i < w * h; ++i)
        if (dist[i] > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return dist[a] > dist[b]; });
    std::vector<int> region(std::size_t(w) * h, -1), parent, peak;
    auto root = [&](int r) {
        while (parent[r] != r) r = parent[r] = parent[parent[r]];
        return r;
    };
    for (int i : order) {
        const int x = i % w, y = i / w;
        int best = -1;
        int met[8], count = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx || dy) && x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) {
                    const int r = region[(y + dy) * w + x + dx];
                    if (r < 0) continue;
                    const int rr = root(r);
                    if (std::find(met, met + count, rr) == met + count) met[count++] = rr;
                }
            }
        for (int c = 0; c < count; ++c)
            if (best < 0 || dist[peak[met[c]]] > dist[peak[best]]) best = met[c];
        if (best < 0) {
            best = int(parent.size());
            parent.push_back(best);
            peak.push_back(i);
        }
        region[i] = best;
        // A lower region that does not stand out from this pass joins the higher one.
        for (int c = 0; c < count; ++c)
            if (met[c] != best && dist[peak[met[c]]] - dist[i] < prominence) parent[met[c]] = best;
    }
    std::vector<int> peaks;
    for (std::size_t r = 0; r < parent.size(); ++r)
        if (parent[r] == int(r)) peaks.push_back(peak[r]);
    return peaks;
}

// For one pixel column (or row) of an area: the template's pixels i and i + 1 on either side of the
// sampled position, whether each lies in the template, and the weight of i + 1.
struct Axis {
    int i;
    bool in0, in1;
    double t;
};

// One marker as it looks in this picture: the coverage around an isolated marker of the usual size, with
// its centre.
struct Template {
    int w = 0, h = 0;
    std::vector<double> cov;  // 0..255, only the marker's own pixels
    QPointF centre;           // in the patch, pixel (i, j) covering [i, i + 1) x [j, j + 1)

    bool Valid() const { return w > 0; }
    // The template centred at picture position c, at the centre of each pixel of `area`, row by row into
    // out: between pixel centres of the template, 0 beyond it.
    void Render(QPointF c, const QRect& area, std::vector<double>& out, std::vector<Axis>& cols,
                std::vector<Axis>& rows) const {
        Place(area.left(), area.width(), c.x(), centre.x(), w, cols);
        Place(area.top(), area.height(), c.y(), centre.y(), h, rows);
        out.resize(cols.size() * rows.size());
        double* o = out.data();
        for (const Axis& r : rows)
            for (const Axis& q : cols) {
                auto px = [&](int x, bool xIn, int y, bool yIn) { return xIn && yIn ? cov[y * w + x] : 0.0; };
                const double topLeft = px(q.i, q.in0, r.i, r.in0), topRight = px(q.i + 1, q.in1, r.i, r.in0);
                const double bottomLeft = px(q.i, q.in0, r.i + 1, r.in1);
                const double bottomRight = px(q.i + 1, q.in1, r.i + 1, r.in1);
                *o++ = (topLeft * (1 - q.t) + topRight * q.t) * (1 - r.t) +
                       (bottomLeft * (1 - q.t) + bottomRight * q.t) * r.t;
            }
    }

private:
    static void Place(int first, int count, double c, double centre, int size, std::vector<Axis>& out) {
        out.resize(count);
        for (int k = 0; k < count; ++k) {
            const double d = first + k + 0.5 - c;
            const double f = centre + d - 0.5;
            const int i = int(std::floor(f));
            out[k] = {i, i >= 0 && i < size, i + 1 >= 0 && i + 1 < size, f - i};
        }
    }
};

// Places k copies of the template so that together they look most like the blob's coverage (the sum of
// squared differences over its box), starting from `centres` and refining in steps down to 1/16 pixel.
void FitCentres(const CoverageMap& map, const QRect& box, const Template& t, std::vector<QPointF>& centres) {
    const QRect area = box.adjusted(-2, -2, 2, 2);
    const std::size_t n = std::size_t(area.width()) * area.height();
    std::vector<std::uint8_t> cov(n);
    map.Patch(area, cov.data());
    // Each copy's coverage over the area; the picture's model is the most of them at each pixel.
    std::vector<Axis> cols, rows;
    std::vector<std::vector<double>> copies(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) t.Render(centres[i], area, copies[i], cols, rows);
    std::vector<double> others(n), moved;
    // The error with copy `mine` in place of copy i, the others as in `others`.
    auto error = [&](const std::vector<double>& mine) {
        double e = 0;
        for (std::size_t p = 0; p < n; ++p) {
            const double d = std::max(others[p], mine[p]) - cov[p];
            e += d * d;
        }
        return e;
    };
    auto gather = [&](std::size_t i) {  // the others of copy i
        std::fill(others.begin(), others.end(), 0.0);
        for (std::size_t j = 0; j < centres.size(); ++j)
            if (j != i)
                for (std::size_t p = 0; p < n; ++p) others[p] = std::max(others[p], copies[j][p]);
    };
    gather(0);
    double best = error(copies[0]);
    for (double step = 1.0; step >= 1.0 / 16; step /= 2) {
        for (bool better = true; better;) {
            better = false;
            for (std::size_t i = 0; i < centres.size(); ++i) {
                gather(i);
                QPointF& c = centres[i];
                for (const QPointF d :
                     {QPointF(step, 0), QPointF(-step, 0), QPointF(0, step), QPointF(0, -step)}) {
                    const QPointF was = c;
                    c += d;
                    t.Render(c, area, moved, cols, rows);
                    const double e = error(moved);
                    if (e < best) {
                        best = e, better = true;
                        std::swap(copies[i], moved);
                    } else {
                        c -= d;
                        // Rounding may leave the step taken back a hair off where it started.
                        if (c.x() != was.x() || c.y() != was.y()) t.Render(c, area, copies[i], cols, rows);
                    }
                }
            }
        }
    }
}

// First guesses at the centres of the k markers of one blob: the peaks of the distance map, and where
// they are too few, k-means over the blob's pixels.
std::vector<QPointF> SplitCentres(const QRect& box, const std::vector<std::uint8_t>& inside,
                                  const std::vector<int>& peaks, std::size_t k) {
    const int w = box.width(), h = box.height();
    std::vector<QPointF> centres;
    for (int i : peaks) centres.emplace_back(i % w + 0.5, i / w + 0.5);
    std::vector<QPointF> pixels;
    for (int i = 0; i < w * h; ++i)
        if (inside[i]) pixels.emplace_back(i % w + 0.5, i / w + 0.5);
    auto dist2 = [](QPointF a, QPointF b) {
        return (a.x() - b.x()) * (a.x() - b.x()) + (a.y() - b.y()) * (a.y() - b.y());
    };
    if (centres.size() < k) {
        while (centres.size() < k) {  // farthest-point seeds
            QPointF far = pixels.front();
            double farD = -1;
            for (const QPointF& p : pixels) {
                double d = 1e18;
                for (const QPointF& c : centres) d = std::min(d, dist2(p, c));
                if (centres.empty()) d = p.x() + p.y() * 1e-3;
                if (d > farD) farD = d, far = p;
            }
            centres.push_back(far);
        }
        for (int iter = 0; iter < 10; ++iter) {
            std::vector<QPointF> sum(k, QPointF(0, 0));
            std::vector<int> n(k, 0);
            for (const QPointF& p : pixels) {
                std::size_t best = 0;
                for (std::size_t c = 1; c < k; ++c)
                    if (dist2(p, centres[c]) < dist2(p, centres[best])) best = c;
                sum[best] += p, ++n[best];
            }
            for (std::size_t c = 0; c < k; ++c)
                if (n[c]) centres[c] = sum[c] / n[c];
        }
    }
    for (QPointF& c : centres) c += QPointF(box.left(), box.top());
    return centres;
}

// How alike two markers look: the normalised correlation of their coverage, centres on one another
// (and a pixel either way, the best of those).
double Likeness(const Template& a, const Template& b) {
    double bb = 0, aa = 0;
    for (double v : b.cov) bb += v * v;
    for (double v : a.cov) aa += v * v;
    if (aa <= 0 || bb <= 0) return 0;
    const int ox = int(std::lround(b.centre.x() - a.centre.x())),
              oy = int(std::lround(b.centre.y() - a.centre.y()));
    double best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            double ab = 0;
            for (int y = 0; y < a.h; ++y) {
                const int by = y + oy + dy;
                if (by < 0 || by >= b.h) continue;
                for (int x = 0; x < a.w; ++x) {
                    const int bx = x + ox + dx;
                    if (bx >= 0 && bx < b.w) ab += a.cov[y * a.w + x] * b.cov[by * b.w + bx];
                }
            }
            best = std::max(best, ab / std::sqrt(aa * bb));
        }
    return best;
}

}  // namespace

std::vector<QPointF> FindMarkers(const CoverageMap& map, const std::optional<QPointF>& seed,
                                 const Progress& progress) {
    std::vector<CoverageMap::Blob> blobs;
    std::vector<CoverageMap::Run> runs;
    map.Blobs(blobs, runs, [&] { return progress.Cancelled(); });
    std::vector<QPointF> points;
    if (blobs.empty()) return points;

    // The usual marker: the median size of the compact blobs.
    std::vector<qint64> sizes;
    for (const auto& b : blobs) {
        const double fill = double(b.pixels) / (qint64(b.bounds.width()) * b.bounds.height());
        const int longer = std::max(b.bounds.width(), b.bounds.height());
        const int shorter = std::min(b.bounds.width(), b.bounds.height());
        if (b.pixels >= 4 && fill >= 0.35 && longer <= 3 * shorter) sizes.push_back(b.pixels);
    }
    if (sizes.empty()) return points;
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    double usual = double(sizes[sizes.size() / 2]);
    // The marker under the eyedropper click, when it is one marker: the usual size, and the look every
    // other one must have (tick labels and legend text of the same colour look otherwise).
    const CoverageMap::Blob* picked = nullptr;
    if (seed)
        for (const auto& b : blobs)
            if (b.bounds.adjusted(-2, -2, 2, 2).contains(seed->toPoint()) &&
                (!picked || b.mass > picked->mass))
                picked = &b;
    if (picked && picked->pixels >= 4)
        usual = double(picked->pixels);
    else
        picked = nullptr;
    const int usualSide = int(std::ceil(std::sqrt(usual)));

    // Blobs of several markers wait until the template (the isolated marker nearest the usual size) is
    // known.
    struct Cluster {
        QRect box;
        std::vector<QPointF> centres;
    };
    std::vector<Cluster> clusters;
    Template model;
    double modelMiss = 1e18;
    struct Single {
        QPointF centre;
        Template look;
    };
    std::vector<Single> singles;
    Template pickedLook;
    std::vector<std::uint8_t> patch;
    for (std::size_t bi = 0; bi < blobs.size(); ++bi) {
        if (bi % 256 == 0 && progress.Cancelled()) return {};
        const CoverageMap::Blob& b = blobs[bi];
        if (b.pixels < 0.25 * usual || b.pixels > 12 * usual) continue;
        if (std::max(b.bounds.width(), b.bounds.height()) > 8 * usualSide) continue;
        // The blob's mask with a one-pixel border.
        const QRect box = b.bounds.adjusted(-1, -1, 1, 1);
        const int w = box.width(), h = box.height();
        std::vector<std::uint8_t> inside(std::size_t(w) * h, 0);
        for (std::size_t r = b.firstRun; r < b.firstRun + b.runCount; ++r)
            for (int x = runs[r].x0; x < runs[r].x1; ++x)
                inside[(runs[r].y - box.top()) * w + x - box.left()] = 1;
        const std::vector<float> dist = DistanceToOutside(inside, w, h);
        const std::vector<int> peaks = Peaks(dist, w, h, 0.5f);
        // Markers that overlap much hide their dents; their number then shows in the blob's size.
        const std::size_t k = std::max<std::size_t>(peaks.size(), std::size_t(std::lround(b.pixels / usual)));
        if (b.pixels > 1.6 * double(k) * usual)
            continue;  // bigger than its markers: a stroke or a filled area
        if (k > 1) {
            clusters.push_back({box, SplitCentres(box, inside, peaks, k)});
            continue;
        }
        // The centre of the coverage, anti-aliased edge pixels around the blob included.
        patch.resize(std::size_t(w) * h);
        map.Patch(box, patch.data());
        std::vector<double> own(std::size_t(w) * h, 0.0);
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool near = inside[y * w + x];
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h &&
                               inside[(y + dy) * w + x + dx];
                if (!near) continue;
                const int px = box.left() + x, py = box.top() + y;
                const double c = patch[y * w + x];
                own[y * w + x] = c;
                sum += c, sx += c * (px + 0.5), sy += c * (py + 0.5);
            }
        const QPointF centre(sx / sum, sy / sum);
        Template look{w, h, std::move(own), centre - QPointF(box.left(), box.top())};
        if (&b == picked) pickedLook = look;
        if (std::abs(b.pixels - usual) < modelMiss) modelMiss = std::abs(b.pixels - usual), model = look;
        singles.push_back({centre, std::move(look)});
    }
    if (pickedLook.Valid()) model = pickedLook;
    for (const Single& one : singles)
        if (!pickedLook.Valid() || Likeness(pickedLook, one.look) >= 0.6) points.push_back(one.centre);
    for (Cluster& cluster : clusters) {
        if (progress.Cancelled()) return {};
        if (model.Valid()) FitCentres(map, cluster.box, model, cluster.centres);
        // Two copies fitted onto one marker (a cluster taken for one more than it holds): one of them.
        std::vector<QPointF> distinct;
        for (const QPointF& c : cluster.centres)
            if (std::none_of(distinct.begin(), distinct.end(), [&](const QPointF& d) {
                    return std::hypot(d.x() - c.x(), d.y() - c.y()) < 0.4 * usualSide;
                }))
                distinct.push_back(c);
        for (const QPointF& c : distinct) {
            if (pickedLook.Valid()) {
                // What lies round this centre, the size of the picked marker, must look like it.
                const QPoint corner(int(std::floor(c.x() - pickedLook.centre.x() + 0.5)),
                                    int(std::floor(c.y() - pickedLook.centre.y() + 0.5)));
                const QRect around(corner, QSize(pickedLook.w, pickedLook.h));
                std::vector<std::uint8_t> cov(std::size_t(around.width()) * around.height());
                map.Patch(around, cov.data());
                const Template here{around.width(), around.height(),
                                    std::vector<double>(cov.begin(), cov.end()),
                                    c - QPointF(around.topLeft())};
                if (Likeness(pickedLook, here) < 0.6) continue;
            }
            points.push_back(c);
        }
    }
    std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return points;
}
