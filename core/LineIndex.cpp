#include "core/LineIndex.h"

#include "core/Data.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr LineIndex::Box kEmpty{kInf, kInf, -kInf, -kInf};
constexpr LineIndex::Box kEverywhere{-kInf, -kInf, kInf, kInf};

void Extend(LineIndex::Box& b, const DataPoint& p) {
    if (!std::isfinite(p.relX) || !std::isfinite(p.relY)) {
        b = kEverywhere;
        return;
    }
    b.minX = std::min(b.minX, p.relX), b.maxX = std::max(b.maxX, p.relX);
    b.minY = std::min(b.minY, p.relY), b.maxY = std::max(b.maxY, p.relY);
}

void Extend(LineIndex::Box& b, const LineIndex::Box& c) {
    b.minX = std::min(b.minX, c.minX), b.maxX = std::max(b.maxX, c.maxX);
    b.minY = std::min(b.minY, c.minY), b.maxY = std::max(b.maxY, c.maxY);
}

// The longer of a step so far and a step d (as a distance); infinite when d is not a finite number.
double Longer(double step, double d) {
    return std::isfinite(d) ? std::max(step, std::abs(d)) : kInf;
}

std::uint64_t NextGeneration() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::size_t Groups(std::size_t n) {
    return (n + LineIndex::kRun - 1) / LineIndex::kRun;
}

}  // namespace

LineIndex::LineIndex(const DataPointList& line) {
    const auto count = static_cast<std::size_t>(line.PointCount());
    places_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const DataPoint& p = line.At(static_cast<int>(i));
        places_[i] = {p.relX, p.relY};
    }
    ResizeLevel(0, Groups(count));
    for (std::size_t r = 0; r < levels_[0].size(); ++r) BuildRun(line, r);
    if (!levels_[0].empty()) RebuildAbove(0, levels_[0].size() - 1);
}

void LineIndex::BuildRun(const DataPointList& line, std::size_t run) {
    const auto count = static_cast<std::size_t>(line.PointCount());
    const std::size_t first = run * kRun,
                      last = std::min(first + kRun, count - 1);  // the next run's first too
    Box b = kEmpty;
    Facts facts;
    facts.order = kXRising | kXFalling | kYRising | kYFalling;
    for (std::size_t i = first; i <= last; ++i) {
        const DataPoint& p = line.At(static_cast<int>(i));
        Extend(b, p);
        if (i > first) {
            const DataPoint& q = line.At(static_cast<int>(i - 1));
            // Comparisons with a coordinate that is not a number are false: such a run has no order
            // (and its box reaches everywhere).
            if (!(p.relX >= q.relX)) facts.order &= ~kXRising;
            if (!(p.relX <= q.relX)) facts.order &= ~kXFalling;
            if (!(p.relY >= q.relY)) facts.order &= ~kYRising;
            if (!(p.relY <= q.relY)) facts.order &= ~kYFalling;
            facts.step.x = Longer(facts.step.x, p.relX - q.relX);
            facts.step.y = Longer(facts.step.y, p.relY - q.relY);
        }
    }
    facts.generation = NextGeneration();
    levels_[0][run] = b;
    facts_[0][run] = facts;
}

// The boxes above runs firstRun to lastRun made again from the level below, levels added or dropped so
// that the top one has a single box.
void LineIndex::RebuildAbove(std::size_t firstRun, std::size_t lastRun) {
    std::size_t lo = firstRun, hi = lastRun;
    for (std::size_t k = 0; levels_[k].size() > 1; ++k) {
        if (k + 1 == levels_.size()) lo = 0, hi = levels_[k].size() - 1;  // a new level is made whole
        ResizeLevel(k + 1, Groups(levels_[k].size()));
        const std::vector<Box>& below = levels_[k];
        std::vector<Box>& above = levels_[k + 1];
        lo /= kRun, hi /= kRun;
        for (std::size_t i = lo; i <= hi && i < above.size(); ++i) {
            Box b = kEmpty;
            // Neighbouring boxes share a point, so points that go one way in each go that way in all.
            Facts facts;
            facts.order = kXRising | kXFalling | kYRising | kYFalling;
            const std::size_t end = std::min((i + 1) * kRun, below.size());
            for (std::size_t c = i * kRun; c < end; ++c) {
                const Facts& f = facts_[k][c];
                Extend(b, below[c]);
                facts.order &= f.order;
                facts.step = {Longer(facts.step.x, f.step.x), Longer(facts.step.y, f.step.y)};
            }
            facts.generation = NextGeneration();
            above[i] = b;
            facts_[k + 1][i] = facts;
        }
    }
    // Levels above one that already has a single box are left over from a longer line.
    std::size_t top = 0;
    while (levels_[top].size() > 1) ++top;
    levels_.resize(top + 1);
    facts_.resize(top + 1);
}

void LineIndex::ResizeLevel(std::size_t k, std::size_t boxes) {
    if (levels_.size() <= k) {
        levels_.resize(k + 1);
        facts_.resize(k + 1);
    }
    levels_[k].resize(boxes, kEmpty);
    facts_[k].resize(boxes);
}

void LineIndex::Appended(const DataPointList& line, int first) {
    const auto count = static_cast<std::size_t>(line.PointCount());
    if (first <= 0 || count == 0) {
        *this = LineIndex(line);
        return;
    }
    places_.resize(count);
    for (std::size_t i = static_cast<std::size_t>(first); i < count; ++i) {
        const DataPoint& p = line.At(static_cast<int>(i));
        places_[i] = {p.relX, p.relY};
    }
    // The run before the first new point gains it as the next run's first point.
    const std::size_t from = (static_cast<std::size_t>(first) - 1) / kRun;
    ResizeLevel(0, Groups(count));
    for (std::size_t r = from; r < levels_[0].size(); ++r) BuildRun(line, r);
    RebuildAbove(from, levels_[0].size() - 1);
}

void LineIndex::Truncated(const DataPointList& line) {
    const auto count = static_cast<std::size_t>(line.PointCount());
    if (count == 0) {
        *this = LineIndex(line);
        return;
    }
    places_.resize(count);
    ResizeLevel(0, Groups(count));
    const std::size_t last = levels_[0].size() - 1;
    // The last run lost points, or the run before it the first point of a run that went.
    BuildRun(line, last);
    RebuildAbove(last, last);
}

void LineIndex::Moved(const DataPointList& line, int index) {
    if (index < 0 || index >= line.PointCount()) return;
    const auto i = static_cast<std::size_t>(index);
    places_[i] = {line.At(index).relX, line.At(index).relY};
    const std::size_t run = i / kRun;
    const std::size_t from =
        (i % kRun == 0 && run > 0) ? run - 1 : run;  // a run's first is its forerunner's end
    for (std::size_t r = from; r <= run; ++r) BuildRun(line, r);
    RebuildAbove(from, run);
}
