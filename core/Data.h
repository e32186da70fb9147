// The data model: captured points and the named lines that own them.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using TColor = std::uint32_t;  // 0x00BBGGRR: red in the low byte

enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot };

// A position as fractions of the drawn picture rectangle: 0 at its left/top edge, 1 at its
// right/bottom edge, y growing downwards.
struct RelPoint {
    double relX = 0, relY = 0;
};

// The error bars of one point: where their ends are and the value each end stands for (a cache of the
// calibration, like the point's own x and y). The ends are kept as offsets from the point's place (in
// the same fractions of the picture), so the bars move with their point exactly, and a move undone
// puts them back to the bit. The upper end is always there; the others only when captured. The value
// of an end that is not there is NaN.
struct ErrorBars {
    RelPoint high, low, left, right;  // offsets from the point
    bool hasLow = false, hasLeft = false, hasRight = false;
    double yHigh, yLow, xLow, xHigh;  // y of the upper and lower ends, x of the left and right ends

    ErrorBars();
    bool operator==(const ErrorBars& other) const;
};

// One captured point: its place on the picture (fixed at capture) and its chart values (a cache of the
// calibration, recomputed whenever the calibration changes).
class DataPoint {
public:
    DataPoint();
    virtual ~DataPoint();
    // Copies hold copies of the error bars.
    DataPoint(const DataPoint& other);
    DataPoint& operator=(const DataPoint& other);

    double relX, relY, x, y;
    // Null for a point without error bars (nearly every point), so they cost one pointer.
    std::unique_ptr<ErrorBars> bars;
};

// One named line: pen attributes and the points in capture order. Owns its points.
class DataPointList {
public:
    DataPointList(TColor color, TPenStyle style, QString name, int width);
    virtual ~DataPointList();
    DataPointList(const DataPointList&) = delete;
    DataPointList& operator=(const DataPointList&) = delete;

    int PointCount() const;
    // Appends and takes ownership when it returns true; on false the caller still owns the point.
    bool AddPoint(DataPoint* point);
    void DeleteLastPoint();
    void ClearPoints();
    // nullptr when index is out of range; the line keeps ownership.
    DataPoint* GetPoint(int index) const;
    // The point at an index known to be in range, without the check: for loops over every point.
    const DataPoint& At(int index) const { return *points[static_cast<std::size_t>(index)]; }
    // Puts a point in another place; its chart values are the caller's to recompute. Points change
    // place through here only, so that PointsStamp follows them. The point's error bars move with it
    // (their values are the caller's to recompute too).
    void MovePoint(int index, double relX, double relY);
    // Which points the line holds: a value no other line and no other state of this line's points has
    // had in this process (the pen fields are not part of it).
    std::pair<std::uint64_t, std::uint64_t> PointsStamp() const { return {serial, changes}; }

    QString name;
    TColor color;
    int width;
    TPenStyle style;

private:
    std::vector<std::unique_ptr<DataPoint>> points;
    std::uint64_t serial;       // unique to this line
    std::uint64_t changes = 0;  // counts every change of its points
};

using LineList = std::vector<std::unique_ptr<DataPointList>>;

// Destroys every line (each with its points) in index order and empties the list.
void FreeAllLines(LineList& lines);
