// The calibration tools in the main window: picking the perspective points on the picture, and
// View > Calibration Grid.
#include "app/Unit1.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>

namespace {

class CalibrationToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QStandardPaths::setTestModeEnabled(true);
        // Settings of this process alone: ctest runs each test in a process of its own, side by side,
        // and one test's clean-up must not take back a setting another is checking was remembered.
        static QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    }
    void SetUp() override {
        QSettings().remove("View/CalibrationGrid");
        form = MakeMainWindow();
        form->document().sourceImage = std::make_unique<QImage>(MakeTestPicture(400, 300));
        form->FitToWindow();
    }
    void TearDown() override {
        form.reset();
        FlushDeletes();
        QSettings().remove("View/CalibrationGrid");
    }
    std::unique_ptr<TForm1> form;
};

TEST_F(CalibrationToolsTest, APressInAPerspectiveModePicksThatPointAsAStep) {
    const TRect r = form->view.imageRect;
    const int x = r.Left + r.Width() / 4, y = r.Top + r.Height() / 3;
    form->mode = pmPerspective3;
    const int steps = form->document().undoStack->count();

    form->img1MouseDown(Qt::LeftButton, ssLeft, r.Left - 5, y);  // outside the picture: nothing
    EXPECT_FALSE(form->document().calibration.perspectivePoints[2].set);

    form->img1MouseDown(Qt::LeftButton, ssLeft, x, y);
    const PerspectivePoint& p = form->document().calibration.perspectivePoints[2];
    EXPECT_TRUE(p.set);
    EXPECT_EQ(p.ref.relX, CanvasToRelative(r, x, y).relX);
    EXPECT_EQ(p.ref.relY, CanvasToRelative(r, x, y).relY);
    EXPECT_FALSE(form->document().calibration.perspectivePoints[0].set);
    EXPECT_EQ(form->mode, pmPerspective3);  // picking again moves the point
    EXPECT_EQ(form->document().undoStack->count(), steps + 1);
    form->document().undoStack->undo();
    EXPECT_FALSE(form->document().calibration.perspectivePoints[2].set);

    // A new picture un-picks them, as it does the reference points.
    form->img1MouseDown(Qt::LeftButton, ssLeft, x, y);
    QTemporaryDir dir;
    const QString file = dir.filePath("other.png");
    ASSERT_TRUE(MakeTestPicture(40, 30).save(file));
    form->ImportPicture(file, 3);
    EXPECT_FALSE(form->document().calibration.perspectivePoints[2].set);
}

TEST_F(CalibrationToolsTest, GridIsOffAtFirstDrawnWhenOnAndRemembered) {
    auto* grid = form->findChild<QAction*>("CalibrationGrid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->text(), "Calibration Grid");
    EXPECT_TRUE(grid->isCheckable());
    EXPECT_FALSE(grid->isChecked());

    PickUprightAxes(form->document().calibration);
    form->RedrawImage();
    const QImage without = form->SceneCanvas().copy();
    grid->trigger();
    EXPECT_NE(form->SceneCanvas(), without);
    grid->trigger();
    EXPECT_EQ(form->SceneCanvas(), without);

    grid->trigger();
    form.reset();
    FlushDeletes();
    form = MakeMainWindow();
    EXPECT_TRUE(form->findChild<QAction*>("CalibrationGrid1")->isChecked());
}

}  // namespace
