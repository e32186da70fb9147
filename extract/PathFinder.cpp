// Path: the connected stroke followed from end to end, so loops, vertical steps and curves that turn back
// come out in drawing order. A walker steps along the stroke, looks ahead on a half circle for where the
// stroke goes on, takes the way nearest straight on (so it keeps its direction through a crossing) and
// re-centres itself across the stroke after each step.
#include "extract/Finders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace {

QPointF Unit(double angle) {
    return {std::cos(angle), std::sin(angle)};
}
double Length(const QPointF& v) {
    return std::hypot(v.x(), v.y());
}

// The stroke's width: at a sample of the blob's rows, the row's run and the column through its middle
// combined as for a straight band.
double StrokeWidth(const CoverageMap& map, const CoverageMap::Blob& blob,
                   const std::vector<CoverageMap::Run>& runs) {
    std::vector<double> widths;
    const std::size_t stride = std::max<std::size_t>(1, blob.runCount / 400);
    for (std::size_t r = blob.firstRun; r < blob.firstRun + blob.runCount; r += stride) {
        const CoverageMap::Run& run = runs[r];
        const double along = run.x1 - run.x0;
        const int x = (run.x0 + run.x1) / 2;
        int across = 1;
        for (int y = run.y - 1; map.At(x, y) >= ColourMatch::kSolid && across < 1000; --y) ++across;
        for (int y = run.y + 1; map.At(x, y) >= ColourMatch::kSolid && across < 1000; ++y) ++across;
        widths.push_back(along * across / std::hypot(along, double(across)));
    }
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}

class Walker {
public:
    Walker(const CoverageMap& map, double width, const Progress& progress)
        : map_(map), width_(width), progress_(progress) {
        reach_ = std::max(2.0, width) + 1.0;
        step_ = std::max(1.0, reach_ / 2);
    }

    // Directions in which the stroke leaves p, strongest first, at most two and roughly opposed. Also
    // learns how strong and how heavy across the stroke looks here, for telling it from faint traces.
    std::vector<double> Exits(QPointF p) {
        constexpr int kAngles = 72;
        double v[kAngles];
        for (int i = 0; i < kAngles; ++i) v[i] = Ahead(p, 2 * std::numbers::pi * i / kAngles);
        std::vector<std::pair<double, double>> peaks;  // strength, angle
        for (int i = 0; i < kAngles; ++i)
            if (v[i] >= 0.3 && v[i] >= v[(i + kAngles - 1) % kAngles] && v[i] > v[(i + 1) % kAngles])
                peaks.emplace_back(v[i], 2 * std::numbers::pi * i / kAngles);
        std::sort(peaks.rbegin(), peaks.rend());
        std::vector<double> exits;
        if (peaks.empty()) return exits;
        exits.push_back(peaks[0].second);
        lobe_ = std::clamp(0.5 * peaks[0].first, 0.2, 0.45);
        double offset = 0, mass = 0;
        Across(p, peaks[0].second, offset, mass);
        mass_ = mass;
        for (std::size_t i = 1; i < peaks.size(); ++i)
            if (std::abs(std::remainder(peaks[i].second - peaks[0].second, 2 * std::numbers::pi)) >
                std::numbers::pi / 2) {
                exits.push_back(peaks[i].second);
                break;
            }
        return exits;
    }

    enum class WalkEnd : std::uint8_t { Cancelled, Ended, Closed };

    // Walks from p in direction `angle` to the stroke's end (or back to p round a closed loop); the end
    // itself is the last point.
    WalkEnd Walk(QPointF p, double angle, std::vector<QPointF>& out) {
        crossings_.clear();
        // At an end the walk may turn back: where a loop's two branches meet at a sharp turn (the tips
        // of a hysteresis loop) they lie on one another, and the way on is back along the overlap until
        // the other branch parts from the walked one. Points taken back over walked ground are kept
        // only once fresh ground is reached.
        bool retracing = false;
        std::size_t retraceFrom = 0;
        double retraceLeft = 0;
        QPointF endAt;  // where the walk turned back, and its direction there
        double endAngle = 0;
        auto giveUpRetrace = [&] {
            out.resize(retraceFrom);
            p = endAt, angle = endAngle, retracing = false;
        };
        std::unordered_map<qint64, std::size_t> visited;  // (3-pixel cell, direction) -> walk step
        const QPointF start = p;
        const double crowded = 1.5 * width_ + 1.5;  // more across the stroke than that: another stroke
        double travelled = 0;
        double coast = 0;  // length still to go without steering: through a crossing or a small break
        const qint64 limit =
            4 * (qint64(map_.Area().width()) + map_.Area().height()) * 8 / std::max(1.0, width_) + 1000;
        for (qint64 n = 0; n < limit; ++n) {
            if (n % 4096 == 0 && progress_.Cancelled()) return WalkEnd::Cancelled;
            double offset = 0, mass = 0;
            Across(p + step_ * Unit(angle), angle, offset, mass);
            if (mass > crowded) {
                // Coast along the stroke's direction over its last few steps: a single step's direction
                // carries the noise of re-centring.
                if (coast <= 0 && out.size() >= 5) {
                    const QPointF d = p - out[out.size() - 5];
                    angle = std::atan2(d.y(), d.x());
                }
                if (coast <= 0) crossings_.push_back({out.size(), out.size()});
                coast = std::max(coast, reach_ + width_);
            }
            // The way on is the one nearest the heading over the last few steps: a single step's
            // direction carries the jitter of re-centring on a thin or noisy stroke.
            double heading = angle;
            if (out.size() >= 3) {
                const QPointF d = p - out[out.size() - 3];
                heading = std::atan2(d.y(), d.x());
            }
            double next = coast > 0 ? std::nan("") : Choose(p, heading);
            if (retracing && !std::isnan(next)) {
                if (!Walked(p + 2 * reach_ * Unit(next))) {
                    retracing = false;  // the other branch
                } else if ((retraceLeft -= step_) <= 0) {
                    giveUpRetrace();
                    break;
                }
            }
            if (coast <= 0 && std::isnan(next)) {
                // A break: the stroke may go on a little further straight ahead (a grid line drawn over
                // it, a gap in a faint scan); coast across if it does.
                angle = heading;
                const double gap = Resume(p, angle);
                if (gap > 0) {
                    coast = gap;
                    // A long coast (the stroke hidden under another) is bridged afterwards as a crossing
                    // is, the straight coast cutting a bend short; not one round a corner, which stays
                    // sharp, nor a short one.
                    if (gap >= 2 * (reach_ + width_) &&
                        std::abs(std::remainder(angle - heading, 2 * std::numbers::pi)) <=
                            std::numbers::pi / 4)
                        crossings_.push_back({out.size(), out.size()});
                } else if (retracing) {
                    giveUpRetrace();
                    break;
                } else if (!Doubled(p, heading)) {
                    break;
                } else {
                    retracing = true, retraceFrom = out.size(), retraceLeft = 4 * width_ + 12;
                    endAt = p, endAngle = angle;
                    angle += std::numbers::pi;
                    heading = angle;
                    next = Choose(p, angle);
                    if (std::isnan(next)) {
                        retracing = false;
                        break;
                    }
                }
            }
            QPointF q;
            if (coast > 0) {
                q = p + step_ * Unit(angle);
                coast -= step_;
                if (!crossings_.empty() && crossings_.back().second == out.size()) ++crossings_.back().second;
            } else {
                q = p + step_ * Unit(next);
                Across(q, next, offset, mass);
                if (mass > 0.2 && mass <= crowded) q += offset * Unit(next + std::numbers::pi / 2);
                const QPointF d = q - p;
                if (Length(d) < 1e-9) break;
                const double nextAngle = std::atan2(d.y(), d.x());
                angle = nextAngle;
            }
            travelled += Length(q - p);
            p = q;
            out.push_back(p);
            Mark(p);
            // Passing a place a second time in the same direction: the walk has gone round a cycle.
            const double dirBin =
                std::floor(std::remainder(angle, 2 * std::numbers::pi) / (std::numbers::pi / 4));
            const qint64 key = (qint64(std::floor(p.x() / 3)) * 100003 + qint64(std::floor(p.y() / 3))) * 16 +
                               qint64(dirBin + 8);
            const auto [seen, fresh] = visited.emplace(key, out.size());
            if (!fresh && out.size() - seen->second > std::size_t(8 * reach_ / step_) + 8) break;
            if (!retracing && travelled > 4 * reach_ && Length(p - start) < step_) {  // round a closed loop
                Bridge(out);
                return WalkEnd::Closed;
            }
        }
        if (retracing) giveUpRetrace();
        // The end: on along the last direction while the pixels are still mostly the stroke's.
        const QPointF u = Unit(angle);
        double t = 0;
        while (t < reach_ + 1 && map_.Sample(p.x() + (t + 0.25) * u.x(), p.y() + (t + 0.25) * u.y()) >= 0.5)
            t += 0.25;
        if (t > 0.25) out.push_back(p + t * u);
        Bridge(out);
        return WalkEnd::Ended;
    }

    // Whether the stroke just before an end is heavier across than usual: two branches lying on one
    // another up to a sharp tip, not a stroke that just ends.
    bool Doubled(QPointF p, double angle) const {
        double offset = 0, mass = 0;
        Across(p - reach_ * Unit(angle), angle, offset, mass);
        return mass > 1.25 * mass_;
    }

    // The ground walked so far, in pixel cells about the stroke's half width round each point.
    void Mark(QPointF p) {
        const int r = int(std::ceil(width_ / 2));
        const int cx = int(std::floor(p.x())), cy = int(std::floor(p.y()));
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) walked_.insert(qint64(y) * 1000003 + x);
    }
    bool Walked(QPointF p) const {
        return walked_.count(qint64(std::floor(p.y())) * 1000003 + qint64(std::floor(p.x()))) > 0;
    }

private:
    // Where the walk crossed another stroke, its points near the crossing lean towards the other stroke
    // and the straight coast through it drifts. They are replaced by the smooth curve (cubic Hermite)
    // that joins the walk some way before the crossing to the walk some way after it, in the
    // directions the walk had there.
    void Bridge(std::vector<QPointF>& out) const {
        const std::size_t margin = std::size_t(std::ceil((reach_ + width_) / step_));
        for (const auto& [first, last] : crossings_) {
            if (first < margin + 4 || last + margin + 4 >= out.size()) continue;
            const std::size_t a = first - margin, b = last + margin;
            const QPointF pa = out[a], pb = out[b];
            const double chord = Length(pb - pa);
            QPointF ta = pa - out[a - 4], tb = out[b + 4] - pb;
            ta *= chord / std::max(1e-9, Length(ta));
            tb *= chord / std::max(1e-9, Length(tb));
            for (std::size_t i = a + 1; i < b; ++i) {
                const double s = double(i - a) / double(b - a), s2 = s * s, s3 = s2 * s;
                out[i] = (2 * s3 - 3 * s2 + 1) * pa + (s3 - 2 * s2 + s) * ta + (-2 * s3 + 3 * s2) * pb +
                         (s3 - s2) * tb;
            }
        }
    }

    // How much of the stroke lies at the look-ahead place at `angle` from p, 0..1: the coverage there,
    // averaged over two radii. A stroke about a pixel wide is a chain of pixels touching at their
    // corners, more so after JPEG, whose pale copy of it leaves gaps in the chain and tints a grid line
    // it crosses: a single sample between two of its pixels reads half of it or less, a tinted grid pixel
    // beside it as much. For such a stroke the coverage is summed across the ray within a pixel either
    // side, which holds the stroke's mass wherever its pixels fall, and also taken twice as far out,
    // where the stroke and a trace that only touches it have parted.
    double Ahead(QPointF p, double angle) const {
        const QPointF u = Unit(angle);
        if (width_ >= 1.5) {
            const QPointF a = p + reach_ * u, b = p + (reach_ + 1) * u;
            return (map_.Sample(a.x(), a.y()) + map_.Sample(b.x(), b.y())) / 2;
        }
        const QPointF n(-u.y(), u.x());
        double sum = 0;
        for (const double r : {reach_, reach_ + 1, 2 * reach_, 2 * reach_ + 1})
            for (const double t : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
                const QPointF a = p + r * u + t * n;
                sum += map_.Sample(a.x(), a.y());
            }
        return std::min(1.0, sum / 4 * 0.5);
    }

    // How far to coast from p to where the stroke resumes ahead after a short break (a dash gap, a
    // stroke of another colour drawn over it, a gap in a faint scan), or 0 when it does not: a stretch of
    // the usual width on fresh ground within a few stroke widths, straight on or turned by up to 30
    // degrees (a curving dashed line). `angle` becomes the direction to coast in.
    double Resume(QPointF p, double& angle) const {
        // First straight on or nearly, then (a corner whose pixels suffered, as a step's under JPEG)
        // turned by up to 90 degrees over a shorter reach.
        for (const auto& [widest, longest] :
             {std::pair{9, 5 * reach_ + 5 * width_}, std::pair{18, 3 * reach_ + 3 * width_}})
            for (double d = reach_ + step_; d <= longest; d += step_)
                for (int k = 0; k <= 2 * widest; ++k) {
                    const double turn = (k % 2 ? 1 : -1) * ((k + 1) / 2) * std::numbers::pi / 36;
                    const QPointF q = p + d * Unit(angle + turn);
                    double offset = 0, mass = 0;
                    Across(q, angle + turn, offset, mass);
                    if (mass >= 0.5 * mass_ && mass <= 1.5 * width_ + 1.5 && std::abs(offset) < 1 &&
                        !Walked(q)) {
                        angle += turn;
                        return d - step_;
                    }
                }
        return 0;
    }

    // The way on nearest to straight ahead, within a half circle; NaN at the stroke's end.
    double Choose(QPointF p, double angle) const {
        constexpr int kSide = 18;  // 5-degree steps up to 90 degrees either side
        double v[2 * kSide + 1];
        for (int j = -kSide; j <= kSide; ++j) v[j + kSide] = Ahead(p, angle + j * std::numbers::pi / 36);
        // Of the ways on, the one nearest straight on that leads onto ground not walked yet, else the one
        // nearest straight on.
        double best = std::nan(""), bestTurn = 1e9;
        bool bestFresh = false;
        for (int i = 0; i <= 2 * kSide; ++i) {
            const bool peak =
                v[i] >= lobe_ && (i == 0 || v[i] >= v[i - 1]) && (i == 2 * kSide || v[i] >= v[i + 1]);
            if (!peak) continue;
            const bool fresh = !Walked(p + 2 * reach_ * Unit(angle + (i - kSide) * std::numbers::pi / 36));
            if (bestFresh && !fresh) continue;
            if (fresh == bestFresh && std::abs(i - kSide) >= bestTurn) continue;
            bestFresh = fresh;
            // The top of the lobe, between the sampled angles.
            double shift = 0;
            if (i > 0 && i < 2 * kSide) {
                const double den = v[i - 1] - 2 * v[i] + v[i + 1];
                if (den < 0) shift = std::clamp(0.5 * (v[i - 1] - v[i + 1]) / den, -0.5, 0.5);
            }
            bestTurn = std::abs(i - kSide);
            best = angle + (i - kSide + shift) * std::numbers::pi / 36;
        }
        return best;
    }

    // The stroke's centre across the line through q perpendicular to `angle`: its offset and its coverage
    // mass (in pixels). Only the stretch of the stroke nearest q counts, so another stroke close by but
    // apart does not pull the centre; one that touches makes the mass too large.
    void Across(QPointF q, double angle, double& offset, double& mass) const {
        const QPointF n = Unit(angle + std::numbers::pi / 2);
        constexpr double kStep = 0.25;
        const int half = int(std::ceil((width_ / 2 + 1.5) / kStep));
        // As many samples as the stroke is wide: where a whole page matches, it is a thousand pixels.
        const int count = 2 * half + 1;
        samples_.resize(std::size_t(count));
        double* s = samples_.data();
        for (int i = 0; i < count; ++i) {
            const double t = (i - half) * kStep;
            s[i] = map_.Sample(q.x() + t * n.x(), q.y() + t * n.y());
        }
        // The stretch of samples above a trace nearest the middle.
        constexpr double kTrace = 0.15;
        int centre = -1;
        for (int d = 0; d <= half && centre < 0; ++d) {
            if (half - d >= 0 && s[half - d] >= kTrace)
                centre = half - d;
            else if (half + d < count && s[half + d] >= kTrace)
                centre = half + d;
        }
        offset = 0, mass = 0;
        if (centre < 0) return;
        int lo = centre, hi = centre;
        while (lo > 0 && s[lo - 1] >= kTrace) --lo;
        while (hi + 1 < count && s[hi + 1] >= kTrace) ++hi;
        // Include the faint tails just outside, which are the stroke's anti-aliased edges.
        lo = std::max(0, lo - 2), hi = std::min(count - 1, hi + 2);
        double sum = 0, moment = 0;
        for (int i = lo; i <= hi; ++i) sum += s[i], moment += s[i] * (i - half) * kStep;
        mass = sum * kStep;
        offset = sum > 0 ? moment / sum : 0;
    }

    const CoverageMap& map_;
    double width_, reach_, step_;
    mutable std::vector<double> samples_;  // Across's coverage samples, kept for the next call
    std::vector<std::pair<std::size_t, std::size_t>> crossings_;  // walk points [first, last) coasted through
    std::unordered_set<qint64> walked_;
    double lobe_ = 0.45;  // least look-ahead coverage that is the stroke going on
    double mass_ = 1;     // the stroke's usual coverage across
    const Progress& progress_;
};

// Puts back the sharp corners (steps of a step function) that walking cuts: where the way in and the way
// out differ by much over a few steps, the point between them moves to where the two lines meet.
void SharpenCorners(std::vector<QPointF>& line, double reach) {
    auto direction = [&](std::size_t a, std::size_t b) {
        const QPointF d = line[b] - line[a];
        return d / std::max(1e-12, Length(d));
    };
    std::vector<QPointF> sharp = line;
    for (std::size_t i = 3; i + 3 < line.size(); ++i) {
        const QPointF in = direction(i - 3, i - 1), out = direction(i + 1, i + 3);
        const double cross = in.x() * out.y() - in.y() * out.x();
        if (QPointF::dotProduct(in, out) > std::cos(40 * std::numbers::pi / 180) || std::abs(cross) < 1e-6)
            continue;
        // line[i-1] + s * in == line[i+1] + t * out
        const QPointF w = line[i + 1] - line[i - 1];
        const double s = (w.x() * out.y() - w.y() * out.x()) / cross;
        const QPointF corner = line[i - 1] + s * in;
        if (Length(corner - line[i]) < 2 * reach) sharp[i] = corner;
    }
    line = std::move(sharp);
}

// Points every `spacing` along the polyline, from its first point.
std::vector<QPointF> Resample(const std::vector<QPointF>& line, double spacing) {
    std::vector<QPointF> out;
    if (line.empty()) return out;
    out.push_back(line.front());
    double carried = 0;  // length since the last point placed
    for (std::size_t i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1], b = line[i];
        const double len = Length(b - a);
        double at = spacing - carried;
        while (at <= len) {
            out.push_back(a + (b - a) * (at / len));
            at += spacing;
        }
        carried = len - (at - spacing);
    }
    return out;
}

}  // namespace

std::vector<QPointF> FindPath(const CoverageMap& map, double spacing, const std::optional<QPointF>& seed,
                              const Progress& progress) {
    std::vector<CoverageMap::Blob> blobs;
    std::vector<CoverageMap::Run> runs;
    map.Blobs(blobs, runs, [&] { return progress.Cancelled(); });
    if (blobs.empty()) return {};
    // The stroke under the seed (the blob nearest it, within a few pixels), else the heaviest.
    const CoverageMap::Blob* chosen = nullptr;
    if (seed) {
        double best = 5;
        for (const auto& b : blobs) {
            if (!b.bounds.adjusted(-5, -5, 5, 5).contains(seed->toPoint())) continue;
            for (std::size_t r = b.firstRun; r < b.firstRun + b.runCount; ++r) {
                const CoverageMap::Run& run = runs[r];
                const double dx = std::max(0.0, std::max(run.x0 - seed->x(), seed->x() - run.x1));
                const double dy = std::max(0.0, std::abs(run.y + 0.5 - seed->y()) - 0.5);
                if (std::hypot(dx, dy) < best) best = std::hypot(dx, dy), chosen = &b;
            }
        }
    }
    // Else the one that reaches furthest: a stroke runs far for its weight, a caption does not.
    if (!chosen)
        chosen = &*std::max_element(blobs.begin(), blobs.end(), [](const auto& a, const auto& b) {
            return a.bounds.width() + a.bounds.height() < b.bounds.width() + b.bounds.height();
        });
    const auto& blob = *chosen;
    const double width = StrokeWidth(map, blob, runs);
    Walker walker(map, width, progress);

    QPointF start;
    const int radius = int(std::ceil(width)) + 1;
    auto centre = [&](int cx, int cy) {
        double sum = 0, sx = 0, sy = 0;
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x) {
                const double c = map.At(x, y);
                sum += c, sx += c * (x + 0.5), sy += c * (y + 0.5);
            }
        return sum > 0 ? QPointF(sx / sum, sy / sum) : QPointF(cx + 0.5, cy + 0.5);
    };
    if (seed && chosen != nullptr && blob.bounds.adjusted(-5, -5, 5, 5).contains(seed->toPoint())) {
        start = centre(int(std::floor(seed->x())), int(std::floor(seed->y())));
    } else {
        // Start inside the stroke at its leftmost pixel.
        const CoverageMap::Run* left = &runs[blob.firstRun];
        for (std::size_t r = blob.firstRun; r < blob.firstRun + blob.runCount; ++r)
            if (runs[r].x0 < left->x0) left = &runs[r];
        start = centre(left->x0, left->y);
    }
    progress.Report(50);

    std::vector<double> exits = walker.Exits(start);
    if (exits.empty()) return {start};
    if (exits.size() == 1) exits.push_back(exits[0] + std::numbers::pi);  // at an end: the walk back is short
    std::vector<QPointF> back, on;
    const auto first = walker.Walk(start, exits[0], on);
    if (first == Walker::WalkEnd::Cancelled) return {};
    // Round a closed loop: the walk came back to its start and there is no other way to go.
    if (first == Walker::WalkEnd::Ended && walker.Walk(start, exits[1], back) == Walker::WalkEnd::Cancelled)
        return {};
    std::vector<QPointF> line(back.rbegin(), back.rend());
    line.push_back(start);
    line.insert(line.end(), on.begin(), on.end());
    if (line.back().x() < line.front().x()) std::reverse(line.begin(), line.end());
    SharpenCorners(line, std::max(2.0, width) + 1.0);
    return Resample(line, spacing);
}
