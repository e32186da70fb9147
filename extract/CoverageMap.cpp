#include "extract/CoverageMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>

namespace {

// Zero pixels between two spans of a row that are kept as part of one span: fewer spans to look through,
// at most a few bytes more per span.
constexpr int kGap = 16;

// The first pixel from x on with some coverage, or w.
int NextCovered(const std::uint8_t* row, int x, int w) {
    // Most of a page has no trace of the colour at all: eight such pixels at a time.
    for (; x + 8 <= w; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word) break;
    }
    while (x < w && !row[x]) ++x;
    return x;
}

}  // namespace

CoverageMap::CoverageMap(const ColourMatch& match, const std::function<bool()>& cancelled,
                         const std::function<void(int)>& progress, bool leaveOutFurniture,
                         const std::optional<QPointF>& seed) {
    area_ = match.Area();
    if (area_.isEmpty()) return;
    w_ = area_.width(), h_ = area_.height();
    rowStart_.reserve(std::size_t(h_) + 1);
    std::vector<std::uint8_t> row(w_);
    const std::vector<ColourMatch::Stretch> along =
        leaveOutFurniture ? match.FurnitureRows(seed) : std::vector<ColourMatch::Stretch>{};
    std::size_t nextAlong = 0;
    const int band = std::max(1, (1 << 20) / w_);  // about a megapixel between checks
    for (int y = 0; y < h_; ++y) {
        if (y % band == 0) {
            if (cancelled && cancelled()) {
                rowStart_ = {}, spans_ = {}, values_ = {};
                return;
            }
            if (progress) progress(int(qint64(y) * 100 / h_));
        }
        rowStart_.push_back(spans_.size());
        match.Row(area_.top() + y, area_.left(), area_.left() + w_, row.data());
        for (; nextAlong < along.size() && along[nextAlong].y == area_.top() + y; ++nextAlong)
            std::fill(row.begin() + (along[nextAlong].x0 - area_.left()),
                      row.begin() + (along[nextAlong].x1 - area_.left()), std::uint8_t(0));
        for (int x0 = NextCovered(row.data(), 0, w_); x0 < w_;) {
            int x1 = x0 + 1;
            for (;;) {
                while (x1 < w_ && row[x1]) ++x1;
                const int next = NextCovered(row.data(), x1, w_);
                if (next < w_ && next - x1 < kGap) {
                    x1 = next;
                    continue;
                }
                spans_.push_back({x0, x1, values_.size()});
                values_.insert(values_.end(), row.begin() + x0, row.begin() + x1);
                x0 = next;
                break;
            }
        }
    }
    rowStart_.push_back(spans_.size());
    filled_ = true;
    if (leaveOutFurniture) LeaveOutTallColumns(seed);
}

void CoverageMap::LeaveOutTallColumns(const std::optional<QPointF>& seed) {
    // Each column's stretches of the colour, top down, across gaps of up to 4 pixels.
    const int tall = std::max(30, h_ / 2);
    std::vector<int> start(w_, -1), last(w_, -1000);
    std::vector<ColourMatch::Column> tallOnes;
    auto close = [&](int x) {
        if (start[x] >= 0 && last[x] - start[x] + 1 >= tall)
            tallOnes.push_back({area_.left() + x, area_.top() + start[x], area_.top() + last[x]});
    };
    for (int y = 0; y < h_; ++y)
        for (std::size_t s = rowStart_[y]; s < rowStart_[y + 1]; ++s) {
            const Span& span = spans_[s];
            for (int x = span.x0; x < span.x1; ++x) {
                if (!values_[span.at + (x - span.x0)]) continue;
                if (y - last[x] > 5) close(x), start[x] = y;
                last[x] = y;
            }
        }
    for (int x = 0; x < w_; ++x) close(x);
    const std::vector<bool> furniture = ColourMatch::FurnitureColumns(tallOnes, seed);
    for (std::size_t i = 0; i < tallOnes.size(); ++i) {
        if (!furniture[i]) continue;
        const int x = tallOnes[i].x - area_.left();
        for (int y = tallOnes[i].y0 - area_.top(); y <= tallOnes[i].y1 - area_.top(); ++y) {
            const Span* s = FirstEndingAfter(y, x);
            if (s != RowEnd(y) && s->x0 <= x) values_[s->at + (x - s->x0)] = 0;
        }
    }
}

double CoverageMap::Sample(double x, double y) const {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    const double top = At(x0, y0) * (1 - tx) + At(x0 + 1, y0) * tx;
    const double bottom = At(x0, y0 + 1) * (1 - tx) + At(x0 + 1, y0 + 1) * tx;
    return (top * (1 - ty) + bottom * ty) / 255.0;
}

void CoverageMap::Patch(const QRect& rect, std::uint8_t* out) const {
    const int w = rect.width();
    for (int y = rect.top(); y <= rect.bottom(); ++y, out += w) {
        std::fill_n(out, w, std::uint8_t(0));
        const int ay = y - area_.top();
        if (ay < 0 || ay >= h_) continue;
        const int left = rect.left() - area_.left(), right = left + w;  // columns left..right-1 of the area
        for (const Span* s = FirstEndingAfter(ay, left); s != RowEnd(ay) && s->x0 < right; ++s) {
            const int x0 = std::max(s->x0, left), x1 = std::min(s->x1, right);
            std::copy(values_.begin() + std::ptrdiff_t(s->at + (x0 - s->x0)),
                      values_.begin() + std::ptrdiff_t(s->at + (x1 - s->x0)), out + (x0 - left));
        }
    }
}

namespace {

int Find(std::vector<std::int32_t>& parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

void CoverageMap::Blobs(std::vector<Blob>& blobs, std::vector<Run>& sorted,
                        const std::function<bool()>& cancelled) const {
    blobs.clear();
    sorted.clear();
    // Runs of solid pixels, row by row, joined to the runs of the row above that touch them.
    std::vector<Run> runs;
    std::vector<std::int32_t> parent;
    std::vector<int> sums;  // the coverage of each run's pixels, summed
    std::size_t prevBegin = 0, prevEnd = 0;
    const int band = std::max(1, (1 << 20) / std::max(1, w_));
    for (int y = 0; y < h_; ++y) {
        if (y % band == 0 && cancelled && cancelled()) return;
        const std::size_t begin = runs.size();
        std::size_t above = prevBegin;
        for (std::size_t s = rowStart_[y]; s < rowStart_[y + 1]; ++s) {
            const Span& span = spans_[s];
            const std::uint8_t* cov = values_.data() + span.at;  // cov[x - span.x0] for column x
            for (int x = span.x0; x < span.x1;) {
                if (cov[x - span.x0] < ColourMatch::kSolid) {
                    ++x;
                    continue;
                }
                const int x0 = x;
                int sum = 0;
                for (; x < span.x1 && cov[x - span.x0] >= ColourMatch::kSolid; ++x) sum += cov[x - span.x0];
                const int id = int(runs.size());
                runs.push_back({y, x0, x});
                sums.push_back(sum);
                parent.push_back(id);
                while (above < prevEnd && runs[above].x1 < x0) ++above;  // ends left of x0 - 1
                for (std::size_t a = above; a < prevEnd && runs[a].x0 <= x; ++a) {
                    const int ra = Find(parent, int(a)), rb = Find(parent, id);
                    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
                }
            }
        }
        prevBegin = begin, prevEnd = runs.size();
    }
    std::vector<std::int32_t> blobOf(runs.size(), -1);
    std::vector<std::int32_t> ofRun(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int root = Find(parent, int(i));
        if (blobOf[root] < 0) {
            blobOf[root] = int(blobs.size());
            blobs.push_back({});
        }
        const int b = blobOf[root];
        ofRun[i] = b;
        const Run& r = runs[i];
        Blob& blob = blobs[b];
        const QRect rr(area_.left() + r.x0, area_.top() + r.y, r.x1 - r.x0, 1);
        blob.bounds = blob.runCount ? blob.bounds.united(rr) : rr;
        ++blob.runCount;
        blob.pixels += r.x1 - r.x0;
        blob.mass += sums[i] / 255.0;
    }
    // The runs grouped by blob, each group top to bottom, in picture coordinates.
    std::size_t next = 0;
    for (Blob& b : blobs) b.firstRun = next, next += b.runCount;
    std::vector<std::size_t> fill(blobs.size());
    for (std::size_t b = 0; b < blobs.size(); ++b) fill[b] = blobs[b].firstRun;
    sorted.resize(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        sorted[fill[ofRun[i]]++] = {area_.top() + runs[i].y, area_.left() + runs[i].x0,
                                    area_.left() + runs[i].x1};
}
