// The guide line after the status bar's three panels, the mode buttons shown pressed, and the hint on the
// empty picture area.
#include "app/GuideLine.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "document/Document.h"
#include "platform/Colors.h"
#include "test_support.h"
#include "ui_DATAForm.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

TEST(GuideText, SaysWhatAClickDoesInEachState) {
    const struct {
        const char* what;
        GuideState state;
        const char* expected;
    } cases[] = {
        {"no picture", {false, pmNone, false, false, false, {}}, "Import a picture"},
        {"no picture, whatever the mode", {false, pmCapture, true, false, true, "a"}, "Import a picture"},
        {"picture, no scale", {true, pmNone, false, false, false, {}}, "Set the Scale"},
        {"scale dialog open", {true, pmNone, false, true, false, {}}, "press Update Scale"},
        {"Xmin", {true, pmXmin, false, true, false, {}}, "Click the Xmin reference point"},
        {"Xmax", {true, pmXmax, false, true, false, {}}, "Click the Xmax reference point"},
        {"Ymin", {true, pmYmin, false, true, false, {}}, "Click the Ymin reference point"},
        {"Ymax", {true, pmYmax, true, true, false, {}}, "Click the Ymax reference point"},
        {"perspective 1", {true, pmPerspective1, false, true, false, {}}, "Click perspective point 1"},
        {"perspective 4", {true, pmPerspective4, false, true, false, {}}, "Click perspective point 4"},
        {"calibrated", {true, pmNone, true, false, true, "sine"}, "Press Point Capture Mode"},
        {"capture, no line", {true, pmCapture, true, false, false, {}}, "Add a line in the data window"},
        {"capture", {true, pmCapture, true, false, true, "sine"}, "Click to add a point to 'sine' — Ctrl+Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(GuideText(c.state).startsWith(QString::fromUtf8(c.expected)) ||
                    GuideText(c.state).contains(QString::fromUtf8(c.expected)))
            << GuideText(c.state).toStdString();
    }
}

class GuideLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        path = dir.filePath(QStringLiteral("chart.png"));
        ASSERT_TRUE(MakeTestPicture(300, 200).save(path));
        panel = form->findChild<QLabel*>(QStringLiteral("guideLine"));
        hint = form->findChild<QLabel*>(QStringLiteral("emptyPictureHint"));
        btn5 = form->findChild<QToolButton*>(QStringLiteral("btn5"));
        btn6 = form->findChild<QToolButton*>(QStringLiteral("btn6"));
        ASSERT_TRUE(panel && hint && btn5 && btn6);
    }
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }
    void Calibrate() {
        Calibration c = form->document().calibration;
        PickUprightAxes(c);
        c.xMinValue = 0, c.xMaxValue = 10, c.yMinValue = 0, c.yMaxValue = 5;
        form->document().ApplyCalibration(c, QStringLiteral("Calibrate"));
    }
    void ClickPicture(QPoint at) {
        QTest::mouseClick(form->pb1, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    QPoint PictureCentre() const {
        const TRect& r = form->view.imageRect;
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    QString path;
    QLabel *panel = nullptr, *hint = nullptr;
    QToolButton *btn5 = nullptr, *btn6 = nullptr;
};

TEST_F(GuideLineTest, ThePanelFollowsTheDesignsThreeAndTakesTheRestOfTheBar) {
    const QLabel* last = form->findChild<QLabel*>(QStringLiteral("rzfldsts2"));
    EXPECT_GE(panel->geometry().left(), last->geometry().right());
    EXPECT_EQ(last->width(), 120);  // the design's panels keep their widths
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("rzfldsts3"))->width(), 58);
    EXPECT_GT(panel->width(), 200);
}

TEST_F(GuideLineTest, FollowsTheWholeSmallJob) {
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(panel->text().startsWith("Import a picture"));
    form->ImportPicture(path, 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_TRUE(panel->text().startsWith("Set the Scale")) << panel->text().toStdString();

    form->btn5Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(btn5->isChecked());
    EXPECT_TRUE(panel->text().contains("Update Scale"));
    Form2->btn3Click();  // Get Screen Point: Xmin
    EXPECT_EQ(panel->text(), "Click the Xmin reference point on the picture.");
    ClickPicture(PictureCentre());
    EXPECT_TRUE(form->document().calibration.xMinSet);
    Form2->btn6Click();
    EXPECT_EQ(panel->text(), "Click the Ymax reference point on the picture.");
    Form2->btn7Click();  // Close
    QCoreApplication::processEvents();
    EXPECT_FALSE(btn5->isChecked());

    Calibrate();
    EXPECT_TRUE(panel->text().startsWith("Press Point Capture Mode"));
    form->btn6Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(btn6->isChecked());
    EXPECT_EQ(panel->text(), "Add a line in the data window to capture.");
    Form3->ui->edt1->setText(QStringLiteral("sine"));
    Form3->ui->btn1->click();  // Add Line
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->text(), QString::fromUtf8("Click to add a point to 'sine' — Ctrl+Z takes it back."));
    Form3->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(btn6->isChecked());
    EXPECT_TRUE(panel->text().startsWith("Press Point Capture Mode"));
}

TEST_F(GuideLineTest, AClickThatDoesNothingSaysWhy) {
    form->ImportPicture(path, 3);
    QCoreApplication::processEvents();
    const struct {
        const char* what;
        bool calibrate;
        bool capture;
        bool offPicture;
        const char* said;
    } cases[] = {
        {"before the scale", false, false, false, "Set the Scale first"},
        {"calibrated, no capture mode", true, false, false, "press Point Capture Mode"},
        {"capture without a line", true, true, false, "add a line in the data window first"},
        {"capture, off the picture", true, true, true, "outside the picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.calibrate) Calibrate();
        if (c.capture) {
            form->btn6Click();
            QCoreApplication::processEvents();
        }
        if (c.offPicture) form->btn4Click();  // fitted: the area right of the picture is off it
        const QPoint at =
            c.offPicture ? QPoint(form->pb1->width() - 2, form->pb1->height() - 2) : PictureCentre();
        ASSERT_EQ(form->view.imageRect.Right > at.x() && form->view.imageRect.Bottom > at.y(), !c.offPicture);
        const int points = form->document().currentLine ? form->document().currentLine->PointCount() : 0;
        ClickPicture(at);
        EXPECT_TRUE(panel->text().contains(c.said)) << panel->text().toStdString();
        EXPECT_EQ(form->document().currentLine ? form->document().currentLine->PointCount() : 0, points);
    }
    // The next change of state brings the steady text back.
    CloseDialogs();
    EXPECT_TRUE(panel->text().startsWith("Press Point Capture Mode"));
}

TEST_F(GuideLineTest, EachExportSaysWhatItWroteAndTheNextStartsInItsFolder) {
    QSettings().remove(QStringLiteral("export"));
    form->ImportPicture(path, 3);
    Calibrate();
    Document& doc = form->document();
    doc.lines.push_back(std::make_unique<DataPointList>(clLime, psSolid, QStringLiteral("sine"), 1));
    doc.currentLine = doc.lines.back().get();
    for (double x : {0.2, 0.5, 0.7}) doc.CapturePoint({x, 0.5});
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const struct {
        const char* what;
        void (TForm1::*command)();
        bool folder;
        const char* name;
        const char* said;
    } exports[] = {
        {"single CSV", &TForm1::btn7Click, false, "all.csv", "Wrote 3 points to all.csv."},
        {"one file per line", &TForm1::ExportMultipleResultFiles1Click, true, nullptr,
         "Wrote 3 points in 1 file(s) to out."},
        {"image", &TForm1::btn8Click, false, "marked.bmp",
         "Wrote the picture with its markers to marked.bmp."},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.what);
        if (e.folder)
            prompts.folders.push_back(out);
        else
            prompts.files.push_back({out + "/" + e.name, 1});
        (form.get()->*e.command)();
        EXPECT_EQ(panel->text(), e.said);
        EXPECT_TRUE(prompts.messages.empty()) << prompts.LastMessage().toStdString();
    }
    // The picture's folder at first, the last export's folder afterwards.
    EXPECT_EQ(prompts.startFolders.first(), dir.path() + "/");
    EXPECT_EQ(prompts.startFolders.last(), out + "/");
    QSettings().remove(QStringLiteral("export"));
}

TEST_F(GuideLineTest, TheEmptyWindowOffersWindowsBesideThePictureOnce) {
    const QString offered = QStringLiteral("view/windowsBesideOffered");
    form.reset();
    FlushDeletes();
    QSettings().remove(offered);
    QSettings().setValue(QStringLiteral("view/windowsBeside"), false);
    form = MakeMainWindow();
    auto* offer = form->findChild<QPushButton*>(QStringLiteral("offerWindowsBeside"));
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->isVisible());
    auto* beside = form->findChild<QAction*>(QStringLiteral("WindowsBeside1"));
    EXPECT_FALSE(beside->isChecked());
    QTest::mouseClick(offer, Qt::LeftButton);
    FlushDeletes();
    EXPECT_TRUE(beside->isChecked());
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("offerWindowsBeside")));
    // Not again, even with the item off.
    beside->setChecked(false);
    form.reset();
    FlushDeletes();
    form = MakeMainWindow();
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("offerWindowsBeside")));
    // An offer not taken ends with the first picture too.
    form.reset();
    FlushDeletes();
    QSettings().remove(offered);
    form = MakeMainWindow();
    ASSERT_TRUE(form->findChild<QPushButton*>(QStringLiteral("offerWindowsBeside")));
    form->ImportPicture(path, 3);
    FlushDeletes();
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("offerWindowsBeside")));
    EXPECT_TRUE(QSettings().value(offered).toBool());
}

}  // namespace
