/*
 * Checks who owns captured points: a line takes each point handed to it and frees it on deletion
 * or with itself, and emptying the list of lines takes their points along. MakePoint builds plain
 * points for the tests of order and count, while CountedPoint feeds one shared counter that a test
 * must reset before use.
 */
#include "core/Data.h"

#include <gtest/gtest.h>

namespace {

// A point that counts its destructions, to see that a line frees each point exactly once.
int destroyed = 0;
// Lines hold plain DataPoint pointers, so the count works only because that destructor is virtual;
// the override would not compile otherwise.
struct CountedPoint : DataPoint {
    ~CountedPoint() override { ++destroyed; }
};

// The point comes from a bare new: hand it to a line, which then owns it, or it leaks.
DataPoint* MakePoint(double relX) {
    auto* p = new DataPoint;
    p->relX = relX;
    return p;
}

TEST(DataPoint, StartsAtZero) {
    DataPoint p;
    EXPECT_EQ(p.relX, 0);
    EXPECT_EQ(p.relY, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(DataPointList, KeepsItsFieldsAndStartsEmpty) {
    DataPointList line(0x00FF00, psDashDot, QStringLiteral("Line1"), 5);
    EXPECT_EQ(line.name, "Line1");
    EXPECT_EQ(line.color, 0x00FF00u);
    EXPECT_EQ(line.style, psDashDot);
    EXPECT_EQ(line.width, 5);
    EXPECT_EQ(line.PointCount(), 0);
    EXPECT_EQ(line.GetPoint(0), nullptr);
}

TEST(DataPointList, PointsStayInCaptureOrderAndOutOfRangeGivesNull) {
    DataPointList line(0, psSolid, "A", 1);
    DataPoint* pts[3] = {MakePoint(0.1), MakePoint(0.2), MakePoint(0.3)};
    for (DataPoint* p : pts) ASSERT_TRUE(line.AddPoint(p));
    EXPECT_EQ(line.PointCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line.GetPoint(i), pts[i]);
    EXPECT_EQ(line.GetPoint(-1), nullptr);
    EXPECT_EQ(line.GetPoint(3), nullptr);

    // Frees pts[2], so from here on only pts[0] and pts[1] may be used.
    line.DeleteLastPoint();
    ASSERT_EQ(line.PointCount(), 2);
    EXPECT_EQ(line.GetPoint(0), pts[0]);
    EXPECT_EQ(line.GetPoint(1), pts[1]);
}

TEST(DataPointList, DeleteLastOnEmptyLineChangesNothing) {
    DataPointList line(0, psSolid, "A", 1);
    line.DeleteLastPoint();
    EXPECT_EQ(line.PointCount(), 0);
}

TEST(DataPointList, ClearThenAddGivesOnePoint) {
    DataPointList line(0, psSolid, "A", 1);
    for (int i = 0; i < 5; ++i) line.AddPoint(MakePoint(i));
    line.ClearPoints();
    EXPECT_EQ(line.PointCount(), 0);
    line.AddPoint(MakePoint(0.5));
    ASSERT_EQ(line.PointCount(), 1);
    EXPECT_EQ(line.GetPoint(0)->relX, 0.5);
}

TEST(DataPointList, EveryOwnedPointIsFreedExactlyOnce) {
    destroyed = 0;
    {
        DataPointList line(0, psSolid, "A", 1);
        for (int i = 0; i < 4; ++i) line.AddPoint(new CountedPoint);
        line.DeleteLastPoint();
        EXPECT_EQ(destroyed, 1);
    }
    // One point went with DeleteLastPoint and three with the line; a double free would push the
    // count past four.
    EXPECT_EQ(destroyed, 4);
}

TEST(FreeAllLines, EmptiesTheListAndFreesEveryPoint) {
    LineList lines;
    FreeAllLines(lines);
    EXPECT_TRUE(lines.empty());

    destroyed = 0;
    for (int l = 0; l < 3; ++l) {
        lines.push_back(std::make_unique<DataPointList>(0, psSolid, QString::number(l), 1));
        for (int i = 0; i < 2; ++i) lines.back()->AddPoint(new CountedPoint);
    }
    DataPointList* current = lines[1].get();
    FreeAllLines(lines);
    EXPECT_TRUE(lines.empty());
    // Three lines with two points each.
    EXPECT_EQ(destroyed, 6);
    EXPECT_NE(current, nullptr);  // the caller's reference is the caller's to clear
}

}  // namespace
