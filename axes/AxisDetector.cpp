#include "axes/AxisDetector.h"

#include "axes/LabelGrouping.h"
#include "axes/TickNumber.h"

#include <omp.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace {

// A pixel counts as ink below this grey level (text and tick marks are dark; a light panel is not). Thin
// grey text needs the higher level to keep its decimal points; a grey grid (drawn at about 180) breaks
// into blobs under it, so an axis refused at the higher level is read again at the lower.
constexpr int kInkLevels[2] = {200, 150};
// An axis line is darker than this.
constexpr int kInk = 170;
// Characters a tick label may hold.
constexpr const char* kLabelCharacters = "0123456789.,-+eE\u00d7x\u2212";

struct Grey {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;
    int at(int x, int y) const { return px[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Grey ToGrey(const QImage& picture) {
    const QImage g = picture.convertToFormat(QImage::Format_Grayscale8);
    Grey grey;
    grey.width = g.width();
    grey.height = g.height();
    grey.px.resize(std::size_t(grey.width) * std::size_t(grey.height));
    for (int y = 0; y < grey.height; ++y)
        std::copy_n(g.constScanLine(y), grey.width, grey.px.begin() + std::ptrdiff_t(y) * grey.width);
    return grey;
}

// Connected ink components (8-neighbourhood): boxes, and each pixel's component (-1 for none).
struct Components {
    std::vector<Blob> boxes;
    std::vector<int> label;
};

Components FindComponents(const Grey& g, int ink) {
    Components c;
    c.label.assign(g.px.size(), -1);
    std::vector<int> stack;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(g.width) + std::size_t(x);
            if (c.label[i] >= 0 || g.px[i] >= ink) continue;
            const int id = int(c.boxes.size());
            Blob box{x, y, x + 1, y + 1};
            c.label[i] = id;
            stack.assign(1, int(i));
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                const int px = p % g.width, py = p / g.width;
                box.left = std::min(box.left, px), box.right = std::max(box.right, px + 1);
                box.top = std::min(box.top, py), box.bottom = std::max(box.bottom, py + 1);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height) continue;
                        const std::size_t n = std::size_t(ny) * std::size_t(g.width) + std::size_t(nx);
                        if (c.label[n] >= 0 || g.px[n] >= ink) continue;
                        c.label[n] = id;
                        stack.push_back(int(n));
                    }
                }
            }
            c.boxes.push_back(box);
        }
    }
    return c;
}

// A view of the picture along an axis: u runs along it, v across it.
struct AxisView {
    const Grey* g;
    bool transposed;  // Y axis: u is the picture row, v the column
    int uSize() const { return transposed ? g->height : g->width; }
    int vSize() const { return transposed ? g->width : g->height; }
    int at(int u, int v) const { return transposed ? g->at(v, u) : g->at(u, v); }
};

struct TickFound {
    double along = 0, across = 0;
};

// The tick mark belonging to a label: scanning away from the label towards the plot (v from `v0` in steps
// of `dir`), the first run of at least two lines that each hold one narrow mark (darker or lighter than
// the line around it) near the label's centre `uc`, at one place. Its position along the axis is the
// mean of each line's contrast-weighted centroid, so an antialiased mark is placed to a fraction of a
// pixel. `across` is the middle of the axis line where one is met, else the mark's end towards the plot.
//
// A mark one pixel wide whose ink is a fraction of the label's (`fullInk`, the darkest grey of the label),
// or that has an equal faint fringe on both sides, is a line narrower or wider than a pixel whose centre
// the renderer moved onto a pixel's centre: such renderers (matplotlib's Agg) move it to
// floor(p + 0.5) + 0.5, half a pixel beyond its place on average, so the mark is placed at its column's
// near edge, floor(p + 0.5), which is within half a pixel of p. A mark of full ink with clean sides (a
// line of one pixel drawn where it falls) keeps its centre.
std::optional<TickFound> FindTick(const AxisView& view, double uc, double halfExtent, int v0, int dir,
                                  int height, int fullInk) {
    const int reach = std::max(4 * height, 16);
    const int u0 = std::max(0, int(std::floor(uc - halfExtent - height)));
    const int u1 = std::min(view.uSize(), int(std::ceil(uc + halfExtent + height)));
    if (u1 - u0 < 5) return std::nullopt;
    const int maxWidth = std::max(4, int(std::lround(0.4 * height)));
    const double maxOffCentre = std::max(2.0, 0.25 * height);
    std::vector<int> line(std::size_t(u1 - u0)), sorted;
    struct Mark {
        int v;
        double u;
        int median;
        // One column wide: its contrast, the contrast of the pixels either side and of the label's ink.
        bool single;
        int core, left, right, full;
    };
    std::vector<Mark> run;
    std::optional<Mark> previous;
    for (int step = 0; step < reach; ++step) {
        const int v = v0 + dir * step;
        if (v < 0 || v >= view.vSize()) break;
        for (int u = u0; u < u1; ++u) line[std::size_t(u - u0)] = view.at(u, v);
        sorted = line;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const int median = sorted[sorted.size() / 2];
        // Contrast against the line's level, above the line's own scatter (a light grid line on a grey
        // panel is faint; scanner noise is not a mark); the mark is the strongest narrow run near uc.
        for (std::size_t k = 0; k < line.size(); ++k) sorted[k] = std::abs(line[k] - median);
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const int threshold = std::max(12, 3 * sorted[sorted.size() / 2] + 6);
        int strongest = 0, at = -1;
        for (int k = 0; k < int(line.size()); ++k) {
            const int c = std::abs(line[std::size_t(k)] - median);
            const double u = u0 + k + 0.5;
            if (std::abs(u - uc) > maxOffCentre + maxWidth) continue;
            if (c > strongest) strongest = c, at = k;
        }
        std::optional<Mark> mark;
        if (at >= 0 && strongest >= threshold) {
            const int sign = line[std::size_t(at)] < median ? -1 : +1;
            const int floor = strongest / 5;
            int a = at, b = at;
            auto weight = [&](int k) { return std::max(0, sign * (line[std::size_t(k)] - median)); };
            while (a > 0 && weight(a - 1) > floor) --a;
            while (b + 1 < int(line.size()) && weight(b + 1) > floor) ++b;
            // Few other marks on the line: a line of text or noise is no tick.
            int busy = 0;
            for (int k = 0; k < int(line.size()); ++k)
                busy += std::abs(line[std::size_t(k)] - median) >= threshold;
            if (b - a + 1 <= maxWidth && busy <= (b - a + 1) + int(line.size()) / 4 && a > 0 &&
                b + 1 < int(line.size())) {
                double sw = 0, su = 0;
                for (int k = a; k <= b; ++k) sw += weight(k), su += weight(k) * (u0 + k + 0.5);
                const double u = su / sw;
                const Mark m{v,
                             u,
                             median,
                             a == b,
                             weight(a),
                             sign * (line[std::size_t(a - 1)] - median),
                             sign * (line[std::size_t(b + 1)] - median),
                             sign < 0 ? median - fullInk : 0};
                if (std::abs(u - uc) <= maxOffCentre) mark = m;
            }
        }
        if (mark && previous && std::abs(mark->u - previous->u) <= 1.0) {
            if (run.empty()) run.push_back(*previous);
            run.push_back(*mark);
        } else if (run.size() >= 2) {
            break;  // the first mark towards the plot is the label's
        } else {
            run.clear();
        }
        previous = mark;
    }
    if (run.size() < 2) return std::nullopt;
    // The two end lines of a mark are partly covered and the line next to the axis may hold the other
    // axis's mark at a corner: the median of the middle lines places it.
    std::vector<double> centres;
    bool single = true;
    double core = 0, left = 0, right = 0, full = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
        if (run.size() >= 4 && (k == 0 || k + 1 == run.size())) continue;
        centres.push_back(run[k].u);
        single = single && run[k].single;
        core += run[k].core, left += run[k].left, right += run[k].right, full += run[k].full;
    }
    // Averaged along the mark, so that compression noise on single pixels does not decide.
    const double lines = double(centres.size());
    core /= lines, left /= lines, right /= lines, full /= lines;
    const bool fringe = left >= 3 && right >= 3 &&
                        std::abs(left - right) <= std::max(3.0, 0.25 * (left + right)) &&
                        4 * std::max(left, right) <= core;
    const bool partial =
        std::abs(left) <= 2 && std::abs(right) <= 2 && full > 0 && core <= 0.85 * full && 4 * core >= full;
    const bool snapped = single && (fringe || partial);
    std::sort(centres.begin(), centres.end());
    const std::size_t mid = centres.size() / 2;
    const double along = centres.size() % 2 ? centres[mid] : 0.5 * (centres[mid - 1] + centres[mid]);
    TickFound t;
    t.along = snapped ? along - 0.5 : along;
    // The axis line: a line just past the mark whose level is ink. Its middle, weighted by darkness.
    const int end = run.back().v;
    double sw = 0, sv = 0;
    for (int step = 0; step <= 3; ++step) {
        const int v = end + dir * step;
        if (v < 0 || v >= view.vSize()) break;
        int dark = 0;
        for (int u = u0; u < u1; ++u) dark += 255 - view.at(u, v);
        const double level = double(dark) / (u1 - u0);
        if (level > 255 - kInk)
            sw += level, sv += level * (v + 0.5);
        else if (sw > 0)
            break;
    }
    t.across = sw > 0 ? sv / sw : end + 0.5 + 0.5 * dir;
    return t;
}

// A reading such as "05" or "-00": a number cannot begin so, a lost decimal point can.
bool LostDecimalPoint(const QString& text) {
    QString s = text;
    if (s.startsWith(u'-') || s.startsWith(QChar(0x2212)) || s.startsWith(u'+')) s = s.mid(1);
    return s.size() >= 2 && s[0] == u'0' && s[1].isDigit();
}

// The recogniser's OpenMP teams (it asks for several threads per network layer, whatever
// omp_set_num_threads says) only spin and wait for each other on crops this small: eight detections at
// once took 48 s instead of 0.4 s. No parallel region may be active, which runs every region on the
// thread that meets it. The setting is the process's; nothing else here uses OpenMP.
void SerialRecogniser() {
    omp_set_max_active_levels(0);
}

QString Cleaned(QString text) {
    text.remove(u'\n');
    return text.trimmed();
}

}  // namespace

struct AxisDetector::Engine {
    tesseract::TessBaseAPI api;
};

AxisDetector::AxisDetector() : engine_(std::make_unique<Engine>()) {
    SerialRecogniser();
    // Only the recogniser's own messages would go to stderr; the command line keeps stderr for ours.
    if (engine_->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("The text recogniser could not load its English data (tesseract-ocr-eng).");
    engine_->api.SetVariable("debug_file", "/dev/null");
    engine_->api.SetVariable("tessedit_char_whitelist", kLabelCharacters);
    engine_->api.SetVariable("load_system_dawg", "0");
    engine_->api.SetVariable("load_freq_dawg", "0");
    engine_->api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
}

AxisDetector::~AxisDetector() {
    engine_->api.End();
}

QString AxisDetector::ReadText(const QImage& crop) {
    SerialRecogniser();
    const QImage g = crop.convertToFormat(QImage::Format_Grayscale8);
    engine_->api.SetImage(g.constBits(), g.width(), g.height(), 1, int(g.bytesPerLine()));
    engine_->api.SetSourceResolution(300);
    char* text = engine_->api.GetUTF8Text();
    const QString result = text ? QString::fromUtf8(text) : QString();
    delete[] text;
    return Cleaned(result);
}

namespace {

// The label's pixels alone (its components and one pixel around them), dark on white, enlarged so that
// the text is about 36 pixels high, with a white margin: the size the recogniser reads best.
QImage LabelCrop(const Grey& g, const Components& c, const std::vector<int>& blobs, const Blob& region) {
    const int m = 1;
    const int l = std::max(0, region.left - m), t = std::max(0, region.top - m);
    const int r = std::min(g.width, region.right + m), b = std::min(g.height, region.bottom + m);
    QImage crop(r - l, b - t, QImage::Format_Grayscale8);
    crop.fill(255);
    for (int y = t; y < b; ++y) {
        for (int x = l; x < r; ++x) {
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= g.width || ny >= g.height) continue;
                    const int id = c.label[std::size_t(ny) * std::size_t(g.width) + std::size_t(nx)];
                    if (id < 0) continue;
                    const Blob& bb = c.boxes[std::size_t(id)];
                    near = std::find(blobs.begin(), blobs.end(), id) != blobs.end() &&
                           bb.left >= region.left - 1 && bb.right <= region.right + 1 &&
                           bb.top >= region.top - 1 && bb.bottom <= region.bottom + 1;
                }
            }
            if (near) crop.scanLine(y - t)[x - l] = std::uint8_t(g.at(x, y));
        }
    }
    const double scale = std::clamp(36.0 / std::max(1, region.height()), 1.0, 8.0);
    const QImage big =
        crop.scaled(int(std::lround(crop.width() * scale)), int(std::lround(crop.height() * scale)),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int pad = 16;
    QImage out(big.width() + 2 * pad, big.height() + 2 * pad, QImage::Format_Grayscale8);
    out.fill(255);
    for (int y = 0; y < big.height(); ++y)
        std::copy_n(big.constScanLine(y), big.width(), out.scanLine(y + pad) + pad);
    return out;
}

struct ReadLabel {
    int word = -1;
    QString text, exponent;
    std::optional<double> value;
};

struct Candidate {
    AxisProposal proposal;
    std::vector<int> words;
};

}  // namespace

AxesProposal AxisDetector::Detect(const QImage& picture, const DetectionProgress& progress) {
    SerialRecogniser();
    AxesProposal result;
    const auto report = [&](int percent) {
        if (progress && !progress(percent)) result.cancelled = true;
        return !result.cancelled;
    };
    result.x.reason = result.y.reason = QStringLiteral("No row of tick labels was found.");
    result.y.reason = QStringLiteral("No column of tick labels was found.");
    if (picture.isNull() || !report(0)) return result;
    const Grey g = ToGrey(picture);
    // One pass at an ink level; its progress is mapped into lo..hi.
    const auto runPass = [&](int ink, int lo, int hi) {
        AxesProposal result;
        result.x.reason = QStringLiteral("No row of tick labels was found.");
        result.y.reason = QStringLiteral("No column of tick labels was found.");
        const auto report = [&](int percent) {
            if (progress && !progress(lo + (hi - lo) * percent / 100)) result.cancelled = true;
            return !result.cancelled;
        };
        const Components c = FindComponents(g, ink);
        if (!report(10)) return result;

        // Blobs the size of characters; the frame, curves and large areas are no text.
        std::vector<Blob> blobs;
        std::vector<int> blobComponent;
        const int maxChar = std::max(12, std::min(g.width, g.height) / 8);
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            const Blob& b = c.boxes[i];
            if (b.height() > maxChar || b.width() > maxChar) continue;
            if (b.width() * b.height() < 2) continue;
            blobs.push_back(b);
            blobComponent.push_back(int(i));
        }
        const std::vector<Word> words = GroupIntoWords(blobs);
        const auto componentsOf = [&](const Word& w) {
            std::vector<int> ids;
            for (int b : w.blobs) ids.push_back(blobComponent[std::size_t(b)]);
            return ids;
        };

        std::vector<std::optional<ReadLabel>> cache(words.size());
        const auto read = [&](int index) -> const ReadLabel& {
            if (!cache[std::size_t(index)]) {
                const Word& w = words[std::size_t(index)];
                ReadLabel r;
                r.word = index;
                const std::vector<int> ids = componentsOf(w);
                if (w.hasRaised) {
                    r.text = ReadText(LabelCrop(g, c, ids, w.main));
                    r.exponent = ReadText(LabelCrop(g, c, ids, w.raised));
                } else {
                    r.text = ReadText(LabelCrop(g, c, ids, w.box));
                }
                r.value = ParseTickNumber(r.text, r.exponent);
                // Each blob is at least one character: a reading with fewer characters than blobs lost one
                // ("2.5" read as "25"), and such a label is not used.
                int mainBlobs = 0;
                for (int b : w.blobs) {
                    const Blob& bb = blobs[std::size_t(b)];
                    mainBlobs += bb.left >= w.main.left && bb.right <= w.main.right && bb.top >= w.main.top &&
                                 bb.bottom <= w.main.bottom;
                }
                const auto characters = [](const QString& t) {
                    int n = 0;
                    for (QChar ch : t) n += !ch.isSpace();
                    return n;
                };
                if (characters(r.text) < mainBlobs ||
                    characters(r.exponent) < int(w.blobs.size()) - mainBlobs)
                    r.value.reset();
                cache[std::size_t(index)] = r;
            }
            return *cache[std::size_t(index)];
        };
        const auto shown = [](const ReadLabel& r) {
            return r.exponent.isEmpty() ? r.text : QStringLiteral("%1^%2").arg(r.text, r.exponent);
        };

        // The offset or factor at an axis end: a word near `area` that reads like one. Found but unreadable:
        // the axis is refused, since its labels alone would give wrong values.
        const auto offsetIn = [&](const Blob& area, const std::vector<int>& exclude, AxisProposal& p,
                                  AxisOffset& found) -> bool {
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (std::find(exclude.begin(), exclude.end(), int(i)) != exclude.end()) continue;
                const Blob& b = words[i].box;
                if (b.left < area.left || b.right > area.right || b.top < area.top || b.bottom > area.bottom)
                    continue;
                const ReadLabel& r = read(int(i));
                const QString plain = shown(r);
                if (const auto offset = ParseAxisOffset(r.text, r.exponent)) {
                    found = *offset;
                    p.offsetText = plain;
                    return true;
                }
                if (plain.contains(u'e') || plain.contains(u'x') || plain.contains(QChar(0x00d7)) ||
                    plain.startsWith(u'+')) {
                    p.offsetText = plain;
                    p.reason =
                        QStringLiteral("The factor or offset \"%1\" at the axis end could not be read.")
                            .arg(plain);
                    return false;
                }
            }
            return true;
        };

        const auto evaluate = [&](const std::vector<int>& group, bool yAxis) {
            Candidate cand;
            cand.words = group;
            AxisProposal& p = cand.proposal;
            const AxisView view{&g, yAxis};
            std::vector<TickSample> samples;
            std::vector<ProposedTick> ticks;
            std::vector<double> labelCentres;
            bool lostPoint = false;
            for (int index : group) {
                const Word& w = words[std::size_t(index)];
                const ReadLabel& r = read(index);
                p.labelsRead << shown(r);
                if (LostDecimalPoint(r.text)) lostPoint = true;
                if (!r.value) continue;
                p.valuesRead.push_back(*r.value);
                const Blob& box = w.box;
                int fullInk = 255;
                for (int y = box.top; y < box.bottom; ++y)
                    for (int x = box.left; x < box.right; ++x) fullInk = std::min(fullInk, g.at(x, y));
                std::optional<TickFound> tick;
                if (yAxis) {
                    tick = FindTick(view, w.main.centreY(), 0.5 * w.main.height(), box.right, +1,
                                    w.main.height(), fullInk);
                } else {
                    tick = FindTick(view, w.main.centreX(), 0.5 * w.main.width(), box.top - 1, -1,
                                    w.main.height(), fullInk);
                }
                if (!tick) continue;
                samples.push_back({tick->along, *r.value});
                labelCentres.push_back(yAxis ? w.main.centreY() : w.box.centreX());
                ProposedTick t;
                t.value = *r.value;
                t.label = shown(r);
                t.px = yAxis ? tick->across : tick->along;
                t.py = yAxis ? tick->along : tick->across;
                ticks.push_back(t);
            }
            // Where an offset or factor is written: past the right end of the X labels, below them, and above
            // the top of the Y labels.
            const int h = words[std::size_t(group.front())].main.height();
            Blob area;
            if (yAxis) {
                const Blob& top = words[std::size_t(group.front())].box;
                area = {top.left - 3 * h, top.top - 4 * h, top.right + 12 * h, top.bottom};
            } else {
                const Blob& last = words[std::size_t(group.back())].box;
                const Blob& first = words[std::size_t(group.front())].box;
                area = {last.left - h, first.bottom, last.right + 12 * h, first.bottom + 4 * h};
            }
            // "05" or "00" among the labels: the decimal points are being lost, and labels such as "1.0" read
            // as "10" would fit just as well as the right ones.
            if (lostPoint) {
                p.reason = QStringLiteral(
                    "Some tick labels read with a leading zero; their decimal points may be lost.");
                return cand;
            }
            AxisOffset offset;
            if (!offsetIn(area, group, p, offset)) return cand;
            for (TickSample& s : samples) s.value = s.value * offset.multiplier + offset.offset;
            for (ProposedTick& t : ticks) t.value = t.value * offset.multiplier + offset.offset;
            for (double& v : p.valuesRead) v = v * offset.multiplier + offset.offset;
            // Labels are set centred on their ticks: a tick whose distance from its label's centre differs
            // from the others' by more than a pixel and a quarter is another mark (the other axis's line at a
            // corner, a compression artefact) and is left out.
            if (samples.size() >= 3) {
                std::vector<double> offsets;
                for (std::size_t i = 0; i < samples.size(); ++i)
                    offsets.push_back(samples[i].position - labelCentres[i]);
                std::vector<double> sorted = offsets;
                std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                                 sorted.end());
                const double typical = sorted[sorted.size() / 2];
                std::vector<TickSample> kept;
                std::vector<ProposedTick> keptTicks;
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    if (std::abs(offsets[i] - typical) > 1.0) continue;
                    kept.push_back(samples[i]);
                    keptTicks.push_back(ticks[i]);
                }
                samples = std::move(kept);
                ticks = std::move(keptTicks);
            }
            AxisFitRules rules;
            rules.increasing = yAxis ? -1 : +1;
            // A tick found on the picture is within half a pixel of its place (the renderer rounds it to
            // whole pixels). Three or four ticks can line up by chance while the axis ends are more than a
            // pixel off: the lines through them all must agree on the ends to within 0.9 px (measured on
            // tests/data/axes: every axis of four ticks or fewer proposed more than a pixel off had a
            // spread of 0.96 px or more; none of five or more was off once their common line was asked for).
            rules.tickHalfWidth = 0.5;
            rules.fewTicks = 4;
            rules.maximumEndSpread = 0.9;
            p.fit = FitAxis(samples, rules);
            p.scale = p.fit.scale;
            if (!p.fit.ok) {
                p.reason =
                    p.fit.endSpread > rules.maximumEndSpread
                        ? QStringLiteral(
                              "The tick marks found leave the axis ends uncertain by more than a "
                              "pixel.")
                    : samples.size() < 3
                        ? QStringLiteral(
                              "Fewer than three tick labels were read with a tick mark beside them.")
                        : QStringLiteral(
                              "Fewer than three tick labels agree on one linear or logarithmic scale.");
                return cand;
            }
            for (int i : p.fit.used) p.ticks.push_back(ticks[std::size_t(i)]);
            // Across the axis, every tick is on the one axis line: the median of their places, so a tick at
            // the corner, where the other axis's line runs past it, does not tilt the axis.
            std::vector<double> across;
            for (const ProposedTick& t : p.ticks) across.push_back(yAxis ? t.px : t.py);
            std::sort(across.begin(), across.end());
            const double line = across.size() % 2
                                    ? across[across.size() / 2]
                                    : 0.5 * (across[across.size() / 2 - 1] + across[across.size() / 2]);
            for (ProposedTick& t : p.ticks) (yAxis ? t.px : t.py) = line;
            p.residual = p.fit.residual;
            p.confidence = p.fit.confidence;
            p.proposed = true;
            p.reason.clear();
            return cand;
        };

        const auto best = [&](const std::vector<std::vector<int>>& groups, bool yAxis, int from, int to) {
            std::optional<Candidate> chosen;
            // The groups with most labels first; a handful at most.
            std::vector<std::vector<int>> order = groups;
            std::stable_sort(order.begin(), order.end(),
                             [](const auto& a, const auto& b) { return a.size() > b.size(); });
            if (order.size() > 4) order.resize(4);
            for (std::size_t k = 0; k < order.size(); ++k) {
                if (!report(from + int((to - from) * k / order.size()))) break;
                Candidate cand = evaluate(order[k], yAxis);
                const auto better = [&](const Candidate& a, const Candidate& b) {
                    if (a.proposal.proposed != b.proposal.proposed) return a.proposal.proposed;
                    if (a.proposal.ticks.size() != b.proposal.ticks.size())
                        return a.proposal.ticks.size() > b.proposal.ticks.size();
                    return a.proposal.labelsRead.size() > b.proposal.labelsRead.size();
                };
                if (!chosen || better(cand, *chosen)) chosen = std::move(cand);
            }
            return chosen;
        };

        if (auto x = best(FindLabelRows(words), false, 15, 55)) result.x = x->proposal;
        if (result.cancelled) return result;
        if (auto y = best(FindLabelColumns(words), true, 55, 95)) result.y = y->proposal;
        if (result.cancelled) return result;
        report(100);
        return result;
    };

    AxesProposal first = runPass(kInkLevels[0], 2, 55);
    if (first.cancelled) return first;
    if (!first.x.proposed || !first.y.proposed) {
        AxesProposal second = runPass(kInkLevels[1], 55, 99);
        if (second.cancelled) return second;
        if (!first.x.proposed && second.x.proposed) first.x = second.x;
        if (!first.y.proposed && second.y.proposed) first.y = second.y;
    }
    if (!report(100)) return first;
    return first;
}
