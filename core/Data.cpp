#include "core/Data.h"

#include <atomic>
#include <climits>
#include <limits>
#include <utility>

namespace {

std::atomic<std::uint64_t> lineSerials{0};

}  // namespace

ErrorBars::ErrorBars()
    : yHigh(std::numeric_limits<double>::quiet_NaN()), yLow(yHigh), xLow(yHigh), xHigh(yHigh) {}

bool ErrorBars::operator==(const ErrorBars& o) const {
    const auto same = [](RelPoint a, RelPoint b) { return a.relX == b.relX && a.relY == b.relY; };
    const auto sameValue = [](double a, double b) { return a == b || (a != a && b != b); };
    return same(high, o.high) && same(low, o.low) && same(left, o.left) && same(right, o.right) &&
           hasLow == o.hasLow && hasLeft == o.hasLeft && hasRight == o.hasRight &&
           sameValue(yHigh, o.yHigh) && sameValue(yLow, o.yLow) && sameValue(xLow, o.xLow) &&
           sameValue(xHigh, o.xHigh);
}

DataPoint::DataPoint() : relX(0), relY(0), x(0), y(0) {}

DataPoint::~DataPoint() = default;

DataPoint::DataPoint(const DataPoint& o)
    : relX(o.relX),
      relY(o.relY),
      x(o.x),
      y(o.y),
      bars(o.bars ? std::make_unique<ErrorBars>(*o.bars) : nullptr) {}

DataPoint& DataPoint::operator=(const DataPoint& o) {
    if (this == &o) return *this;
    relX = o.relX, relY = o.relY, x = o.x, y = o.y;
    bars = o.bars ? std::make_unique<ErrorBars>(*o.bars) : nullptr;
    return *this;
}

DataPointList::DataPointList(TColor color, TPenStyle style, QString name, int width)
    : name(std::move(name)),
      color(color),
      width(width),
      style(style),
      serial(lineSerials.fetch_add(1, std::memory_order_relaxed) + 1) {}

DataPointList::~DataPointList() {
    ClearPoints();
}

int DataPointList::PointCount() const {
    return static_cast<int>(points.size());
}

bool DataPointList::AddPoint(DataPoint* point) {
    // The count is an int everywhere (grid rows, indices), so the line stops growing before it wraps.
    if (points.size() >= static_cast<std::size_t>(INT_MAX - 2)) return false;
    try {
        // The unique_ptr is built in place only after any reallocation succeeded, so a throw here
        // leaves the point with the caller.
        points.emplace_back(point);
    } catch (...) {
        return false;
    }
    ++changes;
    return true;
}

void DataPointList::DeleteLastPoint() {
    if (points.empty()) return;
    points.pop_back();
    ++changes;
}

void DataPointList::ClearPoints() {
    // Destroy in index order, then empty the list.
    for (auto& p : points) p.reset();
    points.clear();
    ++changes;
}

void DataPointList::MovePoint(int at, double relX, double relY) {
    DataPoint* p = GetPoint(at);
    if (!p) return;
    p->relX = relX;
    p->relY = relY;
    ++changes;
}

DataPoint* DataPointList::GetPoint(int index) const {
    if (index < 0 || index >= PointCount()) return nullptr;
    return points[static_cast<std::size_t>(index)].get();
}

void FreeAllLines(LineList& lines) {
    if (lines.empty()) return;
    for (auto& line : lines) line.reset();
    lines.clear();
}
