// Undo and redo in the main window: every kind of step through the real commands, the Edit menu's texts,
// and Ctrl+Z in capture mode keeping the grid's rows as before.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "edit/EditTarget.h"
#include "test_support.h"
#include "ui_DATAForm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

namespace {

class UndoWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // A window with a picture, a calibration, capture mode on and one line "L1".
    void Start() {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        const QString path = dir.filePath(QStringLiteral("chart.png"));
        ASSERT_TRUE(MakeTestPicture(400, 300).save(path));
        form->ImportPicture(path, 3);
        PickUprightAxes(form->document().calibration);
        form->document().calibration.xMaxValue = 40;
        form->document().calibration.yMaxValue = 10;
        form->findChild<QToolButton*>("btn6")->click();
        ASSERT_TRUE(Form3);
        AddLine("L1");
    }
    void Stop() {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }

    void AddLine(const QString& name) {
        Form3->ui->edt1->setText(name);
        Form3->ui->btn1->click();
    }
    // Turns a position relative to the picture into a pixel of the widget, cutting off fractions:
    // with the picture at Left 10 and 400 wide, relX 0.3 gives 10 + 120 = 130.
    QPoint At(double relX, double relY) const {
        const TRect& r = form->view.imageRect;
        return QPoint(r.Left + int(relX * r.Width()), r.Top + int(relY * r.Height()));
    }
    // The move comes first, as with a real mouse, so that the widget has seen the pointer at p
    // before the button goes down.
    void Click(QPoint p) {
        QTest::mouseMove(form->pb1, p);
        QTest::mouseClick(form->pb1, Qt::LeftButton, {}, p);
    }
    // Sends the key to whichever widget has the focus, as the keyboard would. The events are
    // processed first so that the change of focus has taken effect; if no widget has it, the
    // window itself gets the key.
    void Key(int key, Qt::KeyboardModifiers mods) {
        form->FocusMainWindow();
        QCoreApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : form.get(), Qt::Key(key), mods);
    }

    // Lines, points (every bit), the current line, the calibration, and what the data dialog shows.
    std::string State() const {
        std::ostringstream s;
        auto bits = [&](double v) {
            std::uint64_t u = 0;
            std::memcpy(&u, &v, sizeof u);
            s << std::hex << u << std::dec << ' ';
        };
        const Calibration& c = form->document().calibration;
        s << "cal " << c.xMinSet << c.xMaxSet << c.yMinSet << c.yMaxSet << ' ';
        for (const RelPoint& r : {c.xMinRef, c.xMaxRef, c.yMinRef, c.yMaxRef}) bits(r.relX), bits(r.relY);
        for (double v : {c.xMinValue, c.xMaxValue, c.yMinValue, c.yMaxValue}) bits(v);
        s << "\ncurrent " << LineIndex(form->document().lines, form->document().currentLine) << '\n';
        for (const auto& line : form->document().lines) {
            s << line->name.toStdString() << ' ' << line->color << ' ' << line->width << ' ' << int(line->style) << ':';
            for (int i = 0; i < line->PointCount(); ++i) {
                const DataPoint* p = line->GetPoint(i);
                for (double v : {p->relX, p->relY, p->x, p->y}) bits(v);
            }
            s << '\n';
        }
        if (Form3) {
            s << "chooser " << Form3->ui->cbb1->currentIndex() << ':';
            for (int i = 0; i < Form3->ui->cbb1->count(); ++i) s << Form3->ui->cbb1->itemText(i).toStdString() << '|';
            const TPointGrid* grid = Form3->Grid();
            s << "\ngrid " << grid->RowCount() << ':';
            for (int r = 0; r < grid->RowCount(); ++r)
                for (int col = 0; col < 3; ++col) s << grid->Cell(col, r).toStdString() << '|';
        }
        return s.str();
    }

    // The scene shown is the one a full composition of the state gives (a step taken back may bring back
    // the scene kept from before it instead of composing).
    void ExpectSceneComposed() {
        // Lets pending updates run first. The comparison then goes by the pixels, so a kept image
        // passes as long as it looks the same.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->SceneCanvas() == form->SceneComposedAfresh()) << "the scene shown is stale";
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(UndoWindowTest, EveryKindOfStepUndoesAndRedoesTheWholeState) {
    struct Row {
        const char* name;
        std::function<void()> setup, step;
        QString undoText;
    };
    auto undo = [&] { form->findChild<QAction*>("actUndo")->trigger(); };
    auto redo = [&] { form->findChild<QAction*>("actRedo")->trigger(); };
    auto captureTwo = [&] { Click(At(0.3, 0.4)), Click(At(0.5, 0.45)); };
    const Row rows[] = {
        {"capture", captureTwo, [&] { Click(At(0.62, 0.3)); }, "Undo Capture Point"},
        {"add line", captureTwo, [&] { Form3->ui->cbb2->setCurrentIndex(2), AddLine("L2"); },
         "Undo Add Line \"L2\""},
        {"update line", captureTwo,
         [&] {
             Form3->ui->edt1->setText("Renamed"), Form3->ui->cbb3->setCurrentIndex(3),
                 Form3->ui->btn3->click();
         },
         "Undo Update Line \"Renamed\""},
        {"delete the first of two lines",
         [&] {
             captureTwo(), AddLine("L2"), Click(At(0.7, 0.7));
             Form3->ui->cbb1->setCurrentIndex(0), Form3->cbb1Change();
         },
         [&] { Form3->ui->btn2->click(); }, "Undo Delete Line \"L1\""},
        {"clear line", captureTwo, [&] { Form3->ui->btn4->click(); }, "Undo Clear Line \"L1\""},
        {"another line chosen in the data dialog", [&] { captureTwo(), AddLine("L2"), Click(At(0.7, 0.7)); },
         [&] { Form3->ui->cbb1->setCurrentIndex(0), Form3->cbb1Change(); }, "Undo Choose Line \"L1\""},
        {"reference point pick", captureTwo,
         [&] {
             form->mode = pmXmax;
             Click(At(0.8, 0.85));
             form->mode = pmCapture;
         },
         "Undo Pick Xmax"},
        {"calibration", captureTwo,
         [&] {
             Calibration next = form->document().calibration;
             next.yMaxValue = 100;
             form->document().ApplyCalibration(next, "Update Scale");
         },
         "Undo Update Scale"},
        {"points appended by a tool", captureTwo,
         [&] {
             form->document().AddPoints({{0.1, 0.2}, {0.15, 0.25}, {0.2, 0.3}}, "Extract");
         },
         "Undo Extract"},
        {"nudges of the last point", captureTwo,
         [&] {
             Key(Qt::Key_Right, {});
             Key(Qt::Key_Up, Qt::ShiftModifier);
         },
         "Undo Nudge"},
    };
    Stop();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        row.setup();
        const std::string before = State();
        const int steps = form->document().undoStack->count();
        row.step();
        const std::string after = State();
        EXPECT_NE(after, before);
        EXPECT_EQ(form->document().undoStack->count(), steps + 1) << "one step";
        EXPECT_EQ(form->findChild<QAction*>("actUndo")->text(), row.undoText);
        undo();
        EXPECT_EQ(State(), before);
        ExpectSceneComposed();
        redo();
        EXPECT_EQ(State(), after);
        ExpectSceneComposed();
        undo();
        EXPECT_EQ(State(), before);
        ExpectSceneComposed();
        Stop();
    }
}

// A step taken back right after it was done shows the scene from before it, and every scene on the way,
// with other changes in between, is the one a full composition gives.
TEST_F(UndoWindowTest, AStepTakenBackRightAfterBringsBackItsSceneAsComposed) {
    auto undo = [&] { form->findChild<QAction*>("actUndo")->trigger(); };
    auto redo = [&] { form->findChild<QAction*>("actRedo")->trigger(); };
    auto colour = [&](int index) { Form3->ui->cbb3->setCurrentIndex(index), Form3->ui->btn3->click(); };
    Click(At(0.3, 0.4)), Click(At(0.5, 0.45));
    AddLine("L2");
    Click(At(0.2, 0.7)), Click(At(0.8, 0.2));
    ExpectSceneComposed();
    Form3->ui->btn2->click();  // Delete Line "L2"
    ASSERT_EQ(form->document().lines.size(), 1u);
    ExpectSceneComposed();
    undo();
    ExpectSceneComposed();
    redo();
    ExpectSceneComposed();
    undo();
    ExpectSceneComposed();
    // Zoomed in and out again, and two pens in a row, each taken back.
    form->btn2Click();
    ExpectSceneComposed();
    form->btn3Click();
    ExpectSceneComposed();
    colour(3);
    ExpectSceneComposed();
    colour(4);
    ExpectSceneComposed();
    undo();
    ExpectSceneComposed();
    undo();
    ExpectSceneComposed();
    Click(At(0.6, 0.6));
    ExpectSceneComposed();
    undo();
    ExpectSceneComposed();
    redo();
    ExpectSceneComposed();
}

TEST_F(UndoWindowTest, AnImportIsTakenBackWithTheWorkItReplacedAndOnlyOneIsKept) {
    Click(At(0.3, 0.4)), Click(At(0.5, 0.45));
    CloseDialogs();
    auto picture = [&] {
        return form->document().sourceImage ? form->document().sourceImage->size() : QSize();
    };
    auto work = [&] {
        return State() + form->windowTitle().toStdString() + form->document().imageFileName.toStdString() +
               std::to_string(form->view.imageRect.Width());
    };
    const std::string before = work();
    const QSize first = picture();
    auto importNew = [&](const char* name, int w, int h) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(MakeTestPicture(w, h).save(path));
        form->ImportPicture(path, 3);
    };
    importNew("second.png", 300, 200);
    const std::string second = work();
    EXPECT_EQ(picture(), QSize(300, 200));
    EXPECT_TRUE(form->document().lines.empty());
    EXPECT_FALSE(form->isWindowModified()) << "a picture just imported is no unsaved work";
    EXPECT_EQ(form->findChild<QAction*>("actUndo")->text(), "Undo Import Image");

    form->findChild<QAction*>("actUndo")->trigger();
    EXPECT_EQ(picture(), first);
    EXPECT_EQ(work(), before);
    EXPECT_TRUE(form->isWindowModified());
    // The steps before the import work on the work they were made in.
    form->findChild<QAction*>("actUndo")->trigger();
    EXPECT_EQ(form->document().currentLine->PointCount(), 1);
    form->findChild<QAction*>("actRedo")->trigger();
    form->findChild<QAction*>("actRedo")->trigger();
    EXPECT_EQ(work(), second);

    // A third picture: the stack keeps the second one's work only.
    importNew("third.png", 200, 100);
    EXPECT_EQ(form->document().undoStack->count(), 1);
    form->findChild<QAction*>("actUndo")->trigger();
    EXPECT_EQ(work(), second);
    EXPECT_FALSE(form->document().undoStack->canUndo());
}

TEST_F(UndoWindowTest, CtrlZInCaptureModeTakesBackTheLastPointAndItsRow) {
    for (double x : {0.2, 0.4, 0.6}) Click(At(x, 0.5));
    TPointGrid* grid = Form3->Grid();
    ASSERT_EQ(grid->RowCount(), 5);
    const QString third = grid->Cell(1, 3);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), 2);
    EXPECT_EQ(grid->RowCount(), 4);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(grid->Cell(col, 3), "");
    // Both redo keys bring it back, row and all.
    for (Qt::KeyboardModifiers mods : {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        const int key = mods & Qt::ShiftModifier ? Qt::Key_Z : Qt::Key_Y;
        Key(key, mods);
        EXPECT_EQ(form->document().currentLine->PointCount(), 3);
        EXPECT_EQ(grid->RowCount(), 5);
        EXPECT_EQ(grid->Cell(0, 3), "3");
        EXPECT_EQ(grid->Cell(1, 3), third);
        Key(Qt::Key_Z, Qt::ControlModifier);
    }
    // Undo goes on past the captures: the line itself was the step before.
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), 0);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(form->findChild<QAction*>("actUndo")->text(), "Undo Add Line \"L1\"");
}

}  // namespace
