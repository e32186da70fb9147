// The document without a window: each kind of change, done and taken back, announces exactly what
// changed (the views draw only that), and the history's clean state is told as it changes.
#include "document/Document.h"
#include "document/ProjectFile.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A document with two lines of three points, the second current, and a calibration that converts.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.sourceImage = std::make_unique<QImage>(40, 30, QImage::Format_RGB32);
        Calibration& c = doc.calibration;
        c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
        c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
        c.xMaxValue = c.yMaxValue = 10;
        for (const char* name : {"A", "B"}) {
            doc.lines.push_back(
                std::make_unique<DataPointList>(0x00FF00, psSolid, QString::fromLatin1(name), 1));
            for (int i = 0; i < 3; ++i) {
                auto* p = new DataPoint;
                p->relX = 0.2 + 0.1 * i, p->relY = 0.5;
                doc.lines.back()->AddPoint(p);
            }
        }
        doc.ChangeCurrentLine(doc.lines[1].get());
        doc.RecalculatePoints();
        Record();
    }

    std::string Name(const DataPointList* line) const {
        const int i = LineIndex(doc.lines, line);
        return i < 0 ? "?" : std::to_string(i);
    }
    void Record() {
        auto note = [this](std::string s) { heard.push_back(std::move(s)); };
        QObject::connect(&doc, &Document::pictureReplaced, [this, note] { note("picture"); });
        QObject::connect(&doc, &Document::calibrationChanged, [this, note] { note("calibration"); });
        QObject::connect(&doc, &Document::lineAdded,
                         [this, note](int i) { note("added " + std::to_string(i)); });
        QObject::connect(&doc, &Document::lineRemoved,
                         [this, note](int i) { note("removed " + std::to_string(i)); });
        QObject::connect(&doc, &Document::lineRestyled,
                         [this, note](int i) { note("restyled " + std::to_string(i)); });
        QObject::connect(&doc, &Document::currentLineChanged,
                         [this, note] { note("current " + std::to_string(doc.CurrentLineIndex())); });
        QObject::connect(
            &doc, &Document::pointsAppended, [this, note](const DataPointList* l, int first, int count) {
                note("appended " + Name(l) + " " + std::to_string(first) + "+" + std::to_string(count));
            });
        QObject::connect(&doc, &Document::pointsRemovedFromEnd,
                         [this, note](const DataPointList* l, int count) {
                             note("taken " + Name(l) + " " + std::to_string(count));
                         });
        QObject::connect(&doc, &Document::pointsMoving,
                         [this, note](const DataPointList* l, const std::vector<int>& i) {
                             note("moving " + Name(l) + " " + std::to_string(i.size()));
                         });
        QObject::connect(&doc, &Document::pointsMoved,
                         [this, note](const DataPointList* l, const std::vector<int>& i) {
                             note("moved " + Name(l) + " " + std::to_string(i.size()));
                         });
        QObject::connect(&doc, &Document::pointsReplaced,
                         [this, note](const DataPointList* l) { note("replaced " + Name(l)); });
        QObject::connect(&doc, &Document::cleanChanged,
                         [this, note](bool clean) { note(clean ? "clean" : "unsaved"); });
    }

    Document doc;
    std::vector<std::string> heard;
};

using Heard = std::vector<std::string>;

TEST_F(DocumentTest, EachStepAnnouncesWhatItChangedAndItsUndoTheReverse) {
    struct Row {
        const char* name;
        std::function<void(Document&)> step;
        Heard done, undone;
    };
    const Row rows[] = {
        {"capture",
         [](Document& d) {
             d.CapturePoint({0.5, 0.5});
         },
         {"appended 1 3+1", "unsaved"},
         {"taken 1 1", "clean"}},
        {"points appended",
         [](Document& d) {
             d.AddPoints({{0.5, 0.5}, {0.6, 0.4}}, "Extract");
         },
         {"appended 1 3+2", "unsaved"},
         {"taken 1 2", "clean"}},
        {"calibration",
         [](Document& d) {
             Calibration next = d.calibration;
             next.xMaxValue = 20;
             d.ApplyCalibration(next, "Update Scale");
         },
         {"calibration", "unsaved"},
         {"calibration", "clean"}},
        {"line added",
         [](Document& d) {
             d.Push(new AddLineCommand(d, {"C", 0xFF, 2, psDash}, "Add Line"));
         },
         {"added 2", "current 2", "unsaved"},
         {"removed 2", "current 1", "clean"}},
        // The last line stays current: no current-line notice either way.
        {"first line deleted",
         [](Document& d) { d.Push(new DeleteLineCommand(d, 0, "Delete Line")); },
         {"removed 0", "unsaved"},
         {"added 0", "clean"}},
        {"current line deleted",
         [](Document& d) { d.Push(new DeleteLineCommand(d, 1, "Delete Line")); },
         {"removed 1", "current 0", "unsaved"},
         {"added 1", "current 1", "clean"}},
        {"line restyled",
         [](Document& d) {
             d.Push(new UpdateLineCommand(d, 0, {"Z", 0xFF, 3, psDot}, "Update Line"));
         },
         {"restyled 0", "unsaved"},
         {"restyled 0", "clean"}},
        {"line chosen",
         [](Document& d) { d.ChooseLine(0, "Choose Line"); },
         {"current 0", "unsaved"},
         {"current 1", "clean"}},
        {"no line chosen",
         [](Document& d) { d.ChooseLine(-1, "Choose Line"); },
         {"current -1", "unsaved"},
         {"current 1", "clean"}},
        {"line cleared",
         [](Document& d) { d.Push(new ClearLineCommand(d, 0, "Clear Line")); },
         {"replaced 0", "unsaved"},
         {"replaced 0", "clean"}},
        {"points removed",
         [](Document& d) {
             d.Push(new RemovePointsCommand(d, 1, {0, 2}, "Delete Points"));
         },
         {"replaced 1", "unsaved"},
         {"replaced 1", "clean"}},
        {"points moved",
         [](Document& d) {
             d.Push(new MovePointsCommand(d, 0, {1, 2}, {{0.3, 0.5}, {0.4, 0.5}}, {{0.3, 0.6}, {0.4, 0.6}},
                                          "Move", false));
         },
         {"moving 0 2", "moved 0 2", "unsaved"},
         {"moving 0 2", "moved 0 2", "clean"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        heard.clear();
        row.step(doc);
        EXPECT_EQ(heard, row.done);
        heard.clear();
        doc.undoStack->undo();
        EXPECT_EQ(heard, row.undone);
        EXPECT_EQ(doc.CurrentLineIndex(), 1);
        ASSERT_EQ(doc.lines.size(), 2u);
        doc.undoStack->clear();
    }
}

// Choosing the line that is current already is no step; a capture without a current line neither.
TEST_F(DocumentTest, ChangesThatChangeNothingAreNoSteps) {
    doc.ChooseLine(1, "Choose Line");
    doc.ChangeCurrentLine(doc.lines[1].get());
    EXPECT_EQ(doc.undoStack->count(), 0);
    EXPECT_TRUE(heard.empty());
    doc.ChangeCurrentLine(nullptr);
    EXPECT_EQ(heard, Heard{"current -1"});
    doc.CapturePoint({0.5, 0.5});
    doc.AddPoints({{0.5, 0.5}}, "Extract");
    EXPECT_EQ(doc.undoStack->count(), 0);
}

// A project read from a file takes the place of the work: every point converted with its calibration,
// its current line, a new and clean history that takes nothing back into the old lines.
TEST_F(DocumentTest, AProjectTakesThePlaceOfTheWork) {
    doc.CapturePoint({0.5, 0.5});
    OpenedProject opened;
    opened.picture = QImage(20, 10, QImage::Format_RGB32);
    opened.project.calibration = doc.calibration;
    opened.project.calibration.xMaxValue = 100;
    opened.project.lines = {{"P", 0xFF, 2, psDash, {{0.1, 0.9}, {0.5, 0.5}}, {}},
                            {"Q", 0x00, 1, psSolid, {}, {}}};
    opened.project.currentLine = 0;
    opened.project.pictureBytes = QByteArray("the file as imported");
    opened.project.pictureType = PictureType::Jpeg;
    opened.project.originalPath = QStringLiteral("/home/ana/fig3.jpg");
    heard.clear();
    doc.LoadProject(std::move(opened), QStringLiteral("/tmp/chart.png"));
    EXPECT_EQ(heard, (Heard{"clean", "picture"}));
    EXPECT_EQ(doc.sourceImage->size(), QSize(20, 10));
    EXPECT_EQ(doc.imageFileName, QByteArray("/tmp/chart.png"));
    EXPECT_EQ(doc.source.bytes, QByteArray("the file as imported"));
    EXPECT_EQ(doc.source.type, PictureType::Jpeg);
    EXPECT_EQ(doc.source.originalPath, QStringLiteral("/home/ana/fig3.jpg"));
    ASSERT_EQ(doc.lines.size(), 2u);
    EXPECT_EQ(doc.currentLine, doc.lines[0].get());
    const DataPoint* p = doc.lines[0]->GetPoint(1);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->x, 50.0);  // half way along an X axis from 0 to 100
    EXPECT_EQ(doc.undoStack->count(), 0);
    EXPECT_TRUE(doc.undoStack->isClean());

    // And back: the snapshot a project file is written from holds the same work.
    Project again;
    again.lines.resize(5);  // an earlier snapshot's buffers
    doc.SnapshotWork(again);
    EXPECT_EQ(again.width, 20);
    EXPECT_EQ(again.height, 10);
    EXPECT_EQ(again.calibration.xMaxValue, 100);
    EXPECT_EQ(again.currentLine, 0);
    EXPECT_EQ(again.originalPath, QStringLiteral("/home/ana/fig3.jpg"));
    ASSERT_EQ(again.lines.size(), 2u);
    EXPECT_EQ(again.lines[0].name, QStringLiteral("P"));
    EXPECT_EQ(again.lines[0].style, psDash);
    ASSERT_EQ(again.lines[0].points.size(), 2u);
    EXPECT_EQ(again.lines[0].points[1].relX, 0.5);
    EXPECT_TRUE(again.lines[1].points.empty());
}

// A captured extraction keeps its recipe, named after the current line, for as long as its step is
// done; a project carries the recipes and the calibration's method both ways.
TEST_F(DocumentTest, AnExtractionKeepsItsRecipeWhileItsStepIsDone) {
    ExtractionRecipe recipe{
        QStringLiteral("ignored"), QStringLiteral("path"), 0xFF, 30, 4, 0.25, 0.5, 0.75, 1, false, {}};
    doc.AddExtractedPoints({}, recipe, "Extract");  // nothing found: no step and no recipe
    EXPECT_EQ(doc.undoStack->count(), 0);
    EXPECT_TRUE(doc.recipes.empty());
    heard.clear();
    doc.AddExtractedPoints({{0.5, 0.5}, {0.6, 0.4}}, recipe, "Extract");
    EXPECT_EQ(heard, (Heard{"appended 1 3+2", "unsaved"}));
    ASSERT_EQ(doc.recipes.size(), 1u);
    EXPECT_EQ(doc.recipes[0].line, QStringLiteral("B"));
    EXPECT_EQ(doc.lines[1]->PointCount(), 5);
    doc.undoStack->undo();
    EXPECT_TRUE(doc.recipes.empty());
    EXPECT_EQ(doc.lines[1]->PointCount(), 3);
    doc.undoStack->redo();
    ASSERT_EQ(doc.recipes.size(), 1u);

    doc.calibrationMethod = CalibrationMethod::VectorPdf;
    Project saved;
    doc.SnapshotWork(saved);
    ASSERT_EQ(saved.recipes.size(), 1u);
    EXPECT_EQ(saved.recipes[0].mode, QStringLiteral("path"));
    EXPECT_EQ(saved.calibrationMethod, CalibrationMethod::VectorPdf);
    OpenedProject opened;
    opened.project = saved;
    opened.picture = QImage(40, 30, QImage::Format_RGB32);
    Document other;
    other.LoadProject(std::move(opened), QStringLiteral("/tmp/chart.png"));
    ASSERT_EQ(other.recipes.size(), 1u);
    EXPECT_EQ(other.recipes[0].areaRight, 0.75);
    EXPECT_EQ(other.calibrationMethod, CalibrationMethod::VectorPdf);
    other.Clear();
    EXPECT_TRUE(other.recipes.empty());
}

}  // namespace
