// Detect Axes in the window, on a real X server: a matplotlib chart imported, Detect Axes from the
// toolbar, the proposal shown on the picture and in the scale dialog, Apply as one undo step, and a
// point captured by a click at a known value within a picture pixel of the truth. Also the progress
// window's Cancel and a picture with nothing to read.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "axes/AxisDetector.h"
#include "core/NumberText.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "document/Document.h"
#include "test_support.h"
#include "ui_Scale.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWaitMs = 60000;
const QString kChart = QStringLiteral("mpl-default-negative-150");

QJsonObject Truth() {
    QFile f(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/") + kChart + QStringLiteral(".json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The truth's position of `value` along an axis, from its two range ends.
double TruthPosition(const QJsonObject& axis, double value) {
    const QJsonArray ends = axis.value(QStringLiteral("ends")).toArray();
    const double v0 = ends[0][0].toDouble(), p0 = ends[0][1].toDouble();
    const double v1 = ends[1][0].toDouble(), p1 = ends[1][1].toDouble();
    return p0 + (value - v0) / (v1 - v0) * (p1 - p0);
}

class AxesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = MakeMainWindow();
        form->ImportPicture(
            QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/") + kChart + QStringLiteral(".png"), 3);
    }
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }

    // Detect Axes from the toolbar, waited for.
    ::testing::AssertionResult DetectFromToolbar() {
        auto* button = form->findChild<QToolButton*>(QStringLiteral("btnDetectAxes"));
        if (!button) return ::testing::AssertionFailure() << "no toolbar button";
        QTest::mouseClick(button, Qt::LeftButton);
        if (!Form2) return ::testing::AssertionFailure() << "no scale dialog";
        if (!QTest::qWaitFor([] { return Form2 && !Form2->DetectionRunning(); }, kWaitMs))
            return ::testing::AssertionFailure() << "the detection did not finish";
        return ::testing::AssertionSuccess();
    }

    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(AxesWindowTest, DetectApplyAndCaptureAKnownValue) {
    const Calibration before = form->document().calibration;
    const int steps = form->document().undoStack->count();
    const QImage sceneBefore = form->SceneComposedAfresh();
    ASSERT_TRUE(DetectFromToolbar());
    const AxesProposal* p = Form2->Proposal();
    ASSERT_NE(p, nullptr) << Form2->lblAxes->text().toStdString();
    ASSERT_TRUE(p->x.proposed && p->y.proposed) << Form2->lblAxes->text().toStdString();
    EXPECT_TRUE(Form2->pnlAxes->isVisible());
    EXPECT_TRUE(Form2->lblAxes->text().startsWith(QStringLiteral("X axis: linear, ")));
    EXPECT_TRUE(Form2->btnApplyAxes->isEnabled());
    // Proposed, not applied: the boxes hold the values, the picture shows the ticks, nothing changed yet.
    const QChar sep = TForm1::DecimalSeparator();
    EXPECT_EQ(Form2->ui->edt1->text(),
              FormatFloat(QStringLiteral("0.##########"), p->x.ticks.front().value, sep));
    EXPECT_EQ(Form2->ui->edt4->text(),
              FormatFloat(QStringLiteral("0.##########"), p->y.ticks.front().value, sep));
    EXPECT_NE(form->SceneComposedAfresh(), sceneBefore);
    EXPECT_EQ(form->document().undoStack->count(), steps);
    EXPECT_EQ(form->document().calibration.xMinSet, before.xMinSet);

    QTest::mouseClick(Form2->btnApplyAxes, Qt::LeftButton);
    const Calibration& c = form->document().calibration;
    EXPECT_TRUE(c.Complete());
    EXPECT_EQ(CheckCalibration(c), CalibrationProblem::None);
    EXPECT_EQ(form->document().undoStack->count(), steps + 1);
    EXPECT_EQ(form->document().undoStack->undoText(), QStringLiteral("Detect Axes"));
    EXPECT_EQ(Form2->Proposal(), nullptr);
    EXPECT_FALSE(Form2->btnApplyAxes->isEnabled());
    EXPECT_EQ(form->SceneComposedAfresh(), form->SceneComposedAfresh());

    // A point clicked where the truth puts (2, 0.5): within a picture pixel's worth of each value, plus
    // what the view's scale leaves of a click's place.
    const QJsonObject truth = Truth();
    const double px = TruthPosition(truth[QStringLiteral("x")].toObject(), 2.0);
    const double py = TruthPosition(truth[QStringLiteral("y")].toObject(), 0.5);
    const int W = form->document().sourceImage->width(), H = form->document().sourceImage->height();
    const TRect& r = form->view.imageRect;
    const double scaleX = double(r.Right - r.Left) / W, scaleY = double(r.Bottom - r.Top) / H;
    // The canvas pixel whose place is nearest the truth's picture position (pixel centres at i + 0.5).
    const int cx = r.Left + int(std::lround((px - 0.5) * scaleX)),
              cy = r.Top + int(std::lround((py - 0.5) * scaleY));
    form->document().lines.push_back(
        std::make_unique<DataPointList>(0x00FF00, psSolid, QStringLiteral("probe"), 1));
    form->document().ChangeCurrentLine(form->document().lines.back().get());
    form->mode = pmCapture;
    QTest::mouseClick(form->pb1, Qt::LeftButton, {}, QPoint(cx, cy));
    ASSERT_EQ(form->document().currentLine->PointCount(), 1);
    const DataPoint* point = form->document().currentLine->GetPoint(0);
    const double xPerPixel = 12.0 / std::abs(TruthPosition(truth[QStringLiteral("x")].toObject(), 6) -
                                             TruthPosition(truth[QStringLiteral("x")].toObject(), -6));
    const double yPerPixel = 2.4 / std::abs(TruthPosition(truth[QStringLiteral("y")].toObject(), 1.2) -
                                            TruthPosition(truth[QStringLiteral("y")].toObject(), -1.2));
    EXPECT_NEAR(point->x, 2.0, xPerPixel * (1 + 0.5 / std::min(1.0, scaleX)));
    EXPECT_NEAR(point->y, 0.5, yPerPixel * (1 + 0.5 / std::min(1.0, scaleY)));

    // Undo takes the whole calibration back in one step (after the point).
    form->document().undoStack->undo();
    form->document().undoStack->undo();
    EXPECT_EQ(form->document().calibration.xMinSet, before.xMinSet);
    EXPECT_EQ(form->document().calibration.xMinValue, before.xMinValue);
}

TEST_F(AxesWindowTest, CancelLeavesTheCalibrationAlone) {
    const Calibration before = form->document().calibration;
    form->btn5Click();
    ASSERT_TRUE(Form2);
    QTest::mouseClick(Form2->btnDetectAxes, Qt::LeftButton);
    ASSERT_TRUE(Form2->DetectionRunning());
    EXPECT_FALSE(Form2->btnDetectAxes->isEnabled());
    ASSERT_NE(Form2->dlgDetectAxesProgress, nullptr);
    Form2->dlgDetectAxesProgress->cancel();
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form2->DetectionRunning(); }, kWaitMs));
    // The detection may have finished before Cancel reached it: then it is a proposal, never applied.
    if (Form2->Proposal() == nullptr) {
        EXPECT_EQ(Form2->lblAxes->text(),
                  QStringLiteral("Detect Axes was cancelled; the calibration is unchanged."));
    }
    EXPECT_EQ(form->document().calibration.xMinSet, before.xMinSet);
    EXPECT_EQ(form->document().calibration.xMaxValue, before.xMaxValue);
    EXPECT_TRUE(Form2->btnDetectAxes->isEnabled());
}

TEST_F(AxesWindowTest, NothingToReadIsSaidWithTheReason) {
    QTemporaryDir dir;
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(dir.filePath(QStringLiteral("blank.png"))));
    form->ImportPicture(dir.filePath(QStringLiteral("blank.png")), 3);
    ASSERT_TRUE(DetectFromToolbar());
    EXPECT_EQ(Form2->Proposal(), nullptr);
    EXPECT_FALSE(Form2->btnApplyAxes->isEnabled());
    const QString text = Form2->lblAxes->text();
    EXPECT_TRUE(text.contains(QStringLiteral("X axis refused: No row of tick labels was found.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Y axis refused: No column of tick labels was found.")))
        << text.toStdString();
    EXPECT_EQ(form->shownAxesProposal, nullptr);
}

TEST_F(AxesWindowTest, WithoutAPictureTheCommandSaysSo) {
    form.reset();
    form = MakeMainWindow();
    form->findChild<QAction*>(QStringLiteral("mnuDetectAxes"))->trigger();
    EXPECT_EQ(prompts.LastMessage(), QStringLiteral("Detect Axes needs a picture: import one first."));
    EXPECT_FALSE(Form2);
}

}  // namespace
