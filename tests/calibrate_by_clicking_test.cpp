// Calibrate by Clicking: a click on a reference point, its value typed into the box beside it, the next
// point; each point one step of the history.
#include "app/CalibrateByClicking.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "document/Document.h"
#include "test_support.h"
#include "ui_Scale.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class CalibrateByClickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        const QString path = dir.filePath(QStringLiteral("chart.png"));
        ASSERT_TRUE(MakeTestPicture(400, 300).save(path));
        form->ImportPicture(path, 3);
        tool = form->calibrateByClicking;
        action = form->findChild<QAction*>(QStringLiteral("CalibrateByClicking1"));
        guide = form->findChild<QLabel*>(QStringLiteral("guideLine"));
        ASSERT_TRUE(tool && action && guide);
    }
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }
    // A point of the picture (its own pixels) in the picture area's logical pixels.
    QPoint At(double px, double py) const {
        const TRect& r = form->view.imageRect;
        return QPoint(r.Left + int(px * (r.Right - r.Left) / 400.0),
                      r.Top + int(py * (r.Bottom - r.Top) / 300.0));
    }
    void Click(QPoint p) {
        QTest::mouseClick(form->pb1, Qt::LeftButton, Qt::NoModifier, p);
        QCoreApplication::processEvents();
    }
    // Types into the open box and presses Enter there.
    void Answer(const QString& x, const QString& y = {}) {
        ASSERT_TRUE(tool->ValueBox());
        auto* box = tool->ValueBox()->findChild<QLineEdit*>(QStringLiteral("edtValue"));
        QTest::keyClicks(box, x);
        if (!y.isEmpty())
            QTest::keyClicks(tool->ValueBox()->findChild<QLineEdit*>(QStringLiteral("edtValueY")), y);
        QTest::keyClick(box, Qt::Key_Return);
        FlushDeletes();
    }
    const Calibration& Cal() const { return form->document().calibration; }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    CalibrateByClicking* tool = nullptr;
    QAction* action = nullptr;
    QLabel* guide = nullptr;
};

TEST_F(CalibrateByClickingTest, FourClicksAndFourValuesCalibrateAndEachIsAStep) {
    const int before = form->document().undoStack->count();
    action->trigger();
    ASSERT_TRUE(tool->IsOn());
    EXPECT_TRUE(guide->text().contains("X axis (Xmin)")) << guide->text().toStdString();
    const struct {
        QPoint at;
        const char* value;
        const char* step;
    } picks[] = {{At(40, 260), "0", "Calibrate Xmin"},
                 {At(360, 260), "10", "Calibrate Xmax"},
                 {At(40, 260), "-5", "Calibrate Ymin"},
                 {At(40, 20), "5", "Calibrate Ymax"}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.step);
        Click(p.at);
        ASSERT_TRUE(tool->ValueBox());
        EXPECT_TRUE(guide->text().startsWith("Type the value")) << guide->text().toStdString();
        Answer(QString::fromLatin1(p.value));
        EXPECT_FALSE(tool->ValueBox());
        EXPECT_EQ(form->document().undoStack->undoText(), p.step);
    }
    EXPECT_EQ(form->document().undoStack->count(), before + 4);
    EXPECT_FALSE(tool->IsOn());
    EXPECT_FALSE(action->isChecked());
    ASSERT_TRUE(Cal().Complete());
    EXPECT_EQ(Cal().xMinValue, 0);
    EXPECT_EQ(Cal().xMaxValue, 10);
    EXPECT_EQ(Cal().yMinValue, -5);
    EXPECT_EQ(Cal().yMaxValue, 5);
    // The middle of the picked points reads as the middle of the values.
    const QPoint middle = At(200, 140);
    form->mouseX = middle.x(), form->mouseY = middle.y();
    form->pointerPos = QPointF(middle) + QPointF(0.5, 0.5);
    double x = 0, y = 0;
    const RelPoint rel = form->PointerRelative();
    ImageToData(Cal(), rel.relX, rel.relY, x, y);
    EXPECT_NEAR(x, 5, 0.1);
    EXPECT_NEAR(y, 0, 0.1);
    EXPECT_TRUE(guide->text().startsWith("Press Point Capture Mode"));

    // Undo takes the points back one at a time.
    form->document().undoStack->undo();
    EXPECT_FALSE(Cal().yMaxSet);
    EXPECT_TRUE(Cal().yMinSet);
}

TEST_F(CalibrateByClickingTest, EscapeCancelsThePointAndAWrongValueIsRefusedInTheBox) {
    action->trigger();
    const int steps = form->document().undoStack->count();
    Click(At(40, 260));
    ASSERT_TRUE(tool->ValueBox());
    QTest::keyClick(tool->ValueBox()->findChild<QLineEdit*>(QStringLiteral("edtValue")), Qt::Key_Escape);
    FlushDeletes();
    EXPECT_FALSE(tool->ValueBox());
    EXPECT_TRUE(tool->IsOn());
    EXPECT_EQ(form->document().undoStack->count(), steps);
    EXPECT_FALSE(Cal().xMinSet);

    const struct {
        const char* what;
        const char* xmin;
        const char* xmax;
        bool logX;
        const char* said;
    } refusals[] = {
        {"no number", "zero", nullptr, false, "is not a number"},
        {"Xmax not above Xmin", "3", "2", false, "Xmax must be larger than Xmin"},
        {"0 on a log axis", "0", nullptr, true, "A log axis takes only values above 0"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        tool->SetOn(false);
        tool->SetOn(true);
        Click(At(40, 260));
        if (r.logX) tool->ValueBox()->findChild<QCheckBox*>(QStringLiteral("chkLog"))->setChecked(true);
        if (r.xmax) {
            Answer(QString::fromLatin1(r.xmin));
            Click(At(360, 260));
            Answer(QString::fromLatin1(r.xmax));
        } else {
            Answer(QString::fromLatin1(r.xmin));
        }
        ASSERT_TRUE(tool->ValueBox()) << "the box stays for a value it can take";
        auto* problem = tool->ValueBox()->findChild<QLabel*>(QStringLiteral("lblProblem"));
        EXPECT_TRUE(problem->text().contains(r.said)) << problem->text().toStdString();
        tool->ValueBox()->close();
        FlushDeletes();
    }
    // Escape with no box open ends the tool.
    form->FocusMainWindow();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(tool->IsOn());
}

TEST_F(CalibrateByClickingTest, LogAxesAndPerspectiveAreOfferedAndTheScaleDialogShowsTheValues) {
    form->btn5Click();
    ASSERT_TRUE(Form2);
    action->trigger();
    Click(At(40, 260));
    tool->ValueBox()->findChild<QCheckBox*>(QStringLiteral("chkLog"))->setChecked(true);
    Answer("1");
    EXPECT_EQ(Cal().xScale, AxisScale::Log10);
    EXPECT_EQ(Form2->ui->edt1->text(), "1");
    EXPECT_TRUE(Form2->ui->chkXLog->isChecked());
    Click(At(360, 260));
    EXPECT_FALSE(tool->ValueBox()->findChild<QCheckBox*>(QStringLiteral("chkLog"))) << "once per axis";
    Answer("1000");
    EXPECT_EQ(Form2->ui->edt2->text(), "1000");
    tool->SetOn(false);

    // Perspective: four points, both values each.
    Calibration c = Cal();
    c.perspective = true;
    form->document().ApplyCalibration(c, QStringLiteral("Perspective"));
    action->trigger();
    EXPECT_TRUE(guide->text().contains("perspective point 1 of 4"));
    const QPoint corners[] = {At(40, 260), At(360, 260), At(360, 20), At(40, 20)};
    const char* values[4][2] = {{"1", "0"}, {"1000", "0"}, {"1000", "5"}, {"1", "5"}};
    for (int i = 0; i < 4; ++i) {
        Click(corners[i]);
        Answer(QString::fromLatin1(values[i][0]), QString::fromLatin1(values[i][1]));
    }
    EXPECT_TRUE(Cal().perspective);
    EXPECT_TRUE(Cal().Complete());
    EXPECT_EQ(Cal().perspectivePoints[2].x, 1000);
    EXPECT_EQ(Cal().perspectivePoints[2].y, 5);
    EXPECT_FALSE(tool->IsOn());
}

}  // namespace
