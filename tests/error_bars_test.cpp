// Points with error bars: captured, moved, removed around and undone as a whole; their values follow
// the calibration; the CSV exports and the project file keep them, and leave lines without them as before.
#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "edit/ErrorBarCommands.h"
#include "edit/PointCommands.h"
#include "output/CsvExport.h"
#include "output/TableExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// x = 10 relX, y = 100 (1 - relY).
Calibration Simple() {
    Calibration c;
    c.xMinRef = {0, 1}, c.xMaxRef = {1, 1}, c.yMinRef = {0, 1}, c.yMaxRef = {0, 0};
    c.xMinValue = 0, c.xMaxValue = 10, c.yMinValue = 0, c.yMaxValue = 100;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    return c;
}

class Model : public EditTarget {
public:
    LineList lines;
    DataPointList* current = nullptr;
    Calibration calibration = Simple();

    LineList& Lines() override { return lines; }
    DataPointList* CurrentLine() override { return current; }
    void SetCurrentLine(DataPointList* line) override { current = line; }
    Calibration& CurrentCalibration() override { return calibration; }
    void PointsAppended(DataPointList&, int) override {}
    void PointsRemovedFromEnd(DataPointList&, int) override {}
    void PointsMoved(DataPointList&, const std::vector<int>&) override {}
    void PointsReplaced(DataPointList&) override {}
    void LinesChanged() override {}
    void CalibrationChanged() override {}

    DataPointList& AddLine(const char* name) {
        lines.push_back(std::make_unique<DataPointList>(0x00FF00, psSolid, QString::fromLatin1(name), 1));
        current = lines.back().get();
        return *current;
    }
};

// A point at (5, 50) with its upper end at 60, lower at 45 and, when asked, left at 4 and right at 5.5.
ErrorBarClicks Clicks(bool lower, bool sides) {
    ErrorBarClicks c;
    c.point = {0.5, 0.5};
    c.high = {0.5, 0.4};
    c.hasLow = lower;
    c.low = {0.5, 0.55};
    c.hasLeft = c.hasRight = sides;
    c.left = {0.4, 0.5};
    c.right = {0.55, 0.5};
    return c;
}

void ExpectNear(double actual, double expected) {
    EXPECT_NEAR(actual, expected, 1e-12);
}

TEST(ErrorBarSteps, CaptureMoveRemoveAndUndoKeepThePointWithItsBars) {
    Model m;
    DataPointList& line = m.AddLine("a");
    QUndoStack stack;
    stack.push(new CapturePointCommand(m, 0, {0.2, 0.9}, QStringLiteral("Capture Point")));
    stack.push(
        new CaptureErrorBarPointCommand(m, 0, Clicks(true, true), QStringLiteral("Capture Error Bars")));
    ASSERT_EQ(line.PointCount(), 2);
    const DataPoint& p = line.At(1);
    ASSERT_TRUE(p.bars);
    ExpectNear(p.x, 5), ExpectNear(p.y, 50);
    ExpectNear(p.bars->yHigh, 60), ExpectNear(p.bars->yLow, 45);
    ExpectNear(p.bars->xLow, 4), ExpectNear(p.bars->xHigh, 5.5);
    const ErrorBars captured = *p.bars;

    // Moved as a whole: the bars keep their lengths, and the undo puts every end back to the bit.
    stack.push(new MovePointsCommand(m, 0, {1}, {{0.5, 0.5}}, {{0.7, 0.3}}, QStringLiteral("Move"), false));
    ExpectNear(line.At(1).bars->yHigh, 80), ExpectNear(line.At(1).bars->xLow, 6);
    stack.undo();
    EXPECT_TRUE(*line.At(1).bars == captured);

    // Removing the point before it rebuilds the line's tail: the bars stay with their point.
    stack.push(new RemovePointsCommand(m, 0, {0}, QStringLiteral("Delete")));
    ASSERT_EQ(line.PointCount(), 1);
    ASSERT_TRUE(line.At(0).bars);
    EXPECT_TRUE(*line.At(0).bars == captured);
    stack.undo();
    ASSERT_TRUE(line.At(1).bars);
    EXPECT_TRUE(*line.At(1).bars == captured);
    EXPECT_FALSE(line.At(0).bars);

    stack.undo();  // the capture with bars
    EXPECT_EQ(line.PointCount(), 1);
    stack.redo();
    ASSERT_EQ(line.PointCount(), 2);
    EXPECT_TRUE(*line.At(1).bars == captured);
}

TEST(ErrorBarSteps, ANewCalibrationConvertsTheEndsAgain) {
    Model m;
    m.AddLine("a");
    CaptureErrorBarPointCommand(m, 0, Clicks(false, false), QString()).redo();
    m.calibration.yMaxValue = 200;  // y = 200 (1 - relY)
    RecalculatePoints(m.lines, m.calibration);
    const ErrorBars& b = *m.lines[0]->At(0).bars;
    ExpectNear(b.yHigh, 120);
    EXPECT_TRUE(std::isnan(b.yLow) && std::isnan(b.xLow) && std::isnan(b.xHigh));
}

struct CsvCase {
    const char* name;
    bool lower, sides;
    QStringList combined, perLine;  // the rows of the line with bars beside a line "plain" with one point
};

void PrintTo(const CsvCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorBarCsv : public ::testing::TestWithParam<CsvCase> {};

TEST_P(ErrorBarCsv, ColumnsOnlyWhereTheLineHasBars) {
    const CsvCase& c = GetParam();
    Model m;
    m.AddLine("plain");
    CapturePointCommand(m, 0, {0.1, 0.8}, QString()).redo();
    m.AddLine("bars");
    CapturePointCommand(m, 1, {0.3, 0.7}, QString()).redo();  // a point of the line without bars
    CaptureErrorBarPointCommand(m, 1, Clicks(c.lower, c.sides), QString()).redo();

    EXPECT_EQ(CombinedCsvRows(m.lines, u'.'), c.combined);
    EXPECT_EQ(LineCsvRows(*m.lines[1], u'.'), c.perLine);
    EXPECT_EQ(LineCsvRows(*m.lines[0], u'.'), (QStringList{"plain,", "X,Y", "1,20"}));

    // The file writers give the same rows.
    QTemporaryDir dir;
    const QString path = dir.filePath("all.csv");
    WriteCombinedCsv(path, m.lines, u'.');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), c.combined.join("\r\n") + "\r\n");
    const QStringList paths = WriteLineCsvFiles(dir.path(), m.lines, u'.');
    QFile one(paths[1]);
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(one.readAll()), c.perLine.join("\r\n") + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ErrorBarCsv,
    ::testing::Values(CsvCase{"UpperOnly",
                              false,
                              false,
                              {"plain,,bars,,,,", "X,Y,X,Y,Y_low,Y_high,", "1,20,3,30,,,", ",,5,50,,60,"},
                              {"bars,", "X,Y,Y_low,Y_high", "3,30,,", "5,50,,60"}},
                      CsvCase{"AllFour",
                              true,
                              true,
                              {"plain,,bars,,,,,,", "X,Y,X,Y,Y_low,Y_high,X_low,X_high,", "1,20,3,30,,,,,",
                               ",,5,50,45,60,4,5.5,"},
                              {"bars,", "X,Y,Y_low,Y_high,X_low,X_high", "3,30,,,,", "5,50,45,60,4,5.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorBarTable, SideBySideAndLongGiveTheBarsColumnsOfTheirOwn) {
    Model m;
    m.AddLine("plain");
    CapturePointCommand(m, 0, {0.1, 0.8}, QString()).redo();
    m.AddLine("bars");
    CaptureErrorBarPointCommand(m, 1, Clicks(true, false), QString()).redo();
    TableOptions o;
    o.delimiter = u';';
    EXPECT_EQ(TableRows(m.lines, m.calibration, 100, 100, o),
              (QStringList{"plain;;bars;;;", "X;Y;X;Y;Y_low;Y_high", "1;20;5;50;45;60"}));
    o.layout = TableLayout::Long;
    EXPECT_EQ(TableRows(m.lines, m.calibration, 100, 100, o),
              (QStringList{"line;x;y;y_low;y_high", "plain;1;20;;", "bars;5;50;45;60"}));
    // Without error bars the table is as it was.
    m.lines.pop_back();
    EXPECT_EQ(TableRows(m.lines, m.calibration, 100, 100, o), (QStringList{"line;x;y", "plain;1;20"}));
}

Project WithLines(std::vector<ProjectLine> lines) {
    Project p;
    p.width = 100, p.height = 80;
    p.calibration = Simple();
    p.lines = std::move(lines);
    p.currentLine = 0;
    return p;
}

TEST(ErrorBarProject, KeptOnlyWhereThereAndReadBack) {
    Model m;
    m.AddLine("a");
    CapturePointCommand(m, 0, {0.3, 0.7}, QString()).redo();
    CaptureErrorBarPointCommand(m, 0, Clicks(true, false), QString()).redo();
    const Project with = WithLines(SnapshotLines(m.lines));
    const QByteArray json = ProjectJson(with);
    EXPECT_TRUE(json.contains("\"version\": 3"));
    EXPECT_TRUE(json.contains("\"errorBars\""));

    Project read;
    ParseProjectJson(json, read);
    const LineList back = BuildLines(read.lines, read.calibration);
    ASSERT_EQ(back[0]->PointCount(), 2);
    EXPECT_FALSE(back[0]->At(0).bars);
    ASSERT_TRUE(back[0]->At(1).bars);
    EXPECT_TRUE(*back[0]->At(1).bars == *m.lines[0]->At(1).bars);
    EXPECT_EQ(ProjectJson(read), json);

    // Without bars: version 1 and no trace of them, as before.
    m.lines[0]->At(1);
    Model plain;
    plain.AddLine("a");
    CapturePointCommand(plain, 0, {0.3, 0.7}, QString()).redo();
    const QByteArray old = ProjectJson(WithLines(SnapshotLines(plain.lines)));
    EXPECT_TRUE(old.contains("\"version\": 1"));
    EXPECT_FALSE(old.contains("errorBars"));
}

TEST(ErrorBarProject, RefusesBarsItCannotPlace) {
    Model m;
    m.AddLine("a");
    CaptureErrorBarPointCommand(m, 0, Clicks(false, false), QString()).redo();
    const QByteArray good = ProjectJson(WithLines(SnapshotLines(m.lines)));
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"\"version\": 3", "\"version\": 2", "a project of version 2 cannot hold it"},
        {"\"point\": 0", "\"point\": 1", "point"},
        {"\"high\": [", "\"hi\": [", "high"},
    };
    for (const auto& c : cases) {
        QByteArray bad = good;
        bad.replace(c.from, c.to);
        Project p;
        try {
            ParseProjectJson(bad, p);
            ADD_FAILURE() << "accepted: " << c.to;
        } catch (const ProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
