// Curve: a function of X. The stroke is followed column by column from the seed (the user's click on it)
// through every pixel column, so a steep stretch or a crossing never loses it; then every `spacing`
// pixels along X the stroke's centre in that column, or in the nearest column within half a step where
// that column falls in a dash gap or a crossing.
#include "extract/Finders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A vertical run of the colour in one pixel column.
struct Crossing {
    int x, top, bottom;  // pixel column; rows top..bottom
    double y;            // coverage-weighted centre
    double mass;         // the run's coverage in whole pixels
    bool nearFurniture;  // ends at a grid line or frame that was left out: its centre may be cut short
};

// Every column's runs, from a pass over the rows. Same-colour furniture is left out: a row stretch of
// the colour longer than half the area (frame, axis, grid line) and a column stretch taller than half
// of it, unless the seed lies on it.
class Columns {
public:
    Columns(const ColourMatch& m, const std::optional<QPointF>& seed, const Progress& progress) {
        const QRect& a = m.Area();
        left_ = a.left(), width_ = a.width();
        const int w = a.width(), h = a.height();
        std::vector<std::uint8_t> row(std::size_t(w) + 1, 0);
        std::vector<int> top(w, -1), lastBlank(w, std::numeric_limits<int>::min());
        std::vector<double> sum(w, 0), moment(w, 0);
        std::vector<Crossing> runs;
        // With the colour all over the area, nothing is furniture.
        const bool furniture = !m.CoversMostOfArea();
        const std::vector<ColourMatch::Stretch> along =
            furniture ? m.FurnitureRows(seed) : std::vector<ColourMatch::Stretch>{};
        std::size_t nextAlong = 0;
        const int band = std::max(1, (1 << 20) / std::max(1, w));
        for (int yi = 0; yi <= h; ++yi) {
            const int y = a.top() + yi;
            if (yi % band == 0) {
                if (progress.Cancelled()) {
                    cancelled_ = true;
                    return;
                }
                progress.Report(int(qint64(yi) * 80 / std::max(1, h)));
            }
            if (yi < h) {
                m.Row(y, a.left(), a.left() + w, row.data());
                for (; nextAlong < along.size() && along[nextAlong].y == y; ++nextAlong) {
                    const ColourMatch::Stretch& f = along[nextAlong];
                    longRows_.push_back(y);
                    std::fill(row.begin() + (f.x0 - a.left()), row.begin() + (f.x1 - a.left()),
                              std::uint8_t(0));
                    std::fill(lastBlank.begin() + (f.x0 - a.left()), lastBlank.begin() + (f.x1 - a.left()),
                              yi);
                }
            } else {
                std::fill(row.begin(), row.end(), std::uint8_t(0));
            }
            for (int x = 0; x < w; ++x) {
                const int c = row[x];
                if (c) {
                    if (top[x] < 0) top[x] = yi, sum[x] = 0, moment[x] = 0;
                    sum[x] += c, moment[x] += c * (y + 0.5);
                } else if (top[x] >= 0) {
                    const bool near = lastBlank[x] == top[x] - 1 || lastBlank[x] == yi;
                    runs.push_back(
                        {a.left() + x, a.top() + top[x], y - 1, moment[x] / sum[x], sum[x] / 255.0, near});
                    top[x] = -1;
                }
            }
        }
        // Column stretches taller than half the area (gaps of up to 3 pixels within them, as a thin
        // line has after JPEG): vertical furniture.
        const int tall = furniture ? std::max(30, h / 2) : std::numeric_limits<int>::max();
        {
            // Runs close in row order, so each column's runs come top down.
            std::vector<std::vector<std::size_t>> byColumn(w);
            for (std::size_t i = 0; i < runs.size(); ++i) byColumn[runs[i].x - a.left()].push_back(i);
            std::vector<bool> drop(runs.size(), false);
            std::vector<ColourMatch::Column> tallOnes;
            std::vector<std::pair<std::size_t, std::size_t>> chains;  // runs list[i..j] of a column
            std::vector<const std::vector<std::size_t>*> chainList;
            for (const auto& list : byColumn)
                for (std::size_t i = 0; i < list.size();) {
                    std::size_t j = i;
                    while (j + 1 < list.size() && runs[list[j + 1]].top - runs[list[j]].bottom <= 4) ++j;
                    const Crossing& first = runs[list[i]];
                    const Crossing& last = runs[list[j]];
                    if (last.bottom - first.top + 1 >= tall) {
                        tallOnes.push_back({first.x, first.top, last.bottom});
                        chains.emplace_back(i, j);
                        chainList.push_back(&list);
                    }
                    i = j + 1;
                }
            const std::vector<bool> isFurniture = ColourMatch::FurnitureColumns(tallOnes, seed);
            for (std::size_t c = 0; c < tallOnes.size(); ++c) {
                if (!isFurniture[c]) continue;
                longColumns_.push_back(tallOnes[c].x);
                for (std::size_t k = chains[c].first; k <= chains[c].second; ++k)
                    drop[(*chainList[c])[k]] = true;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < runs.size(); ++i)
                if (!drop[i]) runs[kept++] = runs[i];
            runs.resize(kept);
        }
        // The plot's frame: the outermost of those lines on each side of the seed. A curve is drawn
        // inside it; the tick labels outside are not followed.
        if (seed) {
            constexpr int kFar = std::numeric_limits<int>::max() / 2;
            int top = kFar, bottom = -kFar, left = kFar, right = -kFar;
            for (const int y : longRows_) {
                if (y + 0.5 < seed->y()) top = std::min(top, y);
                if (y + 0.5 > seed->y()) bottom = std::max(bottom, y);
            }
            for (const int x : longColumns_) {
                if (x + 0.5 < seed->x()) left = std::min(left, x);
                if (x + 0.5 > seed->x()) right = std::max(right, x);
            }
            if (top != kFar) frame_.setTop(top);
            if (bottom != -kFar) frame_.setBottom(bottom);
            if (left != kFar) frame_.setLeft(left);
            if (right != -kFar) frame_.setRight(right);
        }
        // Grouped by column, each column top down.
        start_.assign(std::size_t(w) + 1, 0);
        for (const Crossing& r : runs) ++start_[r.x - left_ + 1];
        for (int x = 0; x < w; ++x) start_[x + 1] += start_[x];
        runs_.resize(runs.size());
        std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
        for (const Crossing& r : runs) runs_[fill[r.x - left_]++] = r;
    }

    bool Cancelled() const { return cancelled_; }
    int Left() const { return left_; }
    int Width() const { return width_; }
    const Crossing* Begin(int x) const { return runs_.data() + start_[x - left_]; }
    const Crossing* End(int x) const { return runs_.data() + start_[x - left_ + 1]; }
    std::size_t Index(const Crossing* c) const { return std::size_t(c - runs_.data()); }
    const Crossing& At(std::size_t i) const { return runs_[i]; }
    // Within the frame found round the seed (the whole area without one).
    bool Inside(const Crossing& c) const {
        return c.x >= frame_.left() && c.x <= frame_.right() && c.top >= frame_.top() &&
               c.bottom <= frame_.bottom();
    }

private:
    std::vector<int> longRows_, longColumns_;
    QRect frame_{QPoint(std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::min() / 2),
                 QPoint(std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2)};
    int left_ = 0, width_ = 0;
    bool cancelled_ = false;
    std::vector<std::size_t> start_;
    std::vector<Crossing> runs_;
};

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The stroke followed from one crossing to both sides. For every column: the crossing taken, or kNone,
// and whether it is clean (the stroke alone, its centre the stroke's).
struct Track {
    std::vector<std::size_t> at;
    std::vector<bool> clean;
    int taken = 0;
};

class Follower {
public:
    explicit Follower(const Columns& columns) : c_(columns) {}

    Track Follow(std::size_t start) const {
        Track t;
        t.at.assign(c_.Width(), kNone);
        t.clean.assign(c_.Width(), false);
        const Crossing& s = c_.At(start);
        t.at[s.x - c_.Left()] = start;
        t.clean[s.x - c_.Left()] = !s.nearFurniture;
        t.taken = 1;
        // Each side starts from the other's first stretch, for the stroke's direction at the seed: a
        // seed just beside a crossing stroke sees nothing of its own side yet.
        const History right = Side(t, start, 1, nullptr);
        const History left = Side(t, start, -1, &right);
        if (right.taken < 12) {
            for (int c = s.x - c_.Left() + 1; c < c_.Width(); ++c)
                if (t.at[c] != kNone) t.at[c] = kNone, t.clean[c] = false, --t.taken;
            Side(t, start, 1, &left);
        }
        return t;
    }

private:
    // Recent clean centres, for the stroke's direction and width.
    struct History {
        std::vector<QPointF> centres;
        std::vector<double> widths;  // mass across, as if the stroke ran level
        std::vector<QPointF> first;  // the first clean centres away from the seed
        std::vector<double> firstWidths;
        int taken = 0;

        double Slope() const {
            const std::size_t n = std::min<std::size_t>(centres.size(), 6);
            if (n < 2) return 0;
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (std::size_t i = centres.size() - n; i < centres.size(); ++i) {
                const QPointF& p = centres[i];
                sx += p.x(), sy += p.y(), sxx += p.x() * p.x(), sxy += p.x() * p.y();
            }
            const double den = n * sxx - sx * sx;
            return den > 0 ? (n * sxy - sx * sy) / den : 0;
        }
        // The centre expected at x across a break: a parabola through the last dozen centres, where they
        // span enough of X to bend (a dash gap at a curve's peak), else straight on.
        double Predict(double x, double slope) const {
            const QPointF& last = centres.back();
            const std::size_t n = std::min<std::size_t>(centres.size(), 12);
            const QPointF& first = centres[centres.size() - n];
            if (n < 8 || std::abs(last.x() - first.x()) < 8) return last.y() + slope * (x - last.x());
            // Least squares in u = x - last.x, by the normal equations of 1, u, u^2.
            double m[3][4] = {};
            for (std::size_t i = centres.size() - n; i < centres.size(); ++i) {
                const double u = centres[i].x() - last.x(), v = centres[i].y();
                const double b[3] = {1, u, u * u};
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
                    m[r][3] += b[r] * v;
                }
            }
            for (int c = 0; c < 3; ++c) {
                int piv = c;
                for (int r = c + 1; r < 3; ++r)
                    if (std::abs(m[r][c]) > std::abs(m[piv][c])) piv = r;
                std::swap(m[c], m[piv]);
                if (std::abs(m[c][c]) < 1e-9) return last.y() + slope * (x - last.x());
                for (int r = 0; r < 3; ++r) {
                    if (r == c) continue;
                    const double f = m[r][c] / m[c][c];
                    for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
                }
            }
            const double u = x - last.x();
            return m[0][3] / m[0][0] + m[1][3] / m[1][1] * u + m[2][3] / m[2][2] * u * u;
        }
        double Width() const {
            if (widths.empty()) return 0;
            // Over a long stretch: the few columns beside a break (a fringe peeking out from under a
            // crossing stroke) are thin.
            std::vector<double> w(widths.end() - std::ptrdiff_t(std::min<std::size_t>(widths.size(), 60)),
                                  widths.end());
            std::nth_element(w.begin(), w.begin() + w.size() / 2, w.end());
            return w[w.size() / 2];
        }
    };

    History Side(Track& t, std::size_t start, int dir, const History* other) const {
        History h;
        const Crossing* cur = &c_.At(start);
        double level = cur->mass;  // the first width: as found, the slope still unknown
        if (other)
            for (std::size_t i = other->first.size(); i-- > 0;)
                h.centres.push_back(other->first[i]), h.widths.push_back(other->firstWidths[i]);
        h.centres.emplace_back(cur->x + 0.5, cur->y);
        int lastX = cur->x;
        int heavyRun = 0;  // columns in a row much heavier than the stroke
        const int end = dir > 0 ? c_.Left() + c_.Width() : c_.Left() - 1;
        for (int x = cur->x + dir; x != end; x += dir) {
            const double slope = h.Slope();
            const double width = h.widths.empty() ? level : h.Width();
            const int dx = std::abs(x - lastX);
            // The longest break followed: dashes, a crossing curve drawn on top, a grid line left out.
            if (dx > std::max(40.0, 8 * width)) break;
            const QPointF& last = h.centres.back();
            // Straight on, and across a break also bending as it was.
            const double predicted = last.y() + slope * (x + 0.5 - last.x());
            const double bent = dx > 1 ? h.Predict(x + 0.5, slope) : predicted;
            const Crossing* pick = nullptr;
            double best = 1e18;
            for (const Crossing* k = c_.Begin(x); k != c_.End(x); ++k) {
                if (!c_.Inside(*k)) continue;
                const bool touches = dx == 1 && k->top <= cur->bottom + 1 && k->bottom >= cur->top - 1;
                // Across a break, only where the stroke is headed.
                const double reach = 1.5 + width + std::abs(slope) + 0.35 * dx * (1 + std::abs(slope));
                const double off = std::min(std::abs(k->y - predicted), std::abs(k->y - bent));
                if (!touches && off > reach) continue;
                // A trace much lighter than the stroke at this slope (the blurred edge of another stroke
                // drawn over it) gives way to one of the stroke's weight where it is headed.
                const bool faint =
                    h.centres.size() >= 3 && k->mass < 0.5 * width * std::sqrt(1 + slope * slope);
                const double miss = off - (touches ? 1e6 : 0) + (faint ? 2e6 : 0);
                if (miss < best) best = miss, pick = k;
            }
            if (!pick) continue;
            // Much heavier than the stroke at this slope: another stroke of the colour touches or
            // crosses it here, and the centre is neither's.
            const double expected = width * std::sqrt(1 + slope * slope);
            // Heavier for longer than a crossing lasts: the stroke itself, steeper or bolder than it seemed.
            const bool heavy = h.centres.size() >= 3 && pick->mass > 1.6 * expected + 1;
            heavyRun = heavy ? heavyRun + 1 : 0;
            const bool merged = heavy && heavyRun <= 3 * width + 3;
            const int col = x - c_.Left();
            t.at[col] = c_.Index(pick);
            t.clean[col] = !merged && !pick->nearFurniture;
            ++t.taken, ++h.taken;
            cur = pick;
            lastX = x;
            if (t.clean[col]) {
                h.centres.emplace_back(x + 0.5, pick->y);
                const double s = h.Slope();
                h.widths.push_back(pick->mass / std::sqrt(1 + s * s));
                if (h.first.size() < 6)
                    h.first.push_back(h.centres.back()), h.firstWidths.push_back(h.widths.back());
            }
        }
        return h;
    }

    const Columns& c_;
};

}  // namespace

std::vector<QPointF> FindCurve(const ColourMatch& m, double spacing, const std::optional<QPointF>& seed,
                               const Progress& progress) {
    const QRect& a = m.Area();
    std::vector<QPointF> points;
    if (a.isEmpty()) return points;
    const Columns columns(m, seed, progress);
    if (columns.Cancelled()) return {};
    const Follower follower(columns);

    // The stroke under the seed; without one, the stroke that reaches furthest from a few columns across
    // the area.
    Track track;
    auto consider = [&](std::size_t i) {
        Track t = follower.Follow(i);
        if (t.taken > track.taken) track = std::move(t);
    };
    if (seed) {
        const int sx = int(std::floor(seed->x()));
        double best = 1e18;
        std::size_t pick = kNone;
        for (int d = 0; d <= 3 && pick == kNone; ++d)
            for (const int x : {sx - d, sx + d}) {
                if (x < a.left() || x > a.right()) continue;
                for (const Crossing* k = columns.Begin(x); k != columns.End(x); ++k) {
                    const double miss =
                        std::max(0.0, std::max(k->top - seed->y(), seed->y() - (k->bottom + 1)));
                    if (miss <= 3 && miss + d < best) best = miss + d, pick = columns.Index(k);
                }
            }
        if (pick != kNone) consider(pick);
    } else {
        for (int i = 1; i <= 9; ++i) {
            const int x = a.left() + int(qint64(a.width() - 1) * i / 10);
            for (const Crossing* k = columns.Begin(x); k != columns.End(x); ++k)
                if (track.at.empty() || track.at[x - a.left()] != columns.Index(k))
                    consider(columns.Index(k));
        }
    }
    if (track.at.empty()) return points;
    progress.Report(90);
    // A piece's end column cuts the stroke's end at a slant, its centre off the stroke's by up to half a
    // pixel: taken only where no other column within half a step has the stroke (a dash's end beside a
    // gap), never at the curve's own two ends, and never in a piece of less than four columns: specks
    // and glyphs the walk passed over.
    std::vector<bool> cut(std::size_t(a.width()), false), speck(std::size_t(a.width()), false);
    for (int c = 0; c < a.width();) {
        if (track.at[c] == kNone) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < a.width() && track.at[end + 1] != kNone) ++end;
        cut[c] = cut[end] = true;
        if (end - c + 1 < 4)
            for (int k = c; k <= end; ++k) speck[k] = true;
        c = end + 1;
    }
    for (int c = 0; c < a.width(); ++c)
        if (track.at[c] != kNone) {
            speck[c] = true;
            break;
        }
    for (int c = a.width() - 1; c >= 0; --c)
        if (track.at[c] != kNone) {
            speck[c] = true;
            break;
        }

    // Every step's column, or the nearest clean one within half a step.
    const int n = int(std::floor((a.width() - 1) / spacing)) + 1;
    const double offset = ((a.width() - 1) - (n - 1) * spacing) / 2;  // centres the columns in the area
    const int half = int(std::floor(spacing / 2));
    int lastTaken = std::numeric_limits<int>::min();
    for (int k = 0; k < n; ++k) {
        const int col = int(std::lround(offset + k * spacing));
        int found = -1;
        for (const bool endsToo : {false, true}) {
            for (int d = 0; d <= half && found < 0; ++d)
                for (const int c : {col - d, col + d})
                    if (c > lastTaken && c >= 0 && c < a.width() && track.at[c] != kNone && track.clean[c] &&
                        (endsToo ? !speck[c] : !cut[c])) {
                        found = c;
                        break;
                    }
            if (found >= 0) break;
        }
        if (found < 0) continue;
        const Crossing& cr = columns.At(track.at[found]);
        points.emplace_back(cr.x + 0.5, cr.y);
        lastTaken = found;
    }
    return points;
}
