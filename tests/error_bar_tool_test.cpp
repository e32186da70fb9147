// Capture Error Bars mode through pointer and key events: the clicks and Enter make one point with the
// bars asked for, as one step; Escape forgets a point under way; the scene shows the whiskers.
#include "app/ErrorBarTool.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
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

class ErrorBarToolTest : public ::testing::Test {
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
        form->findChild<QAction*>("actCaptureErrorBars")->setChecked(true);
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
    void Click(QPoint p) {
        QTest::mouseMove(form->pb1, p);
        QTest::mouseClick(form->pb1, Qt::LeftButton, {}, p);
    }
    void Key(int key) {
        form->FocusMainWindow();
        QCoreApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : form.get(), Qt::Key(key));
    }
    DataPointList& Line() { return *form->document().currentLine; }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(ErrorBarToolTest, ClicksAndEnterMakeOnePointWithTheBarsAskedFor) {
    const struct {
        const char* name;
        std::vector<int> keys;  // after the point and its upper end: 0 = a click, else the key
        bool low, left, right;
    } cases[] = {
        {"upper only", {Qt::Key_Return, Qt::Key_Return}, false, false, false},
        {"upper and lower", {0, Qt::Key_Enter}, true, false, false},
        {"all four", {0, 0, 0}, true, true, true},
        {"left without right", {Qt::Key_Return, 0, Qt::Key_Return}, false, true, false},
    };
    QUndoStack* stack = form->document().undoStack;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Line().PointCount();
        const int steps = stack->count();
        Click(At(0.5, 0.5));
        Click(At(0.5, 0.3));
        EXPECT_EQ(Line().PointCount(), before);  // nothing until the point is whole
        const QPoint ends[] = {At(0.5, 0.6), At(0.4, 0.5), At(0.65, 0.5)};
        int next = 0;
        for (int k : c.keys) {
            if (k == 0)
                Click(ends[next]);
            else
                Key(k);
            ++next;
        }
        ASSERT_EQ(Line().PointCount(), before + 1);
        EXPECT_EQ(stack->count(), steps + 1);
        const DataPoint& p = Line().At(before);
        ASSERT_TRUE(p.bars);
        EXPECT_EQ(p.bars->hasLow, c.low);
        EXPECT_EQ(p.bars->hasLeft, c.left);
        EXPECT_EQ(p.bars->hasRight, c.right);
        EXPECT_LT(p.bars->high.relY, 0);  // above the point
        EXPECT_TRUE(std::isfinite(p.bars->yHigh));
        EXPECT_GT(p.bars->yHigh, p.y);
    }
    // One undo takes back one whole point.
    stack->undo();
    EXPECT_EQ(Line().PointCount(), 3);
}

TEST_F(ErrorBarToolTest, EscapeForgetsThePointUnderWayAndTheSceneShowsWhiskers) {
    const QImage plain = form->SceneCanvas().copy();
    Click(At(0.5, 0.5));
    Click(At(0.5, 0.3));
    Key(Qt::Key_Escape);
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    EXPECT_EQ(Line().PointCount(), 0);
    EXPECT_EQ(form->findChild<TErrorBarTool*>()->Next(), TErrorBarTool::Stage::Point);

    Click(At(0.5, 0.5));
    Click(At(0.5, 0.3));
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    ASSERT_EQ(Line().PointCount(), 1);
    // The whisker runs up from the marker: a pixel half way up is the line's colour, not the picture's.
    const TRect& r = form->view.imageRect;
    const QPoint mid(r.Left + int(0.5 * r.Width()), r.Top + int(0.4 * r.Height()));
    EXPECT_NE(form->SceneCanvas().pixel(mid), plain.pixel(mid));
    form->document().undoStack->undo();
    EXPECT_EQ(form->SceneCanvas().pixel(mid), plain.pixel(mid));

    // Select Points takes the pointer from it, and it from Select Points.
    form->findChild<QAction*>("actSelectPoints")->setChecked(true);
    EXPECT_FALSE(form->findChild<QAction*>("actCaptureErrorBars")->isChecked());
}

}  // namespace
