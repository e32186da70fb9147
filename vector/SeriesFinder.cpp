#include "vector/SeriesFinder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace pdfvector {
namespace {

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void Add(Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    double W() const { return x1 - x0; }
    double H() const { return y1 - y0; }
    Point Centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
};

Box BoxOf(const Subpath& s) {
    Box b;
    for (Point p : s.points) b.Add(p);
    return b;
}
Box BoxOf(const Path& path) {
    Box b;
    for (const Subpath& s : path.subpaths)
        for (Point p : s.points) b.Add(p);
    return b;
}

// Axis-parallel within a hundredth of a thousandth of a point: producers that round coordinates
// keep horizontal and vertical lines exact.
constexpr double kFlat = 1e-5;

// The subpath's vertices without a last one that repeats the first.
std::vector<Point> Vertices(const Subpath& s) {
    std::vector<Point> v;
    // Without repeated vertices (some producers close a rectangle by drawing to its corners twice).
    for (Point p : s.points)
        if (v.empty() || std::abs(v.back().x - p.x) > kFlat || std::abs(v.back().y - p.y) > kFlat)
            v.push_back(p);
    if (v.size() > 2 && std::abs(v.front().x - v.back().x) <= kFlat &&
        std::abs(v.front().y - v.back().y) <= kFlat)
        v.pop_back();
    // Without vertices in the middle of an axis-parallel side (a rectangle begun halfway along one).
    if (v.size() > 4) {
        std::vector<Point> corners;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const Point a = v[(i + v.size() - 1) % v.size()], b = v[i], c = v[(i + 1) % v.size()];
            const bool straight = (std::abs(a.x - b.x) <= kFlat && std::abs(b.x - c.x) <= kFlat) ||
                                  (std::abs(a.y - b.y) <= kFlat && std::abs(b.y - c.y) <= kFlat);
            if (!straight) corners.push_back(b);
        }
        if (corners.size() == 4) return corners;
    }
    return v;
}

bool IsSegment(const Subpath& s) {
    const std::vector<Point> v = Vertices(s);
    return v.size() == 2 && !s.curved && !s.closed;
}
bool IsHorizontal(const Subpath& s) {
    return IsSegment(s) && std::abs(s.points[0].y - s.points[1].y) <= kFlat;
}
bool IsVertical(const Subpath& s) {
    return IsSegment(s) && std::abs(s.points[0].x - s.points[1].x) <= kFlat;
}

bool IsRectangle(const Subpath& s) {
    const std::vector<Point> v = Vertices(s);
    if (v.size() != 4 || s.curved) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Point a = v[i], b = v[(i + 1) % 4];
        if (std::abs(a.x - b.x) > kFlat && std::abs(a.y - b.y) > kFlat) return false;
    }
    return true;
}

std::string StyleKey(const Path& p) {
    std::string key = std::to_string(p.stroke) + "/" + std::to_string(std::lround(p.width * 1000));
    for (double d : p.dash) key += "," + std::to_string(std::lround(d * 1000));
    return key;
}

// What must be equal for two small paths to be the same marker: paint, colours, width and the number
// of vertices of each subpath. The shapes themselves are compared with a tolerance (SameShape), since
// producers that round coordinates to 0.01 pt draw one marker with slightly different offsets.
std::string ShapeKey(const Path& p) {
    std::string key = std::to_string(p.paint) + ":" + std::to_string(p.stroke) + ":" +
                      std::to_string(p.fill) + ":" + std::to_string(std::lround(p.width * 100));
    for (const Subpath& s : p.subpaths) key += "|" + std::to_string(s.points.size());
    return key;
}

bool SameShape(const Path& a, const Path& b) {
    const Point ca = BoxOf(a).Centre(), cb = BoxOf(b).Centre();
    constexpr double kShapeTolerance = 0.03;  // points: a few of the coarsest producers' rounding steps
    for (std::size_t i = 0; i < a.subpaths.size(); ++i)
        for (std::size_t j = 0; j < a.subpaths[i].points.size(); ++j) {
            const Point p = a.subpaths[i].points[j], q = b.subpaths[i].points[j];
            if (std::abs((p.x - ca.x) - (q.x - cb.x)) > kShapeTolerance ||
                std::abs((p.y - ca.y) - (q.y - cb.y)) > kShapeTolerance)
                return false;
        }
    return true;
}

}  // namespace

int Series::PointCount() const {
    int n = 0;
    for (const auto& part : parts) n += int(part.size());
    return n;
}

const char* KindName(SeriesKind kind) {
    switch (kind) {
        case SeriesKind::Line:
            return "line";
        case SeriesKind::Markers:
            return "markers";
        case SeriesKind::ErrorBars:
            return "error bars";
    }
    return "line";
}

PageData FindSeries(const VectorPage& page) {
    PageData out;
    const double pageW = std::max(page.cropBox.width(), 1.0), pageH = std::max(page.cropBox.height(), 1.0);
    const double pageArea = pageW * pageH;

    // The plot frame: the smallest large rectangle (stroked or filled) or the box of the long
    // axis-parallel segments, whichever is smaller.
    // Sizes count against the extent of everything drawn, so a chart placed small on a large page
    // (a figure in a paper) is read as well as a chart that is the page.
    Box drawn;
    for (const Path& p : page.paths)
        for (const Subpath& s : p.subpaths)
            for (Point q : s.points) drawn.Add(q);
    const double drawnW = std::max(drawn.W(), 1.0), drawnH = std::max(drawn.H(), 1.0);
    std::vector<Box> frames;
    Box longLines;
    int longH = 0, longV = 0;
    for (const Path& p : page.paths)
        for (const Subpath& s : p.subpaths) {
            const Box b = BoxOf(s);
            // A filled rectangle under everything drawn is a background, not a frame.
            const bool background = b.W() * b.H() >= 0.98 * pageArea ||
                                    (!(p.paint & kStroke) && b.W() * b.H() >= 0.98 * drawnW * drawnH);
            if (IsRectangle(s) && b.W() >= 0.15 * drawnW && b.H() >= 0.15 * drawnH && !background)
                frames.push_back(b);
            if ((p.paint & kStroke) && IsHorizontal(s) && b.W() >= 0.15 * drawnW)
                longLines.Add(s.points[0]), longLines.Add(s.points[1]), ++longH;
            if ((p.paint & kStroke) && IsVertical(s) && b.H() >= 0.15 * drawnH)
                longLines.Add(s.points[0]), longLines.Add(s.points[1]), ++longV;
        }
    // The frame: the smallest rectangle with long lines on two of its edges or more (spines, axis
    // lines), else the box of the long lines (grid lines spanning a plot area drawn without a frame of
    // its own, inside a larger chart area), else the smallest rectangle.
    std::vector<std::pair<Point, Point>> longSegments;
    for (const Path& p : page.paths)
        if (p.paint & kStroke)
            for (const Subpath& s : p.subpaths) {
                const Box b = BoxOf(s);
                if ((IsHorizontal(s) && b.W() >= 0.15 * drawnW) || (IsVertical(s) && b.H() >= 0.15 * drawnH))
                    longSegments.push_back({s.points[0], s.points[1]});
            }
    const auto edgesWithLines = [&](const Box& r) {
        const double t = std::max(0.02, 1e-4 * std::hypot(pageW, pageH));
        bool edge[4] = {false, false, false, false};
        for (const auto& [a, b] : longSegments) {
            if (std::abs(a.y - b.y) <= kFlat) {
                edge[0] = edge[0] || std::abs(a.y - r.y0) <= t;
                edge[1] = edge[1] || std::abs(a.y - r.y1) <= t;
            } else {
                edge[2] = edge[2] || std::abs(a.x - r.x0) <= t;
                edge[3] = edge[3] || std::abs(a.x - r.x1) <= t;
            }
        }
        return int(edge[0]) + int(edge[1]) + int(edge[2]) + int(edge[3]);
    };
    const Box* best = nullptr;
    for (const Box& b : frames)
        if (edgesWithLines(b) >= 2 && (!best || b.W() * b.H() < best->W() * best->H())) best = &b;
    if (!best && longH > 0 && longV > 0) best = &longLines;
    if (!best)
        for (const Box& b : frames)
            if (!best || b.W() * b.H() < best->W() * best->H()) best = &b;
    if (best) out.plotBox = QRectF(QPointF(best->x0, best->y0), QPointF(best->x1, best->y1));
    const Box frame{out.plotBox.left(), out.plotBox.top(), out.plotBox.right(), out.plotBox.bottom()};
    const bool haveFrame = !out.plotBox.isEmpty();
    const double tol = std::max(0.02, 1e-4 * std::hypot(pageW, pageH));  // "on the frame" (points)
    const double tickMax = 0.05 * std::max(frame.W(), frame.H());
    const auto near = [&](double a, double b) { return std::abs(a - b) <= tol; };

    // What one subpath is as furniture; records ticks.
    const auto furniture = [&](const Subpath& s, std::uint8_t paint, bool record) {
        if (!haveFrame) return false;
        const Box b = BoxOf(s);
        if (IsRectangle(s)) {
            if (near(b.x0, frame.x0) && near(b.x1, frame.x1) && near(b.y0, frame.y0) && near(b.y1, frame.y1))
                return true;
            // A background or a border around the frame (the figure's own patch, the chart area's).
            if (b.x0 <= frame.x0 + tol && b.x1 >= frame.x1 - tol && b.y0 <= frame.y0 + tol &&
                b.y1 >= frame.y1 - tol)
                return true;
            return false;
        }
        if (!(paint & kStroke)) return false;
        if (IsHorizontal(s)) {
            const double y = s.points[0].y;
            // Frame edges, axis lines and grid lines span (nearly) the whole frame; an axis line may
            // run from the first tick to the last only, so on an edge a long part is enough.
            const bool onEdge = near(y, frame.y0) || near(y, frame.y1);
            if (y >= frame.y0 - tol && y <= frame.y1 + tol && b.x0 >= frame.x0 - tol &&
                b.x1 <= frame.x1 + tol &&
                (b.W() >= 0.97 * frame.W() || (onEdge && b.W() >= 0.5 * frame.W()))) {
                if (record && b.W() >= 0.97 * frame.W()) out.gridLines[kLeft].push_back({y, 0});
                return true;
            }
            // A tick on the left or right edge: one end on it.
            if (b.W() <= tickMax && y >= frame.y0 - tol && y <= frame.y1 + tol) {
                for (Edge e : {kLeft, kRight}) {
                    const double x = e == kLeft ? frame.x0 : frame.x1;
                    if (near(b.x0, x) || near(b.x1, x)) {
                        if (record) out.ticks[e].push_back({y, b.W()});
                        return true;
                    }
                }
            }
            return false;
        }
        if (IsVertical(s)) {
            const double x = s.points[0].x;
            const bool onEdge = near(x, frame.x0) || near(x, frame.x1);
            if (x >= frame.x0 - tol && x <= frame.x1 + tol && b.y0 >= frame.y0 - tol &&
                b.y1 <= frame.y1 + tol &&
                (b.H() >= 0.97 * frame.H() || (onEdge && b.H() >= 0.5 * frame.H()))) {
                if (record && b.H() >= 0.97 * frame.H()) out.gridLines[kBottom].push_back({x, 0});
                return true;
            }
            if (b.H() <= tickMax && x >= frame.x0 - tol && x <= frame.x1 + tol) {
                for (Edge e : {kBottom, kTop}) {
                    const double y = e == kBottom ? frame.y0 : frame.y1;
                    if (near(b.y0, y) || near(b.y1, y)) {
                        if (record) out.ticks[e].push_back({x, b.H()});
                        return true;
                    }
                }
            }
        }
        return false;
    };

    // Paths with what is left of them once the furniture is taken out.
    struct Kept {
        int index;
        Path path;
    };
    std::vector<Kept> kept;
    // A legend: a filled closed shape inside the frame, larger than a marker, with text inside it.
    // What is drawn inside it after it (the sample lines and markers) belongs to no series.
    std::vector<std::pair<Box, int>> legends;  // box, drawing order
    if (haveFrame) {
        for (const Path& p : page.paths) {
            if (!(p.paint & kFill) || p.subpaths.size() != 1 || !p.subpaths[0].closed) continue;
            const Box b = BoxOf(p);
            const bool inside = b.x0 >= frame.x0 - tol && b.x1 <= frame.x1 + tol && b.y0 >= frame.y0 - tol &&
                                b.y1 <= frame.y1 + tol;
            if (!inside || std::max(b.W(), b.H()) <= 0.05 * std::max(drawnW, drawnH) ||
                b.W() * b.H() > 0.5 * frame.W() * frame.H())
                continue;
            const bool text = std::any_of(page.texts.begin(), page.texts.end(), [&](const TextRun& t) {
                return t.order > p.order && t.start.x >= b.x0 && t.start.x <= b.x1 && t.start.y >= b.y0 &&
                       t.start.y <= b.y1;
            });
            if (text && legends.size() < 16) legends.push_back({b, p.order});
        }
    }
    const auto inLegend = [&](const Path& p) {
        const Box b = BoxOf(p);
        for (const auto& [box, order] : legends)
            if (p.order >= order && b.x0 >= box.x0 && b.x1 <= box.x1 && b.y0 >= box.y0 && b.y1 <= box.y1)
                return true;
        return false;
    };
    for (int i = 0; i < int(page.paths.size()); ++i) {
        const Path& p = page.paths[std::size_t(i)];
        if (inLegend(p)) {
            ++out.furniturePaths;
            continue;
        }
        // The path's paint and place without its subpaths (copied below, those that are no furniture).
        Path rest;
        rest.paint = p.paint, rest.stroke = p.stroke, rest.fill = p.fill, rest.width = p.width,
        rest.dash = p.dash;
        rest.form = p.form, rest.formOrigin = p.formOrigin, rest.order = p.order;
        for (const Subpath& s : p.subpaths)
            if (!furniture(s, p.paint, true)) rest.subpaths.push_back(s);
        if (rest.subpaths.empty()) {
            ++out.furniturePaths;
            continue;
        }
        // A fill-only shape larger than a marker is an area (a legend box, a bar): not a series here.
        const Box b = BoxOf(rest);
        const bool small = std::max(b.W(), b.H()) <= 0.05 * std::max(drawnW, drawnH);
        if (!(p.paint & kStroke) && !small) continue;
        kept.push_back({i, std::move(rest)});
    }
    // Without tick marks on an edge, the grid lines across the frame (and the frame's own edges) stand
    // where the ticks would: a chart drawn with a grid and no ticks is calibrated from them.
    for (Edge e : {kBottom, kLeft}) {
        auto& lines = out.gridLines[e];
        if (lines.empty()) continue;
        lines.push_back({e == kBottom ? frame.x0 : frame.y0, 0});
        lines.push_back({e == kBottom ? frame.x1 : frame.y1, 0});
    }
    for (auto* list : {&out.ticks[0], &out.ticks[1], &out.ticks[2], &out.ticks[3], &out.gridLines[kBottom],
                       &out.gridLines[kLeft]}) {
        auto& t = *list;
        std::sort(t.begin(), t.end(), [](const Tick& a, const Tick& b) { return a.position < b.position; });
        // One tick per place (a tick drawn twice, or in and out of the frame).
        t.erase(std::unique(t.begin(), t.end(),
                            [&](const Tick& a, const Tick& b) { return near(a.position, b.position); }),
                t.end());
    }

    // Markers: small shapes repeated with the same shape and paint at three places or more.
    std::map<std::string, std::vector<std::size_t>> shapes;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Box b = BoxOf(kept[k].path);
        if (std::max(b.W(), b.H()) > 0.05 * std::max(drawnW, drawnH)) continue;
        const Path& p = kept[k].path;
        bool closedOrForm = p.form >= 0;
        for (const Subpath& s : p.subpaths) closedOrForm = closedOrForm || s.closed || s.curved;
        // Axis-parallel strokes alone are error bars or their caps, told apart below; a "+" (one
        // stroke each way) stays a marker.
        bool segmentsOnly = true;
        for (const Subpath& s : p.subpaths) segmentsOnly = segmentsOnly && (IsHorizontal(s) || IsVertical(s));
        const bool plus =
            p.subpaths.size() == 2 && IsHorizontal(p.subpaths[0]) != IsHorizontal(p.subpaths[1]);
        if (!closedOrForm || (segmentsOnly && !plus)) continue;
        shapes[ShapeKey(p)].push_back(k);
    }
    std::vector<bool> used(kept.size(), false);
    std::vector<Series> markers;
    std::vector<std::vector<std::size_t>> shapeGroups;
    for (auto& [key, candidates] : shapes) {
        std::vector<std::vector<std::size_t>> groups;
        for (std::size_t k : candidates) {
            auto g = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::size_t>& group) {
                return SameShape(kept[group[0]].path, kept[k].path);
            });
            if (g != groups.end())
                g->push_back(k);
            else if (groups.size() < 64)
                groups.push_back({k});
        }
        for (auto& g : groups) shapeGroups.push_back(std::move(g));
    }
    // In the order the page draws them.
    std::sort(shapeGroups.begin(), shapeGroups.end(),
              [](const auto& a, const auto& b) { return a[0] < b[0]; });
    for (const auto& members : shapeGroups) {
        if (members.size() < 3) continue;
        Series s;
        s.kind = SeriesKind::Markers;
        const Path& first = kept[members[0]].path;
        s.colour = (first.paint & kFill) ? first.fill : first.stroke;
        s.width = first.width;
        s.parts.emplace_back();
        for (std::size_t k : members) {
            const Path& p = kept[k].path;
            // A marker drawn as a Form sits at the Form's origin; one drawn in place at its box centre.
            s.parts[0].push_back(p.form >= 0 ? p.formOrigin : BoxOf(p).Centre());
            s.paths.push_back(kept[k].index);
            used[k] = true;
        }
        markers.push_back(std::move(s));
    }

    // Segments: paths made of two-point axis-parallel pieces only, by style.
    std::map<std::string, std::vector<std::size_t>> segmentGroups, lineGroups;
    std::vector<std::string> lineOrder, segmentOrder;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (used[k] || !(kept[k].path.paint & kStroke)) continue;
        const Path& p = kept[k].path;
        bool allSegments = true;
        for (const Subpath& s : p.subpaths) allSegments = allSegments && (IsHorizontal(s) || IsVertical(s));
        const std::string key = StyleKey(p);
        auto& groups = allSegments ? segmentGroups : lineGroups;
        auto& order = allSegments ? segmentOrder : lineOrder;
        if (groups.find(key) == groups.end()) order.push_back(key);
        groups[key].push_back(k);
    }
    // A segment group is error bars when it has two bars or more that are not all on one line; caps are
    // the groups whose segments all sit centred on the ends of another group's bars, across them.
    struct SegmentSet {
        std::string key;
        std::vector<std::pair<Point, Point>> segments;
        std::vector<int> paths;
        const Path* first;
    };
    std::vector<SegmentSet> sets;
    for (const std::string& key : segmentOrder) {
        SegmentSet set{key, {}, {}, &kept[segmentGroups[key][0]].path};
        for (std::size_t k : segmentGroups[key]) {
            for (const Subpath& s : kept[k].path.subpaths) set.segments.push_back({s.points[0], s.points[1]});
            set.paths.push_back(kept[k].index);
        }
        sets.push_back(std::move(set));
    }
    // The segment ends of each set on a grid of the tolerance, so that finding an end near a point
    // looks at nine cells instead of every segment.
    const auto cell = [tol](double v) { return std::llround(std::floor(v / tol)); };
    std::vector<std::set<std::pair<long long, long long>>> ends(sets.size());
    for (std::size_t j = 0; j < sets.size(); ++j)
        for (const auto& [c, d] : sets[j].segments)
            for (Point end : {c, d}) ends[j].insert({cell(end.x), cell(end.y)});
    const auto nearEnd = [&](std::size_t j, Point p) {
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                if (ends[j].count({cell(p.x) + dx, cell(p.y) + dy})) return true;
        return false;
    };
    std::vector<bool> isCaps(sets.size(), false);
    // Caps are looked for among a few dozen styles at most; a page with more is read without them.
    for (std::size_t i = 0; i < sets.size() && sets.size() <= 64; ++i)
        for (std::size_t j = 0; j < sets.size() && !isCaps[i]; ++j) {
            if (i == j || sets[j].segments.size() < sets[i].segments.size() / 2) continue;
            bool all = true;
            for (const auto& [a, b] : sets[i].segments) {
                all = nearEnd(j, {(a.x + b.x) / 2, (a.y + b.y) / 2});
                if (!all) break;
            }
            isCaps[i] = all;
        }
    std::vector<Series> bars, lines;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (isCaps[i]) continue;
        const SegmentSet& set = sets[i];
        Series s;
        s.colour = set.first->stroke;
        s.width = set.first->width;
        s.dash = set.first->dash;
        s.paths = set.paths;
        bool oneLine = true;
        for (const auto& seg : set.segments) {
            const auto& ref = set.segments[0];
            const bool h = std::abs(seg.first.y - seg.second.y) <= kFlat,
                       hr = std::abs(ref.first.y - ref.second.y) <= kFlat;
            oneLine = oneLine && h == hr &&
                      (h ? std::abs(seg.first.y - ref.first.y) <= kFlat
                         : std::abs(seg.first.x - ref.first.x) <= kFlat);
        }
        s.kind = set.segments.size() >= 2 && !oneLine ? SeriesKind::ErrorBars : SeriesKind::Line;
        for (const auto& [a, b] : set.segments) s.parts.push_back({a, b});
        (s.kind == SeriesKind::ErrorBars ? bars : lines).push_back(std::move(s));
    }
    for (const std::string& key : lineOrder) {
        Series s;
        const Path& first = kept[lineGroups[key][0]].path;
        s.kind = SeriesKind::Line;
        s.colour = first.stroke;
        s.width = first.width;
        s.dash = first.dash;
        for (std::size_t k : lineGroups[key]) {
            for (Subpath& sub : kept[k].path.subpaths) {
                const bool close = sub.closed && sub.points.size() > 2;
                s.parts.push_back(std::move(sub.points));
                if (close) {
                    const Point first = s.parts.back().front();
                    s.parts.back().push_back(first);
                }
            }
            s.paths.push_back(kept[k].index);
        }
        lines.push_back(std::move(s));
    }
    int n = 0;
    for (Series& s : lines) s.name = QStringLiteral("Line %1").arg(++n), out.series.push_back(std::move(s));
    n = 0;
    for (Series& s : markers)
        s.name = QStringLiteral("Markers %1").arg(++n), out.series.push_back(std::move(s));
    n = 0;
    for (Series& s : bars)
        s.name = QStringLiteral("Error bars %1").arg(++n), out.series.push_back(std::move(s));
    return out;
}

}  // namespace pdfvector
