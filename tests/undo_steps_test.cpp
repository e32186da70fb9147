// Every kind of step, done, taken back and done again, leaves the whole state exactly as it was at each
// point; nudges of the same points merge; the views hear of each change.
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Lines, points and calibration in plain fields; records which notices arrived.
class Model : public EditTarget {
public:
    LineList lines;
    DataPointList* current = nullptr;
    Calibration calibration;
    std::vector<std::string> notices;

    // The commands work on the state through these references, so their edits land directly in the
    // fields that State() reads.
    LineList& Lines() override { return lines; }
    DataPointList* CurrentLine() override { return current; }
    void SetCurrentLine(DataPointList* line) override { current = line; }
    Calibration& CurrentCalibration() override { return calibration; }
    // The notices keep the kind of change and its count, not the line, so a test can compare the
    // whole list in order.
    void PointsAppended(DataPointList&, int n) override { notices.push_back("appended " + std::to_string(n)); }
    void PointsRemovedFromEnd(DataPointList&, int n) override { notices.push_back("removed " + std::to_string(n)); }
    void PointsMoved(DataPointList&, const std::vector<int>& i) override {
        notices.push_back("moved " + std::to_string(i.size()));
    }
    void PointsReplaced(DataPointList&) override { notices.push_back("replaced"); }
    void LinesChanged() override { notices.push_back("lines"); }
    void CalibrationChanged() override { notices.push_back("calibration"); }

    DataPointList& Line(int i) { return *lines[static_cast<std::size_t>(i)]; }
    // Appends a line with a slanting row of points and makes it current, without any notice. The
    // calibration has to be set before this call, because x and y are computed from it here.
    void AddLine(const char* name, int points) {
        lines.push_back(std::make_unique<DataPointList>(0x00FF00, psSolid, QString::fromLatin1(name), 1));
        for (int k = 0; k < points; ++k) {
            auto* p = new DataPoint;
            // The line is already in the list, so the first one shifts its points by 1e-9 and the
            // second by 2e-9. Points with the same index in different lines thus differ in their
            // bits, and a mix-up of lines shows in State().
            p->relX = 0.1 + 0.01 * k + 1e-9 * (lines.size() % 7);
            p->relY = 0.8 - 0.013 * k;
            ImageToData(calibration, p->relX, p->relY, p->x, p->y);
            lines.back()->AddPoint(p);
        }
        current = lines.back().get();
    }

    // Everything a step may change, as text with every double's bits.
    std::string State() const {
        std::ostringstream s;
        // Writes the raw 64 bits in hex. Printed as ordinary decimals, two values that differ in
        // the last digits could look alike, and an undo that recomputes a position instead of
        // restoring it would pass.
        auto bits = [&](double v) {
            std::uint64_t u = 0;
            std::memcpy(&u, &v, sizeof u);
            s << std::hex << u << std::dec << ' ';
        };
        const Calibration& c = calibration;
        s << "cal " << c.xMinSet << c.xMaxSet << c.yMinSet << c.yMaxSet << ' ';
        for (const RelPoint& r : {c.xMinRef, c.xMaxRef, c.yMinRef, c.yMaxRef}) bits(r.relX), bits(r.relY);
        for (double v : {c.xMinValue, c.xMaxValue, c.yMinValue, c.yMaxValue}) bits(v);
        // Written as a place in the list, not as an address: a line that is deleted and brought
        // back may be a new object and still count as the same state.
        s << "\ncurrent " << LineIndex(lines, current) << '\n';
        for (const auto& line : lines) {
            s << line->name.toStdString() << ' ' << line->color << ' ' << line->width << ' ' << int(line->style) << ':';
            for (int i = 0; i < line->PointCount(); ++i) {
                const DataPoint* p = line->GetPoint(i);
                for (double v : {p->relX, p->relY, p->x, p->y}) bits(v);
                s << '|';
            }
            s << '\n';
        }
        return s.str();
    }
};

// X runs from 0 to 40 between relX 0.1 and 0.9. Y runs from 0 at relY 0.9 up to 10 at 0.1, because
// relY grows downwards. Both minimum references share the lower left corner.
void Calibrate(Calibration& c) {
    c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
    c.xMinValue = 0, c.xMaxValue = 40, c.yMinValue = 0, c.yMaxValue = 10;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
}

// One row of the table: how to make the step, and the text the stack must show for it. The line
// and point indices in a push refer to lines A, B and C with 3, 5 and 2 points.
struct StepCase {
    const char* name;
    // Pushes the step (or steps that must merge into one) onto the stack.
    std::function<void(Model&, QUndoStack&)> push;
    const char* undoText;
};

const StepCase kSteps[] = {
    {"capture", [](Model& m, QUndoStack& s) { s.push(new CapturePointCommand(m, 1, {0.5, 0.25}, "Capture Point")); },
     "Capture Point"},
    {"capture into a line that is not current",
     [](Model& m, QUndoStack& s) { s.push(new CapturePointCommand(m, 0, {0.3, 0.4}, "Capture Point")); },
     "Capture Point"},
    {"append several",
     [](Model& m, QUndoStack& s) {
         // Three points in one command, so that a single undo must take all of them off again.
         s.push(new AppendPointsCommand(m, 1, {{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.35}}, "Extract"));
     },
     "Extract"},
    {"delete points here and there",
     [](Model& m, QUndoStack& s) { s.push(new RemovePointsCommand(m, 1, {0, 2, 4}, "Delete Points")); },
     "Delete Points"},
    {"delete the last point",
     [](Model& m, QUndoStack& s) { s.push(new RemovePointsCommand(m, 1, {4}, "Delete Point")); }, "Delete Point"},
    {"drag two points",
     [](Model& m, QUndoStack& s) {
         DataPoint* a = m.Line(1).GetPoint(1);
         DataPoint* b = m.Line(1).GetPoint(3);
         // The old and new positions run parallel to the indices {1, 3}. The final false marks a
         // drag, which must not merge with a neighbouring move.
         s.push(new MovePointsCommand(m, 1, {1, 3}, {{a->relX, a->relY}, {b->relX, b->relY}},
                                      {{a->relX + 0.0013, a->relY}, {b->relX + 0.0013, b->relY - 1e-5}}, "Move Points",
                                      false));
     },
     "Move Points"},
    {"three nudges of one point merge",
     [](Model& m, QUndoStack& s) {
         // Pushing runs the command at once, so each pass reads the position the one before it
         // left. The merged step covers 0.00075 in all, and its undo must go back to the start of
         // the first nudge.
         for (int k = 0; k < 3; ++k) {
             const DataPoint* p = m.Line(1).GetPoint(2);
             s.push(new MovePointsCommand(m, 1, {2}, {{p->relX, p->relY}}, {{p->relX + 0.00025, p->relY}}, "Nudge",
                                          true));
         }
     },
     "Nudge"},
    {"add a line",
     [](Model& m, QUndoStack& s) { s.push(new AddLineCommand(m, {"New", 0x0000FF, 3, psDash}, "Add Line")); },
     "Add Line"},
    {"delete the middle line",
     [](Model& m, QUndoStack& s) { s.push(new DeleteLineCommand(m, 1, "Delete Line")); },
     "Delete Line"},
    {"update a line",
     [](Model& m, QUndoStack& s) { s.push(new UpdateLineCommand(m, 1, {"Renamed", 0xFF0000, 5, psDashDotDot}, "Update Line")); },
     "Update Line"},
    {"clear a line", [](Model& m, QUndoStack& s) { s.push(new ClearLineCommand(m, 1, "Clear Line")); }, "Clear Line"},
    {"new calibration",
     [](Model& m, QUndoStack& s) {
         // The command takes a complete calibration, so a copy is changed: a value on the X axis
         // and a reference point on the Y axis, which touches both axes.
         Calibration next = m.calibration;
         next.xMaxValue = 80;
         next.yMaxRef = {0.12, 0.05};
         s.push(new CalibrationCommand(m, next, "Update Scale"));
     },
     "Update Scale"},
};

TEST(UndoSteps, EveryStepUndoesAndRedoesToTheWholeState) {
    for (const StepCase& step : kSteps) {
        SCOPED_TRACE(step.name);
        Model m;
        Calibrate(m.calibration);
        m.AddLine("A", 3);
        m.AddLine("B", 5);
        m.AddLine("C", 2);
        m.current = &m.Line(1);
        QUndoStack stack;
        const std::string before = m.State();
        step.push(m, stack);
        const std::string after = m.State();
        // Without this check a step that does nothing would pass all the comparisons below.
        EXPECT_NE(after, before) << "the step changed nothing";
        ASSERT_EQ(stack.count(), 1) << "one step";
        EXPECT_EQ(stack.undoText(), QString::fromLatin1(step.undoText));
        // The second round finds commands that work just once, such as one that gives away its
        // stored line or points on the first undo and has nothing left for the next.
        for (int round = 0; round < 2; ++round) {
            stack.undo();
            EXPECT_EQ(m.State(), before);
            stack.redo();
            EXPECT_EQ(m.State(), after);
        }
    }
}

TEST(UndoSteps, ASequenceOfStepsUnwindsInOrder) {
    Model m;
    Calibrate(m.calibration);
    m.AddLine("A", 3);
    m.AddLine("B", 5);
    m.AddLine("C", 2);
    m.current = &m.Line(1);
    QUndoStack stack;
    // states[0] is the start and states[k] the state after row k.
    std::vector<std::string> states{m.State()};
    for (const StepCase& step : kSteps) {
        step.push(m, stack);
        states.push_back(m.State());
    }
    // One undo for each row is enough because the three nudges form one step, and the drag before
    // them does not take them in. The loop stops at 1, since k is unsigned and states[k - 1] is
    // read.
    for (std::size_t k = states.size() - 1; k > 0; --k) {
        stack.undo();
        EXPECT_EQ(m.State(), states[k - 1]) << "after undoing step " << k;
    }
    while (stack.canRedo()) stack.redo();
    EXPECT_EQ(m.State(), states.back());
}

TEST(UndoSteps, CaptureAndItsUndoTellTheViewsWhatChanged) {
    Model m;
    Calibrate(m.calibration);
    m.AddLine("A", 1);
    QUndoStack stack;
    stack.push(new CapturePointCommand(m, 0, {0.5, 0.5}, "Capture Point"));
    stack.undo();
    // The views hear of points added to and removed from the end, not of a replaced line, so they
    // need not rebuild everything.
    EXPECT_EQ(m.notices, (std::vector<std::string>{"appended 1", "removed 1"}));
    // Redone while another line is current: that line stays current.
    m.AddLine("B", 0);
    // The model's own AddLine sends no notice; clearing drops the two from above, so the redo's
    // notice stands alone.
    m.notices.clear();
    stack.redo();
    EXPECT_EQ(m.current, &m.Line(1));
    EXPECT_EQ(m.Line(0).PointCount(), 2);
    EXPECT_EQ(m.notices, (std::vector<std::string>{"appended 1"}));
}

TEST(UndoSteps, NudgesMergeOnlyForTheSamePoints) {
    Model m;
    Calibrate(m.calibration);
    m.AddLine("A", 4);
    QUndoStack stack;
    // Moves the given points down by 0.001 from where they are now, as a nudge or, with false, as
    // a drag.
    auto nudge = [&](std::vector<int> indices, bool isNudge = true) {
        std::vector<RelPoint> from, to;
        for (int i : indices) {
            const DataPoint* p = m.Line(0).GetPoint(i);
            from.push_back({p->relX, p->relY});
            to.push_back({p->relX, p->relY + 0.001});
        }
        stack.push(new MovePointsCommand(m, 0, indices, from, to, isNudge ? "Nudge" : "Move Point", isNudge));
    };
    // The count goes 1, 1, 2, 3, 4, 5: the second nudge of point 1 joins the first, and every
    // later push starts a step of its own.
    nudge({1});
    nudge({1});
    EXPECT_EQ(stack.count(), 1);
    nudge({2});
    EXPECT_EQ(stack.count(), 2) << "another point";
    nudge({2}, false);
    nudge({2});
    EXPECT_EQ(stack.count(), 4) << "a drag between nudges ends the merging";
    // Merging into the step at the clean mark would change the saved state while the stack still
    // called it clean.
    stack.setClean();
    nudge({2});
    EXPECT_EQ(stack.count(), 5) << "no merging across the saved state";
}

}  // namespace
