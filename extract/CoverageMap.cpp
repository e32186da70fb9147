#include "extract/CoverageMap.h"

#include <cmath>
#include <cstring>
#include <numeric>

CoverageMap::CoverageMap(const ColourMatch& match, const std::function<bool()>& cancelled,
                         const std::function<void(int)>& progress) {
    area_ = match.Area();
    if (area_.isEmpty()) return;
    w_ = area_.width(), h_ = area_.height();
    cov_.resize(std::size_t(w_) * h_);
    const int band = std::max(1, (1 << 20) / w_);  // about a megapixel between checks
    for (int y = 0; y < h_; ++y) {
        if (y % band == 0) {
            if (cancelled && cancelled()) {
                cov_.clear();
                return;
            }
            if (progress) progress(int(qint64(y) * 100 / h_));
        }
        match.Row(area_.top() + y, area_.left(), area_.left() + w_, &cov_[std::size_t(y) * w_]);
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
    std::size_t prevBegin = 0, prevEnd = 0;
    const int band = std::max(1, (1 << 20) / std::max(1, w_));
    for (int y = 0; y < h_; ++y) {
        if (y % band == 0 && cancelled && cancelled()) return;
        const std::uint8_t* row = &cov_[std::size_t(y) * w_];
        const std::size_t begin = runs.size();
        std::size_t above = prevBegin;
        for (int x = 0; x < w_;) {
            if (row[x] < ColourMatch::kSolid) {
                ++x;
                // Most of a page has no trace of the colour at all: eight such pixels at a time.
                while (x + 8 <= w_) {
                    std::uint64_t word;
                    std::memcpy(&word, row + x, 8);
                    if (word) break;
                    x += 8;
                }
                continue;
            }
            const int x0 = x;
            while (x < w_ && row[x] >= ColourMatch::kSolid) ++x;
            const int id = int(runs.size());
            runs.push_back({y, x0, x});
            parent.push_back(id);
            while (above < prevEnd && runs[above].x1 < x0) ++above;  // ends left of x0 - 1
            for (std::size_t a = above; a < prevEnd && runs[a].x0 <= x; ++a) {
                const int ra = Find(parent, int(a)), rb = Find(parent, id);
                if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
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
        const std::uint8_t* row = &cov_[std::size_t(r.y) * w_];
        int sum = 0;
        for (int x = r.x0; x < r.x1; ++x) sum += row[x];
        blob.mass += sum / 255.0;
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
