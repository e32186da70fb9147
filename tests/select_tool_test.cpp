// Select Points mode through pointer and key events: a press near a point selects it and the grid row,
// a drag moves it by the pointer's sub-pixel travel as one step, arrows nudge, a rubber band selects
// several for one Delete.
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "core/NumberText.h"
#include "test_support.h"
#include "ui_DATAForm.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class SelectToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        const QString path = dir.filePath(QStringLiteral("chart.png"));
        ASSERT_TRUE(MakeTestPicture(400, 300).save(path));
        form->ImportPicture(path, 3);
        PickUprightAxes(form->document().calibration);
        form->findChild<QToolButton*>("btn6")->click();
        ASSERT_TRUE(Form3);
        Form3->ui->edt1->setText("L1");
        Form3->ui->btn1->click();
        for (double x : {0.2, 0.4, 0.6, 0.8}) Click(At(x, 0.5));
        ASSERT_EQ(form->document().currentLine->PointCount(), 4);
        form->findChild<QAction*>("actSelectPoints")->setChecked(true);
    }
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }
    QPoint At(double relX, double relY) const {
        const TRect& r = form->view.imageRect;
        return QPoint(r.Left + int(relX * r.Width()), r.Top + int(relY * r.Height()));
    }
    // Where point i lies on the picture area.
    QPointF PointPos(int i) const {
        const DataPoint* p = form->document().currentLine->GetPoint(i);
        const TRect& r = form->view.imageRect;
        return {r.Left + p->relX * r.Width(), r.Top + p->relY * r.Height()};
    }
    void Click(QPoint p) {
        QTest::mouseMove(form->pb1, p);
        QTest::mouseClick(form->pb1, Qt::LeftButton, {}, p);
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(form->pb1, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), form->pb1->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(form->pb1, &move);
        QTest::mouseRelease(form->pb1, Qt::LeftButton, {}, to);
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) {
        form->FocusMainWindow();
        QCoreApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : form.get(), Qt::Key(key), mods);
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    // Declared last so that it is destroyed first, while dir and prompts still exist.
    std::unique_ptr<TForm1> form;
};

TEST_F(SelectToolTest, PressNearAPointSelectsItAndItsRow) {
    const QPointF p = PointPos(1);
    // 3 px across and 3 px up is about 4.2 px away, inside the 5 px reach.
    Click(QPoint(int(p.x()) + 3, int(p.y()) - 3));
    EXPECT_EQ(form->selectTool->Selected(), std::vector<int>{1});
    EXPECT_EQ(Form3->Grid()->SelectedPointIndices(), std::vector<int>{1});
    Click(QPoint(int(p.x()) + 9, int(p.y())));
    EXPECT_TRUE(form->selectTool->Selected().empty()) << "beyond 5 px nothing is taken";
    // A row chosen in the grid selects its point.
    Form3->Grid()->selectRow(2);
    EXPECT_EQ(form->selectTool->Selected(), std::vector<int>{2});
}

TEST_F(SelectToolTest, DragMovesThePointAsOneStep) {
    const DataPoint before = *form->document().currentLine->GetPoint(2);
    const int steps = form->document().undoStack->count();
    const QPointF p = PointPos(2);
    Drag(p.toPoint(), p.toPoint() + QPoint(10, -6));
    const DataPoint* moved = form->document().currentLine->GetPoint(2);
    EXPECT_NEAR((moved->relX - before.relX) * form->view.imageRect.Width(), 10, 1e-9);
    EXPECT_NEAR((moved->relY - before.relY) * form->view.imageRect.Height(), -6, 1e-9);
    EXPECT_NE(moved->x, before.x);
    EXPECT_EQ(Form3->Grid()->Cell(1, 3), FormatFloat(QStringLiteral("0.#########"), moved->x, TForm1::DecimalSeparator()));
    EXPECT_EQ(form->document().undoStack->count(), steps + 1);
    form->document().undoStack->undo();
    EXPECT_EQ(form->document().currentLine->GetPoint(2)->relX, before.relX);
    EXPECT_EQ(form->document().currentLine->GetPoint(2)->x, before.x);
}

TEST_F(SelectToolTest, ArrowsNudgeByAQuarterPixelAndShiftByFive) {
    Click(PointPos(0).toPoint());
    const double relX = form->document().currentLine->GetPoint(0)->relX,
                 relY = form->document().currentLine->GetPoint(0)->relY;
    const int steps = form->document().undoStack->count();
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    const DataPoint* p = form->document().currentLine->GetPoint(0);
    EXPECT_NEAR((p->relX - relX) * form->view.imageRect.Width(), 0.5, 1e-9) << "sub-pixel kept";
    EXPECT_NEAR((p->relY - relY) * form->view.imageRect.Height(), 5, 1e-9);
    EXPECT_EQ(form->document().undoStack->count(), steps + 1) << "nudges of one point merge";
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->GetPoint(0)->relX, relX);
}

TEST_F(SelectToolTest, RubberBandSelectsSeveralForOneDelete) {
    const QPointF a = PointPos(1), b = PointPos(2);
    Drag(QPoint(int(a.x()) - 10, int(a.y()) - 10), QPoint(int(b.x()) + 10, int(b.y()) + 10));
    EXPECT_EQ(form->selectTool->Selected(), (std::vector<int>{1, 2}));
    Key(Qt::Key_Delete);
    ASSERT_EQ(form->document().currentLine->PointCount(), 2);
    EXPECT_EQ(Form3->Grid()->RowCount(), 4);
    EXPECT_EQ(form->findChild<QAction*>("actUndo")->text(), "Undo Delete 2 Points");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), 4);
    EXPECT_EQ(Form3->Grid()->Cell(0, 4), "4");
}

TEST_F(SelectToolTest, PointsSelectedFarOffTheViewGetNoRing) {
    // Rows chosen in the grid can be any points, also ones a project placed far beyond the picture: their
    // canvas pixels lie at the ends of int, and their rings must neither show nor overflow.
    const QImage bare = form->pb1->grab().toImage();
    form->document().currentLine->MovePoint(3, 1e308, -1e308);
    form->document().currentLine->MovePoint(2, -1e308, 0.5);
    Form3->Grid()->selectRow(2);
    EXPECT_EQ(form->selectTool->Selected(), std::vector<int>{2});
    EXPECT_EQ(form->pb1->grab().toImage(), bare);
    Form3->Grid()->selectRow(3);
    EXPECT_EQ(form->selectTool->Selected(), std::vector<int>{3});
    EXPECT_EQ(form->pb1->grab().toImage(), bare);
    Form3->Grid()->selectRow(1);
    EXPECT_NE(form->pb1->grab().toImage(), bare) << "a point in view has its ring";
}

}  // namespace
