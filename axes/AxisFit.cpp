#include "axes/AxisFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

struct Line {
    double offset = 0, slope = 0;
    bool ok = false;
};

Line LeastSquares(const std::vector<double>& t, const std::vector<double>& p, const std::vector<int>& use) {
    const double n = double(use.size());
    if (use.size() < 2) return {};
    double mt = 0, mp = 0;
    for (int i : use) mt += t[i], mp += p[i];
    mt /= n, mp /= n;
    double stt = 0, stp = 0;
    for (int i : use) stt += (t[i] - mt) * (t[i] - mt), stp += (t[i] - mt) * (p[i] - mp);
    if (!(stt > 0)) return {};
    Line line;
    line.slope = stp / stt;
    line.offset = mp - line.slope * mt;
    line.ok = std::isfinite(line.slope) && std::isfinite(line.offset) && line.slope != 0;
    return line;
}

// Drops the worst tick until every kept one is within the allowed residual; the result's `used` is empty
// when fewer than two are left or the values do not spread.
AxisFitResult FitIn(const std::vector<TickSample>& samples, AxisScale scale, const AxisFitRules& rules) {
    AxisFitResult r;
    r.scale = scale;
    std::vector<double> t, p;
    std::vector<int> use;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = samples[i].value;
        t.push_back(scale == AxisScale::Log10
                        ? (v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN())
                        : v);
        p.push_back(samples[i].position);
        if (std::isfinite(t.back()) && std::isfinite(p.back())) use.push_back(int(i));
    }
    // Start from the pair of ticks whose line most others agree with (every pair is tried: an axis has a
    // few dozen labels at most), so one far-off tick cannot drag the first line towards itself.
    if (use.size() >= 3) {
        std::vector<int> bestSet;
        double bestSpread = 0;
        for (std::size_t a = 0; a < use.size(); ++a) {
            for (std::size_t b = a + 1; b < use.size(); ++b) {
                const int i = use[a], j = use[b];
                if (t[i] == t[j]) continue;
                const double slope = (p[j] - p[i]) / (t[j] - t[i]);
                const double offset = p[i] - slope * t[i];
                std::vector<int> agree;
                double spread = 0;
                for (int k : use) {
                    const double d = std::abs(offset + slope * t[k] - p[k]);
                    if (d <= rules.maximumResidual) agree.push_back(k), spread += d;
                }
                if (agree.size() > bestSet.size() || (agree.size() == bestSet.size() && spread < bestSpread))
                    bestSet = agree, bestSpread = spread;
            }
        }
        if (bestSet.size() >= 2) use = bestSet;
    }
    while (use.size() >= 2) {
        const Line line = LeastSquares(t, p, use);
        if (!line.ok) return r;
        int worst = -1;
        double worstDistance = -1, sumSquares = 0;
        for (int i : use) {
            const double d = std::abs(line.offset + line.slope * t[i] - p[i]);
            sumSquares += d * d;
            if (d > worstDistance) worstDistance = d, worst = i;
        }
        if (worstDistance <= rules.maximumResidual) {
            r.offset = line.offset;
            r.slope = line.slope;
            r.used = use;
            r.residual = worstDistance;
            r.rms = std::sqrt(sumSquares / double(use.size()));
            return r;
        }
        use.erase(std::find(use.begin(), use.end(), worst));
    }
    return r;
}

// The least and greatest of offset + slope * at over the lines that pass within `half` of every (t, p);
// false when no line does. The extremes of a linear function over that polygon lie at its corners, where
// two of the bounds meet: every pair is tried (an axis has a dozen ticks at most).
bool LinesThrough(const std::vector<double>& t, const std::vector<double>& p, double half, double at,
                  double& lo, double& hi) {
    lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const std::size_t n = t.size();
    const auto bound = [&](std::size_t k, double& tk, double& pk) {
        tk = t[k % n];
        pk = p[k % n] + (k < n ? -half : half);
    };
    for (std::size_t a = 0; a < 2 * n; ++a) {
        for (std::size_t b = a + 1; b < 2 * n; ++b) {
            double ta, pa, tb, pb;
            bound(a, ta, pa);
            bound(b, tb, pb);
            if (ta == tb) continue;
            const double slope = (pb - pa) / (tb - ta), offset = pa - slope * ta;
            bool inside = true;
            for (std::size_t k = 0; k < n && inside; ++k)
                inside = std::abs(offset + slope * t[k] - p[k]) <= half * (1 + 1e-9) + 1e-9;
            if (!inside) continue;
            lo = std::min(lo, offset + slope * at), hi = std::max(hi, offset + slope * at);
        }
    }
    return lo <= hi;
}

}  // namespace

AxisFitResult FitAxis(const std::vector<TickSample>& samples, const AxisFitRules& rules) {
    AxisFitResult linear = FitIn(samples, AxisScale::Linear, rules);
    AxisFitResult best = linear;
    const bool allPositive = !samples.empty() && std::all_of(samples.begin(), samples.end(),
                                                             [](const TickSample& s) { return s.value > 0; });
    if (allPositive) {
        AxisFitResult log = FitIn(samples, AxisScale::Log10, rules);
        if (log.used.size() > linear.used.size() ||
            (log.used.size() == linear.used.size() && log.used.size() >= 2 && log.rms < 0.5 * linear.rms))
            best = log;
    }
    best.ok = false;
    const int kept = int(best.used.size());
    if (kept < std::max(rules.minimumTicks, 2)) return best;
    if (2 * kept < int(samples.size())) return best;
    if ((best.slope > 0 ? +1 : -1) != rules.increasing) return best;
    // Three ticks leave the fit little to check itself by: they must agree closely.
    if (kept == 3 && best.residual > rules.maximumResidual * 0.5) return best;
    // A label dropped between kept ones contradicts them from inside their span (labels "2.5", "7.5" read
    // as "25", "75" agree with each other and with "0" while "5" between them does not): allowed only when
    // the kept ones far outnumber such contradictions.
    double lo = 1e300, hi = -1e300;
    for (int i : best.used) lo = std::min(lo, samples[i].position), hi = std::max(hi, samples[i].position);
    int inside = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::find(best.used.begin(), best.used.end(), int(i)) != best.used.end()) continue;
        if (samples[i].position > lo && samples[i].position < hi) ++inside;
    }
    if (inside > 0 && (kept < std::max(rules.minimumTicks, 2) + 1 || 3 * inside > kept)) return best;
    // Distinct values: three labels reading one number are no three ticks.
    std::vector<double> values;
    for (int i : best.used) values.push_back(samples[i].value);
    std::sort(values.begin(), values.end());
    if (std::adjacent_find(values.begin(), values.end()) != values.end()) return best;
    // How far the line may be off one tick spacing beyond the outermost ticks (where the plot's edges
    // usually are): the standard error of the fitted position there, from the scatter of the ticks. A
    // few ticks that scatter (a compressed picture) leave the ends too uncertain to propose.
    {
        std::vector<double> t;
        for (int i : best.used)
            t.push_back(best.scale == AxisScale::Log10 ? std::log10(samples[i].value) : samples[i].value);
        std::sort(t.begin(), t.end());
        const double n = double(t.size());
        const double mean = std::accumulate(t.begin(), t.end(), 0.0) / n;
        double stt = 0;
        for (double v : t) stt += (v - mean) * (v - mean);
        const double step = (t.back() - t.front()) / (n - 1);
        for (double end : {t.front() - step, t.back() + step}) {
            const double se = best.rms * std::sqrt(1.0 / n + (end - mean) * (end - mean) / stt);
            if (se > rules.maximumEndError) return best;
        }
    }
    // Ticks known to whole pixels only: every line through all of them within that rounding must map the
    // ends (one spacing beyond the outermost ticks) close to this fit, or the ticks do not pin the axis.
    if (rules.tickHalfWidth > 0) {
        std::vector<double> t, p;
        for (int i : best.used) {
            t.push_back(best.scale == AxisScale::Log10 ? std::log10(samples[i].value) : samples[i].value);
            p.push_back(samples[i].position);
        }
        const auto [first, last] = std::minmax_element(t.begin(), t.end());
        const double step = (*last - *first) / double(t.size() - 1);
        best.endSpread = 0;
        for (double end : {*first - step, *last + step}) {
            double lo, hi;
            if (!LinesThrough(t, p, rules.tickHalfWidth, end, lo, hi)) {
                best.endSpread = std::numeric_limits<double>::infinity();
                break;
            }
            const double at = best.offset + best.slope * end;
            best.endSpread = std::max({best.endSpread, std::abs(at - lo), std::abs(at - hi)});
        }
        // No line through them all: a tick is off by more than its rounding. Many ticks pin the line by
        // their number; a few must pin it by their spread.
        if (!std::isfinite(best.endSpread)) return best;
        if (kept <= rules.fewTicks && best.endSpread > rules.maximumEndSpread) return best;
    }
    best.ok = true;
    // Confidence: more agreeing ticks and a tighter fit raise it; a kept share below all lowers it.
    const double share = double(kept) / double(samples.size());
    const double countTerm = 1.0 - std::pow(0.5, kept - 2);
    const double fitTerm = std::clamp(1.0 - best.residual / rules.maximumResidual, 0.0, 1.0);
    best.confidence = std::clamp(share * countTerm * (0.5 + 0.5 * fitTerm), 0.0, 1.0);
    return best;
}

double FitPosition(const AxisFitResult& fit, double value) {
    if (fit.scale == AxisScale::Log10) {
        if (!(value > 0)) return std::numeric_limits<double>::quiet_NaN();
        return fit.offset + fit.slope * std::log10(value);
    }
    return fit.offset + fit.slope * value;
}
