// Pointer and keyboard over the picture: picking reference points, capturing, undo, pan and zoom, the
// read-out, and the pointer mode's transitions, driven through real mouse and key events.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "core/NumberText.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "platform/Colors.h"
#include "test_support.h"
#include "ui_DATAForm.h"
#include "ui_Scale.h"

#include <QUndoStack>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A chart of 1000 x 700 pixels with axes at known pixels. Upright: the X axis runs along row 600 from
// column 100 (x = 0) to column 900 (x = 40); the Y axis along column 100 from row 600 (y = 0) to row 100
// (y = 10). Tilted: the same values at the ends of axes turned by about 6 degrees and sheared.
struct Chart {
    QPoint xMin, xMax, yMin, yMax;  // picture pixels of the four reference points
    double xMinValue = 0, xMaxValue = 40, yMinValue = 0, yMaxValue = 10;
};
const Chart kUpright{{100, 600}, {900, 600}, {100, 600}, {100, 100}};
// The X axis rises 80 rows over 800 columns (5.7 degrees) and the Y axis leans 60 columns to the
// right over 500 rows (6.8 degrees), so they meet at about 77 degrees, not 90: a conversion that
// assumes square axes fails here.
const Chart kTilted{{100, 600}, {900, 520}, {100, 600}, {160, 100}};

// Chart values at a picture pixel, from the chart's own geometry (the affine map the axes define).
void ChartValue(const Chart& c, QPointF p, double& x, double& y) {
    // Writes d as u * ex + v * ey and solves for u and v by Cramer's rule. Both charts have xMin
    // and yMin on one pixel, so xMin can serve as the origin of both axes. Upright, pixel (500,
    // 300): ex = (800, 0), ey = (0, -500), d = (400, -300), det = -400000, u = 0.5, v = 0.6, thus
    // x = 20 and y = 6.
    const QPointF ex = QPointF(c.xMax - c.xMin), ey = QPointF(c.yMax - c.yMin), d = p - QPointF(c.xMin);
    const double det = ex.x() * ey.y() - ex.y() * ey.x();
    const double u = (d.x() * ey.y() - d.y() * ey.x()) / det;  // along the X axis, 0..1
    const double v = (ex.x() * d.y() - ex.y() * d.x()) / det;  // along the Y axis, 0..1
    x = c.xMinValue + u * (c.xMaxValue - c.xMinValue);
    y = c.yMinValue + v * (c.yMaxValue - c.yMinValue);
}

QImage DrawChart(const Chart& c) {
    // The pan and zoom test repeats this size as 1000.0 and 700.0; change them together.
    QImage img(1000, 700, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(c.xMin, c.xMax);
    p.drawLine(c.yMin, c.yMax);
    return img;
}

class InteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
    }
    // The dialogs close while the window still exists, and pending deletions are carried out last,
    // so the next test in the same QApplication starts without them.
    void TearDown() override {
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }

    void Import(const QImage& picture) {
        const QString path = dir.filePath(QStringLiteral("chart%1.png").arg(imports++));
        ASSERT_TRUE(picture.save(path));
        prompts.files.push_back({path, 3});
        // The work so far counts as saved, so the import asks nothing before it replaces it.
        form->document().undoStack->setClean();
        form->findChild<QAction*>("Import1")->trigger();
        ASSERT_TRUE(form->PictureLoaded()) << prompts.LastMessage().toStdString();
    }
    // The canvas pixel on which a picture pixel lies.
    QPoint Canvas(QPointF picturePixel) const {
        const TRect& r = form->view.imageRect;
        const double sx = double(r.Right - r.Left) / form->document().sourceImage->width();
        const double sy = double(r.Bottom - r.Top) / form->document().sourceImage->height();
        return QPoint(int(std::floor(r.Left + (picturePixel.x() + 0.5) * sx)),
                      int(std::floor(r.Top + (picturePixel.y() + 0.5) * sy)));
    }
    // Chart units that one canvas pixel spans along each axis, near a picture position.
    double CanvasPixelError(const Chart& c) const {
        const double perPixel = double(form->document().sourceImage->width()) /
                                (form->view.imageRect.Right - form->view.imageRect.Left);
        const double xRange = (c.xMaxValue - c.xMinValue) / std::hypot(c.xMax.x() - c.xMin.x(), c.xMax.y() - c.xMin.y());
        const double yRange = (c.yMaxValue - c.yMinValue) / std::hypot(c.yMax.x() - c.yMin.x(), c.yMax.y() - c.yMin.y());
        return 2.5 * perPixel * std::max(xRange, yRange);
    }
    void Click(QPoint canvas, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseMove(form->pb1, canvas);
        QTest::mouseClick(form->pb1, button, mods, canvas);
    }
    QPushButton* ScaleButton(const char* name) { return Form2->findChild<QPushButton*>(name); }
    void TypeInto(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Calibrates through the scale dialog: values typed and applied, each reference point picked by a
    // click on its picture pixel.
    void Calibrate(const Chart& c) {
        form->findChild<QToolButton*>("btn5")->click();
        ASSERT_TRUE(Form2);
        TypeInto(Form2->ui->edt1, QString::number(c.xMinValue));
        TypeInto(Form2->ui->edt2, QString::number(c.xMaxValue));
        TypeInto(Form2->ui->edt3, QString::number(c.yMinValue));
        TypeInto(Form2->ui->edt4, QString::number(c.yMaxValue));
        QTest::mouseClick(ScaleButton("btn1"), Qt::LeftButton);
        const struct {
            const char* button;
            QPoint at;
        } picks[] = {{"btn3", c.xMin}, {"btn4", c.xMax}, {"btn5", c.yMin}, {"btn6", c.yMax}};
        for (const auto& p : picks) {
            QTest::mouseClick(ScaleButton(p.button), Qt::LeftButton);
            Click(Canvas(p.at));
        }
    }
    void StartCaptureWithLine(const QString& name) {
        form->findChild<QToolButton*>("btn6")->click();
        ASSERT_TRUE(Form3) << prompts.LastMessage().toStdString();
        Form3->ui->edt1->setText(name);
        QTest::mouseClick(Form3->ui->btn1, Qt::LeftButton);
        ASSERT_NE(form->document().currentLine, nullptr);
    }
    // Ctrl+Z typed where the keyboard focus is.
    void CtrlZ(Qt::KeyboardModifiers extra = {}) {
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Z,
                        Qt::ControlModifier | extra);
    }
    void SetCompleteCalibration() { PickUprightAxes(form->document().calibration); }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    int imports = 0;
};

TEST_F(InteractionTest, WholeJobUprightAndTilted) {
    for (const Chart* chart : {&kUpright, &kTilted}) {
        Import(DrawChart(*chart));
        Calibrate(*chart);
        ASSERT_TRUE(form->document().calibration.Complete());
        EXPECT_EQ(form->document().calibration.xMaxValue, 40);
        StartCaptureWithLine(QStringLiteral("Curve"));
        EXPECT_EQ(form->mode, pmCapture);

        const QPointF spots[] = {{300, 400}, {500, 300}, {700, 250}, {850, 150}};
        for (QPointF s : spots) Click(Canvas(s));
        ASSERT_EQ(form->document().currentLine->PointCount(), 4);
        TPointGrid* grid = Form3->Grid();
        ASSERT_EQ(grid->RowCount(), 6);
        const double tolerance = CanvasPixelError(*chart);
        for (int i = 0; i < 4; ++i) {
            double x = 0, y = 0;
            ChartValue(*chart, spots[i], x, y);
            const DataPoint* p = form->document().currentLine->GetPoint(i);
            EXPECT_NEAR(p->x, x, tolerance) << "point " << i;
            EXPECT_NEAR(p->y, y, tolerance) << "point " << i;
            EXPECT_EQ(grid->Cell(0, i + 1), QString::number(i + 1));
            EXPECT_EQ(grid->Cell(1, i + 1), FormatFloat(QStringLiteral("0.#########"), p->x, TForm1::DecimalSeparator()));
            EXPECT_EQ(grid->Cell(2, i + 1), FormatFloat(QStringLiteral("0.#########"), p->y, TForm1::DecimalSeparator()));
        }
        EXPECT_EQ(grid->Cell(0, 5), "");

        // Ctrl+Z removes the last point and its row; the row becomes the blank one.
        CtrlZ();
        EXPECT_EQ(form->document().currentLine->PointCount(), 3);
        EXPECT_EQ(grid->RowCount(), 5);
        EXPECT_EQ(grid->Cell(0, 4), "");
        EXPECT_EQ(grid->Cell(1, 4), "");

        // The read-out follows the pointer with the calibration complete, also outside the picture.
        QTest::mouseMove(form->pb1, Canvas(chart->xMax));
        const QString expected = QStringLiteral("X : ") + QString::number(chart->xMaxValue);
        EXPECT_TRUE(Form3->ui->lbl4->text().startsWith(QStringLiteral("X : ")));
        double rx = 0;
        EXPECT_TRUE(TryStrToFloat(Form3->ui->lbl4->text().mid(4), rx, TForm1::DecimalSeparator()));
        EXPECT_NEAR(rx, chart->xMaxValue, tolerance) << expected.toStdString();
        QTest::mouseMove(form->pb1, QPoint(2, 2));
        EXPECT_TRUE(TryStrToFloat(Form3->ui->lbl5->text().mid(4), rx, TForm1::DecimalSeparator()));
        CloseDialogs();
    }
}

TEST_F(InteractionTest, PointerModeTransitions) {
    const QImage picture = DrawChart(kUpright);
    struct Row {
        const char* trigger;
        std::function<void()> setup, action;
        PickMode expected;
    };
    auto openScale = [&] { form->findChild<QToolButton*>("btn5")->click(); };
    auto press = [&](const char* b) { return [&, b] { openScale(); ScaleButton(b)->click(); }; };
    auto capture = [&] { form->findChild<QToolButton*>("btn6")->click(); };
    const Row rows[] = {
        {"Get Screen Point Xmin", [] {}, press("btn3"), pmXmin},
        {"Get Screen Point Xmax", [] {}, press("btn4"), pmXmax},
        {"Get Screen Point Ymin", [] {}, press("btn5"), pmYmin},
        {"Get Screen Point Ymax", [] {}, press("btn6"), pmYmax},
        {"Xmin then Ymax: the later wins", [&] { press("btn3")(); }, press("btn6"), pmYmax},
        {"capture with all four picked", [&] { SetCompleteCalibration(); }, capture, pmCapture},
        {"capture with three picked",
         [&] {
             SetCompleteCalibration();
             form->document().calibration.yMaxSet = false;
             press("btn4")();
         },
         capture, pmXmax},
        {"reference mode from capture mode",
         [&] {
             SetCompleteCalibration();
             capture();
         },
         press("btn5"), pmYmin},
        {"Close of the scale dialog", [&] { press("btn3")(); }, [&] { ScaleButton("btn7")->click(); },
         pmNone},
        {"the scale dialog's title bar", [&] { press("btn3")(); }, [&] { Form2->close(); }, pmNone},
        {"Cancel of the scale dialog", [&] { press("btn3")(); }, [&] { ScaleButton("btn2")->click(); },
         pmNone},
        {"closing the scale dialog ends capture",
         [&] {
             SetCompleteCalibration();
             openScale();
             capture();
         },
         [&] { Form2->close(); }, pmNone},
        {"closing the data dialog",
         [&] {
             SetCompleteCalibration();
             capture();
         },
         [&] { Form3->close(); }, pmNone},
        {"an import", [&] { press("btn3")(); }, [&] { Import(picture); }, pmNone},
    };
    for (const Row& row : rows) {
        Import(picture);
        FlushDeletes();
        row.setup();
        row.action();
        EXPECT_EQ(form->mode, row.expected) << row.trigger;
        CloseDialogs();
        form->mode = pmNone;
    }
    EXPECT_EQ(prompts.messages.size(), 1u) << "only \"Set the Scale first!\"";

    // Without a picture, Get Screen Point changes nothing.
    std::unique_ptr<TForm1> fresh = MakeMainWindow();
    fresh->findChild<QToolButton*>("btn5")->click();
    ASSERT_TRUE(Form2);
    ScaleButton("btn3")->click();
    EXPECT_EQ(fresh->mode, pmNone);
    Form2->close();
    FlushDeletes();
    fresh.reset();
    Form1 = form.get();
}

TEST_F(InteractionTest, PressesOnEdgesButtonsAndModifiers) {
    Import(DrawChart(kUpright));
    const TRect r = form->view.imageRect;
    form->mode = pmXmin;
    Click(QPoint(r.Left, r.Top));
    EXPECT_TRUE(form->document().calibration.xMinSet);
    EXPECT_EQ(form->document().calibration.xMinRef.relX, 0);
    EXPECT_EQ(form->document().calibration.xMinRef.relY, 0);
    form->document().calibration.xMinSet = false;
    Click(QPoint(r.Right, r.Top + 5));
    Click(QPoint(r.Left + 5, r.Bottom));
    EXPECT_FALSE(form->document().calibration.xMinSet) << "the right and bottom edges are outside";

    SetCompleteCalibration();
    StartCaptureWithLine(QStringLiteral("L"));
    const QPoint inside(r.Left + 50, r.Top + 50);
    Click(inside, {}, Qt::RightButton);
    EXPECT_EQ(form->document().currentLine->PointCount(), 0) << "the right button does nothing";
    Click(inside, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), 0) << "Ctrl with a left press pans";
    // A double click as the window system delivers it: press, release, double-click press, release.
    QTest::mouseClick(form->pb1, Qt::LeftButton, {}, inside);
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(inside), form->pb1->mapToGlobal(QPointF(inside)),
                       Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(form->pb1, &second);
    QTest::mouseRelease(form->pb1, Qt::LeftButton, {}, inside);
    EXPECT_EQ(form->document().currentLine->PointCount(), 2) << "a double click captures twice";
    EXPECT_EQ(Form3->Grid()->RowCount(), 4);

    CtrlZ();
    EXPECT_EQ(form->document().currentLine->PointCount(), 1) << "Ctrl+Z takes back the last capture";
    CtrlZ(Qt::ShiftModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), 2) << "Ctrl+Shift+Z is the redo key";
    form->mode = pmNone;
    CtrlZ();
    EXPECT_EQ(form->document().currentLine->PointCount(), 1) << "Ctrl+Z undoes the latest step in every mode";
    form->mode = pmCapture;
    QTest::keyClick(form.get(), Qt::Key_Z);
    EXPECT_EQ(form->document().currentLine->PointCount(), 1) << "Z alone does nothing";
    CtrlZ();
    EXPECT_EQ(form->document().currentLine->PointCount(), 0);
    EXPECT_EQ(Form3->Grid()->RowCount(), 2);
}

TEST_F(InteractionTest, PanAndWheelZoomKeepCapturedPointsOnTheirSpots) {
    Import(DrawChart(kUpright));
    SetCompleteCalibration();
    StartCaptureWithLine(QStringLiteral("L"));
    const QPointF spot(400, 300);
    Click(Canvas(spot));
    ASSERT_EQ(form->document().currentLine->PointCount(), 1);
    const DataPoint* p = form->document().currentLine->GetPoint(0);
    auto pictureSpot = [&] {
        int x = 0, y = 0;
        RelativeToCanvas(form->view.imageRect, p->relX, p->relY, x, y);
        const TRect& r = form->view.imageRect;
        return QPointF((x - r.Left + 0.5) * 1000.0 / (r.Right - r.Left), (y - r.Top + 0.5) * 700.0 / (r.Bottom - r.Top));
    };
    // Middle drag pans by the pointer's movement; Ctrl+left drag too.
    const TRect before = form->view.imageRect;
    QTest::mousePress(form->pb1, Qt::MiddleButton, {}, QPoint(200, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(230, 190), QPointF(230, 190), Qt::NoButton, Qt::MiddleButton, {});
    QApplication::sendEvent(form->pb1, &move);
    QTest::mouseRelease(form->pb1, Qt::MiddleButton, {}, QPoint(230, 190));
    EXPECT_EQ(form->view.imageRect.Left, before.Left + 30);
    EXPECT_EQ(form->view.imageRect.Top, before.Top - 10);
    EXPECT_FALSE(form->Panning());
    EXPECT_EQ(form->document().currentLine->PointCount(), 1);

    // The wheel zooms about the pointer: the picture spot under it stays.
    QTest::mouseMove(form->pb1, Canvas(spot));
    for (int i = 0; i < 5; ++i) {
        QWheelEvent wheel(QPointF(Canvas(spot)), form->pb1->mapToGlobal(QPointF(Canvas(spot))), {}, {0, 120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->pb1, &wheel);
    }
    EXPECT_NEAR(form->view.zoom, 383 * 0.8 / 700 * std::pow(1.1, 5), 1e-9);
    const QPointF after = pictureSpot();
    const double picturePerCanvas = 1000.0 / (form->view.imageRect.Right - form->view.imageRect.Left);
    EXPECT_NEAR(after.x(), spot.x(), 2 + picturePerCanvas);
    EXPECT_NEAR(after.y(), spot.y(), 2 + picturePerCanvas);
}

TEST_F(InteractionTest, ReadOutWaitsForAllFourPointsAndHidesUndefinedValues) {
    Import(DrawChart(kUpright));
    SetCompleteCalibration();
    StartCaptureWithLine(QStringLiteral("L"));
    form->document().calibration.yMaxSet = false;
    QTest::mouseMove(form->pb1, QPoint(300, 200));
    EXPECT_EQ(Form3->ui->lbl4->text(), "X :") << "unchanged while a point is unpicked";
    form->document().calibration.yMaxSet = true;
    QTest::mouseMove(form->pb1, QPoint(301, 200));
    EXPECT_NE(Form3->ui->lbl4->text(), "X :");
    // A calibration that cannot convert (both Y points in one row) shows no number, never "nan".
    form->document().calibration.yMaxRef = form->document().calibration.yMinRef;
    QTest::mouseMove(form->pb1, QPoint(302, 200));
    EXPECT_EQ(Form3->ui->lbl5->text(), "Y : ");
    EXPECT_FALSE(Form3->ui->lbl4->text().contains("nan", Qt::CaseInsensitive));
}

TEST_F(InteractionTest, APanStartWithoutAPictureMovesNothing) {
    QTest::mousePress(form->pb1, Qt::MiddleButton, {}, QPoint(10, 10));
    EXPECT_TRUE(form->Panning());
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), QPointF(50, 50), Qt::NoButton, Qt::MiddleButton, {});
    QApplication::sendEvent(form->pb1, &move);
    EXPECT_EQ(form->view.imageRect, TRect{});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->pb1, &leave);
    EXPECT_FALSE(form->Panning()) << "leaving the picture area ends a pan";
}

}  // namespace
