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

// One captured point: its place on the picture (fixed at capture) and its chart values (a cache of the
// calibration, recomputed whenever the calibration changes).
class DataPoint {
public:
    DataPoint();
    virtual ~DataPoint();

    double relX, relY, x, y;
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
    // place through here only, so that PointsStamp follows them.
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
