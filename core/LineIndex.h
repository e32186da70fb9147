// Where a line's points lie, run by run: the bounds of each run of consecutive points, and of runs of
// runs, in relative coordinates. A drawing uses it to pass over a whole run that lies outside the view,
// or on one pixel of it, without looking at its points.
#pragma once

#include <cstdint>
#include <vector>

class DataPointList;

class LineIndex {
public:
    static constexpr int kRun = 16;  // points in a run, and runs in a run of the next level (2^4)

    // Bounds in relative coordinates. A run holding a coordinate that is not a finite number reaches
    // everywhere: its points are always looked at one by one.
    struct Box {
        double minX, minY, maxX, maxY;
    };

    explicit LineIndex(const DataPointList& line);

    // Level 0 holds the runs of points: box i bounds points i * kRun to (i + 1) * kRun, the last of
    // them being the first of the next run (so the segment between two runs lies in the first one's
    // box). Box i of level k > 0 bounds boxes i * kRun to (i + 1) * kRun - 1 of level k - 1. The top
    // level has one box.
    int Levels() const { return static_cast<int>(levels_.size()); }
    const std::vector<Box>& Level(int k) const { return levels_[static_cast<std::size_t>(k)]; }
    // The points box i of level k starts at.
    static long long FirstPoint(int level, long long box) { return box << (4 * (level + 1)); }

    // In which directions the points of box i of level k (with the next box's first) go, coordinate by
    // coordinate: kRising bits when each point's coordinate is at least its forerunner's, kFalling bits
    // when at most. A drawing that sees a box span two neighbouring pixels along a coordinate its points
    // go one way in knows their pixels, in order, without looking at them.
    enum Order : unsigned char { kXRising = 1, kXFalling = 2, kYRising = 4, kYFalling = 8 };
    unsigned char BoxOrder(int level, std::size_t box) const {
        return facts_[static_cast<std::size_t>(level)][box].order;
    }

    // The longest step between consecutive points of box i of level k (with the next box's first), along
    // each coordinate; infinite when a coordinate is not a finite number. A drawing that sees a box on one
    // column whose points go one way along y in steps of less than half a pixel knows their pixels: every
    // one between its ends, in order (and likewise for a row).
    struct Step {
        double x, y;
    };
    Step BoxStep(int level, std::size_t box) const {
        return facts_[static_cast<std::size_t>(level)][box].step;
    }

    // A number box i of level k has had since it was last made: no other box of any line, nor this box
    // with other points, has had it in this process. A drawing can keep what it made of a box under it.
    std::uint64_t BoxGeneration(int level, std::size_t box) const {
        return facts_[static_cast<std::size_t>(level)][box].generation;
    }

    // The points' places, in one block: what a look at the points of a run reads.
    double PlaceX(int i) const { return places_[static_cast<std::size_t>(i)].x; }
    double PlaceY(int i) const { return places_[static_cast<std::size_t>(i)].y; }

    // Kept in step with the line: points appended at the end, removed from the end, or one moved.
    void Appended(const DataPointList& line, int first);
    void Truncated(const DataPointList& line);
    void Moved(const DataPointList& line, int index);

private:
    void BuildRun(const DataPointList& line, std::size_t run);
    void RebuildAbove(std::size_t firstRun, std::size_t lastRun);

    struct Place {
        double x, y;
    };
    std::vector<Place> places_;
    // What else is known of a box.
    struct Facts {
        std::uint64_t generation = 0;
        Step step{0, 0};
        unsigned char order = 0;
    };
    // Both sized alike, level by level.
    void ResizeLevel(std::size_t k, std::size_t boxes);
    std::vector<std::vector<Box>> levels_;
    std::vector<std::vector<Facts>> facts_;
};
