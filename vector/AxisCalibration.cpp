#include "vector/AxisCalibration.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pdfvector {
namespace {

QString Normalised(QString t) {
    t.replace(QChar(0x2212), u'-').replace(QChar(0x2013), u'-').replace(QChar(0x2012), u'-');
    t.replace(QChar(0x00B7), QChar(0x00D7)).replace(QChar(0x22C5), QChar(0x00D7));
    t.replace(QLatin1String("\\times"), QString(QChar(0x00D7)));
    // Superscript digits and signs as an exponent.
    static const QString supers =
        QStringLiteral("\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079");
    QString out;
    bool inSuper = false;
    for (QChar c : t) {
        const int d = supers.indexOf(c);
        const bool sup = d >= 0 || c == QChar(0x207B) || c == QChar(0x207A);
        if (sup && !inSuper) out += u'^';
        inSuper = sup;
        if (d >= 0)
            out += QChar(u'0' + d);
        else if (c == QChar(0x207B))
            out += u'-';
        else if (c == QChar(0x207A))
            out += u'+';
        else if (!c.isSpace() && c != u'$' && c != u'{' && c != u'}' && c != u'\\' && c != QChar(0x2009) &&
                 c != QChar(0x202F))
            out += c;
    }
    return out;
}

}  // namespace

std::optional<Label> ParseLabel(const QString& raw) {
    const QString t = Normalised(raw);
    if (t.isEmpty() || t.size() > 40) return std::nullopt;
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    static const QRegularExpression power(QStringLiteral(R"(^(([+-]?(\d+\.?\d*|\.\d+))×)?10\^([+-]?\d+)$)"));
    static const QRegularExpression timesPower(QStringLiteral(R"(^×10\^([+-]?\d+)$)"));
    static const QRegularExpression timesE(QStringLiteral(R"(^×?1[eE]([+-]?\d+)$)"));
    Label l;
    l.text = raw;
    if (const auto m = timesPower.match(t); m.hasMatch()) {
        l.multiplier = true;
        l.value = std::pow(10.0, m.captured(1).toInt());
        return l;
    }
    if (t.startsWith(QChar(0x00D7))) {
        if (const auto m = timesE.match(t); m.hasMatch()) {
            l.multiplier = true;
            l.value = std::pow(10.0, m.captured(1).toInt());
            return l;
        }
        return std::nullopt;
    }
    if (const auto m = power.match(t); m.hasMatch()) {
        const double mantissa = m.captured(2).isEmpty() ? 1.0 : m.captured(2).toDouble();
        const int k = m.captured(4).toInt();
        if (std::abs(k) > 300) return std::nullopt;
        l.value = mantissa * std::pow(10.0, k);
        l.decade = m.captured(2).isEmpty();
        return l;
    }
    if (number.match(t).hasMatch()) {
        bool ok = false;
        l.value = t.toDouble(&ok);
        if (!ok || !std::isfinite(l.value)) return std::nullopt;
        return l;
    }
    return std::nullopt;
}

std::vector<Label> ReadLabels(const VectorPage& page) {
    // Runs in drawing order; each either continues the label before it or starts a new one.
    struct Piece {
        QString text;
        Point start, end;
        double size;
        double baseY;  // baseline height of the label's first run
        int turn;      // 1: written upwards, coordinates turned a quarter clockwise
    };
    std::vector<Piece> pieces;
    std::vector<const TextRun*> runs;
    for (const TextRun& r : page.texts)
        if (!r.text.trimmed().isEmpty() && r.size > 0) runs.push_back(&r);
    // Horizontal labels as they are; labels written upwards (an R y axis) turned a quarter clockwise
    // so that their baseline runs along x, joined the same way, and turned back.
    std::vector<Piece> upright;
    for (int turn = 0; turn < 2; ++turn) {
        const auto local = [turn](Point p) { return turn == 0 ? p : Point{p.y, -p.x}; };
        pieces.clear();
        // Left to right: a label's pieces may be drawn in any order (a sign after its digits).
        std::sort(runs.begin(), runs.end(), [&](const TextRun* a, const TextRun* b) {
            const double xa = local(a->start).x, xb = local(b->start).x;
            return xa != xb ? xa < xb : a->order < b->order;
        });
        for (const TextRun* r : runs) {
            const Point s = local(r->start), e = local(r->end);
            if (std::abs(e.y - s.y) > 0.05 * r->size || e.x < s.x) continue;
            bool joined = false;
            // The pieces a run may continue end just before it; looking back over a few recent pieces
            // finds them while keeping the pass linear.
            const std::size_t from = pieces.size() > 64 ? pieces.size() - 64 : 0;
            for (std::size_t k = pieces.size(); k-- > from && !joined;) {
                Piece& last = pieces[k];
                const double gap = s.x - last.end.x;
                const double rise = s.y - last.baseY;
                if (gap < -0.3 * last.size || gap > 0.4 * last.size) continue;
                if (std::abs(rise) <= 0.15 * last.size && r->size > 0.85 * last.size) {
                    last.text += r->text;
                    last.end = e;
                    joined = true;
                } else if (rise > 0.15 * last.size && rise < 0.9 * last.size && r->size < 0.9 * last.size) {
                    if (!last.text.contains(u'^')) last.text += u'^';
                    last.text += r->text;
                    last.end.x = e.x;
                    joined = true;
                }
            }
            if (!joined) pieces.push_back({r->text, s, {e.x, s.y}, r->size, s.y, turn});
        }
        upright.insert(upright.end(), pieces.begin(), pieces.end());
    }
    pieces = std::move(upright);
    std::vector<Label> labels;
    for (const Piece& p : pieces) {
        if (p.text.isEmpty()) continue;
        std::optional<Label> l = ParseLabel(p.text);
        if (!l) continue;
        const Point c{(p.start.x + p.end.x) / 2, p.baseY + 0.35 * p.size};
        const double length = std::abs(p.end.x - p.start.x), height = 0.7 * p.size;
        l->centre = p.turn == 0 ? c : Point{-c.y, c.x};
        l->width = p.turn == 0 ? length : height;
        l->height = p.turn == 0 ? height : length;
        l->size = p.size;
        labels.push_back(*l);
    }
    return labels;
}

double AxisFit::ToValue(double position) const {
    const double v = offset + slope * position;
    return log ? std::pow(10.0, v) : v;
}

double AxisFit::ToPosition(double value) const {
    const double v = log ? std::log10(value) : value;
    return (v - offset) / slope;
}

namespace {

// The fit of position against value (or its log) with the most ticks within tolerance of it, refined
// by least squares over those ticks.
AxisFit Fit(const std::vector<TickValue>& pairs, bool log, double tolerance) {
    AxisFit best;
    best.log = log;
    std::vector<std::pair<double, double>> pv;  // position, value on the fitted scale
    for (const TickValue& t : pairs) {
        if (log && !(t.value > 0)) continue;
        pv.push_back({t.position, log ? std::log10(t.value) : t.value});
    }
    std::vector<std::size_t> bestInliers;
    for (std::size_t i = 0; i < pv.size(); ++i)
        for (std::size_t j = i + 1; j < pv.size(); ++j) {
            if (pv[i].second == pv[j].second || pv[i].first == pv[j].first) continue;
            // position = p0 + k * value
            const double k = (pv[j].first - pv[i].first) / (pv[j].second - pv[i].second);
            const double p0 = pv[i].first - k * pv[i].second;
            std::vector<std::size_t> in;
            for (std::size_t m = 0; m < pv.size(); ++m)
                if (std::abs(p0 + k * pv[m].second - pv[m].first) <= tolerance) in.push_back(m);
            if (in.size() > bestInliers.size()) bestInliers = in;
        }
    if (bestInliers.size() < 3) {
        best.reason = QStringLiteral("fewer than three tick labels agree");
        return best;
    }
    // Least squares of value against position over the inliers.
    double sp = 0, sv = 0;
    for (std::size_t m : bestInliers) sp += pv[m].first, sv += pv[m].second;
    const double n = double(bestInliers.size()), mp = sp / n, mv = sv / n;
    double spp = 0, spv = 0;
    for (std::size_t m : bestInliers) {
        spp += (pv[m].first - mp) * (pv[m].first - mp);
        spv += (pv[m].first - mp) * (pv[m].second - mv);
    }
    if (spp <= 0 || spv == 0) {
        best.reason = QStringLiteral("the tick labels do not change along the axis");
        return best;
    }
    best.slope = spv / spp;
    best.offset = mv - best.slope * mp;
    double lo = 1e300, hi = -1e300;
    for (std::size_t m : bestInliers) {
        const double pos = pv[m].first;
        best.used.push_back({pos, log ? std::pow(10.0, pv[m].second) : pv[m].second});
        best.residual = std::max(best.residual, std::abs((pv[m].second - best.offset) / best.slope - pos));
        lo = std::min(lo, pos), hi = std::max(hi, pos);
    }
    best.span = hi - lo;
    best.found = true;
    return best;
}

AxisFit FitAxis(const std::vector<Tick>& ticks, std::vector<Label>& labels, bool horizontal,
                const QRectF& box, bool below) {
    AxisFit none;
    if (ticks.size() < 3) {
        none.reason = QStringLiteral("fewer than three tick marks");
        return none;
    }
    // Pairing looks at every tick with every label and the fit at every pair of ticks with every tick:
    // an axis has a few dozen of each. Beyond these counts the page is no chart to calibrate (and the
    // pairing would take too long).
    if (ticks.size() > 300 || labels.size() > 20000) {
        none.reason = QStringLiteral("too many tick marks or labels");
        return none;
    }
    // The multiplier written beside the axis (not under a tick) applies to all its labels.
    double multiplier = 1;
    for (const Label& l : labels) {
        if (!l.multiplier) continue;
        const bool beside = horizontal ? (l.centre.y < box.top() && l.centre.x > box.center().x())
                                       : (l.centre.y > box.bottom() && l.centre.x < box.center().x());
        if (beside) multiplier = l.value;
    }
    // Every tick with every label near enough, then the nearest pairs first: a minor tick beside a
    // label never takes it from the major tick under it.
    struct Candidate {
        double distance;
        std::size_t tick, label;
    };
    std::vector<Candidate> candidates;
    for (std::size_t ti = 0; ti < ticks.size(); ++ti) {
        const Tick& t = ticks[ti];
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const Label& l = labels[i];
            if (l.multiplier) continue;
            double along, across;
            if (horizontal) {
                along = std::abs(l.centre.x - t.position);
                across = below ? box.top() - (l.centre.y + l.height / 2)
                               : (l.centre.y - l.height / 2) - box.bottom();
                if (along > std::max(0.5 * l.width, 0.5 * l.size)) continue;
            } else {
                along = std::abs(l.centre.y - t.position);
                across = below ? box.left() - (l.centre.x + l.width / 2)
                               : (l.centre.x - l.width / 2) - box.right();
                if (along > std::max(0.6 * l.size, 0.5 * l.height)) continue;
            }
            if (across < -0.5 * l.size || across > 4 * l.size + t.length) continue;
            candidates.push_back({along + 0.1 * across, ti, i});
        }
        if (candidates.size() > 100'000) break;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<bool> taken(labels.size(), false), tickTaken(ticks.size(), false);
    std::vector<TickValue> pairs;
    for (const Candidate& c : candidates) {
        if (taken[c.label] || tickTaken[c.tick]) continue;
        taken[c.label] = tickTaken[c.tick] = true;
        pairs.push_back({ticks[c.tick].position, labels[c.label].value * multiplier});
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const TickValue& a, const TickValue& b) { return a.position < b.position; });
    bool decades = false;
    for (std::size_t i = 0; i < labels.size(); ++i) decades = decades || (taken[i] && labels[i].decade);
    // Positions of round labels on a page are exact to the producer's rounding: a few hundredths of a
    // point at most.
    const double tolerance = 0.06;
    AxisFit linear = Fit(pairs, false, tolerance);
    AxisFit log = Fit(pairs, true, tolerance);
    AxisFit chosen;
    if (decades && log.found)
        chosen = log;
    else if (linear.found && (!log.found || linear.used.size() >= log.used.size()))
        chosen = linear;
    else if (log.found)
        chosen = log;
    else
        chosen = linear;
    chosen.multiplier = multiplier;
    return chosen;
}

}  // namespace

PageCalibration ProposeCalibration(const VectorPage& page, const PageData& data) {
    PageCalibration c;
    if (data.plotBox.isEmpty()) {
        c.x.reason = c.y.reason = QStringLiteral("no plot frame");
        return c;
    }
    std::vector<Label> labels = ReadLabels(page);
    // The plot box is in page units with y upwards: QRectF's top() is the low y.
    const QRectF& box = data.plotBox;
    const auto or_grid = [&](Edge e, Edge grid) {
        return data.ticks[e].size() >= 3 ? data.ticks[e] : data.gridLines[grid];
    };
    c.x = FitAxis(or_grid(kBottom, kBottom), labels, true, box, true);
    if (!c.x.found) {
        AxisFit top = FitAxis(data.ticks[kTop], labels, true, box, false);
        if (top.found) c.x = top;
    }
    c.y = FitAxis(or_grid(kLeft, kLeft), labels, false, box, true);
    if (!c.y.found) {
        AxisFit right = FitAxis(data.ticks[kRight], labels, false, box, false);
        if (right.found) c.y = right;
    }
    return c;
}

}  // namespace pdfvector
