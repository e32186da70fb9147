// The Extract dialog's whole path on a real X server, by real clicks and keys: the toolbar button opens
// it, the eyedropper takes the curve's colour from the picture, the tolerance is typed, the preview
// tints the matching pixels and shows the points, "Capture" adds them to the current line, an area dragged
// on the picture limits the search, and one Ctrl+Z takes the whole extraction back.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Extract.h"
#include "document/ProjectFile.h"
#include "edit/LineCommands.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWaitMs = 10000;
const QColor kInk(200, 30, 30);

double Curve(double x) {
    return 200 + 120 * std::sin(x / 90.0);
}

// A chart: white page, grey grid, a 3-pixel red curve from x = 40 to 760, `shift` pixels lower.
QImage Chart(int shift = 0) {
    QImage img(800, 450, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QColor(190, 190, 190));
    for (int x = 20; x < 800; x += 50) p.drawLine(x, 0, x, 450);
    for (int y = 25; y < 450; y += 50) p.drawLine(0, y, 800, y);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path(QPointF(40, Curve(40) + shift));
    for (int x = 41; x <= 760; ++x) path.lineTo(x, Curve(x) + shift);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
    return img;
}

bool Activate(QWidget* window) {
    return QTest::qWaitFor(
        [&] {
            if (QApplication::activeWindow() == window) return true;
            window->activateWindow();
            return false;
        },
        kWaitMs);
}

template <class T>
T* Child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The picture area's position of the centre of picture pixel (px, py).
QPoint ViewPointOf(const TForm1& form, int px, int py) {
    const TRect& r = form.view.imageRect;
    return {int(std::floor(r.Left + (px + 0.5) * r.Width() / form.document().sourceImage->width())),
            int(std::floor(r.Top + (py + 0.5) * r.Height() / form.document().sourceImage->height()))};
}

TEST(ExtractDialog, EyedropperTolerancePreviewCaptureAndUndoByRealClicks) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs a real X server";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    ASSERT_TRUE(Chart().save(path));

    auto form = MakeMainWindow();
    form->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
    // Without a picture, and then without a line, the command refuses and says why.
    {
        ScriptedPrompts prompts;
        QTest::mouseClick(Child<QToolButton>(form.get(), "btnExtract"), Qt::LeftButton);
        EXPECT_FALSE(ExtractDialog);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_TRUE(prompts.LastMessage().contains("picture")) << prompts.LastMessage().toStdString();
    }
    form->ImportPicture(path, 3);
    PickUprightAxes(form->document().calibration);
    form->document().calibration.xMaxValue = form->document().calibration.yMaxValue = 100;

    {
        ScriptedPrompts prompts;
        QTest::mouseClick(Child<QToolButton>(form.get(), "btnExtract"), Qt::LeftButton);
        EXPECT_FALSE(ExtractDialog);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_TRUE(prompts.LastMessage().contains("line")) << prompts.LastMessage().toStdString();
    }

    // A line, as a user makes one: Point Capture Mode, a name, Add Line.
    QTest::mouseClick(Child<QToolButton>(form.get(), "btn6"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return Form3 && Form3->isVisible(); }, kWaitMs));
    Form3->move(form->frameGeometry().right() + 10, 300);
    auto* name = Child<QLineEdit>(Form3, "edt1");
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("Extracted"));
    QTest::mouseClick(Child<QPushButton>(Form3, "btn1"), Qt::LeftButton);
    ASSERT_NE(form->document().currentLine, nullptr);
    ASSERT_EQ(form->document().currentLine->PointCount(), 0);

    // ---- the dialog, from the toolbar
    QTest::mouseClick(Child<QToolButton>(form.get(), "btnExtract"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return ExtractDialog && ExtractDialog->isVisible(); }, kWaitMs));
    TExtractDialog* dialog = ExtractDialog;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMs));
    // The calibration converts: the search starts on the plot inside the reference points (x 0.1 to
    // 0.9, y 0.1 to 0.9 of the picture); "Whole Picture" widens it.
    EXPECT_EQ(dialog->Options().area, QRect(80, 45, 640, 360));
    QTest::mouseClick(Child<QPushButton>(dialog, "btnWholePicture"), Qt::LeftButton);
    EXPECT_TRUE(dialog->Options().area.isEmpty());

    // ---- eyedropper: a click on the middle of the stroke takes its colour
    QTest::mouseClick(Child<QToolButton>(dialog, "btnEyedropper"), Qt::LeftButton);
    const int px = 300, py = int(std::floor(Curve(300.5)));
    QTest::mouseClick(form->pb1, Qt::LeftButton, {}, ViewPointOf(*form, px, py));
    EXPECT_EQ(Child<QLabel>(dialog, "lblColourHex")->text(),
              form->document().sourceImage->pixelColor(px, py).name().toUpper());
    EXPECT_EQ(form->document().currentLine->PointCount(), 0) << "the eyedropper's click captured a point";
    // The click is the seed the stroke is followed from, in picture pixels.
    ASSERT_TRUE(dialog->Options().seed.has_value());
    EXPECT_NEAR(dialog->Options().seed->x(), px + 0.5, 0.6);
    EXPECT_NEAR(dialog->Options().seed->y(), py + 0.5, 0.6);

    // ---- tolerance typed into its box; the slider follows
    auto* tolerance = Child<QSpinBox>(dialog, "spnTolerance");
    ASSERT_TRUE(Activate(dialog));
    QTest::mouseClick(tolerance, Qt::LeftButton);
    QTest::keyClick(tolerance, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tolerance, QStringLiteral("80"));
    QTest::keyClick(tolerance, Qt::Key_Tab);
    EXPECT_EQ(dialog->Options().tolerance, 80);

    // ---- the preview: points along the whole curve, drawn over the picture with the tint
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialog->Busy() && !dialog->PreviewPoints().empty(); }, kWaitMs));
    const std::vector<RelPoint> preview = dialog->PreviewPoints();
    EXPECT_GE(preview.size(), 70u);  // 720 pixels of curve, a point every 10
    for (const RelPoint& p : preview)
        EXPECT_LE(std::abs(p.relY * 450 - Curve(p.relX * 800)), 1.0) << p.relX * 800;
    QApplication::processEvents();
    const QImage shown = form->pb1->grab().toImage();
    const QPoint marker = ViewPointOf(*form, int(preview[preview.size() / 2].relX * 800),
                                      int(preview[preview.size() / 2].relY * 450));
    const QColor atMarker = shown.pixelColor(marker);
    EXPECT_GT(atMarker.red(), 200) << "no point drawn at the preview's point";
    EXPECT_GT(atMarker.green(), 180) << "no point drawn at the preview's point";

    // A picture of the screen for people to look at, where the run keeps them.
    if (const QString shots = qEnvironmentVariable("PLOTSNARE_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/extract_preview.png"));
    }

    // ---- Capture: the points of the preview, in the current line
    QTest::mouseClick(Child<QPushButton>(dialog, "btnCapture"), Qt::LeftButton);
    ASSERT_EQ(form->document().currentLine->PointCount(), int(preview.size()));
    for (int i = 0; i < form->document().currentLine->PointCount(); ++i) {
        EXPECT_DOUBLE_EQ(form->document().currentLine->GetPoint(i)->relX, preview[i].relX);
        EXPECT_DOUBLE_EQ(form->document().currentLine->GetPoint(i)->relY, preview[i].relY);
    }
    // The capture keeps how it was made, for a batch run to make again on other pictures.
    ASSERT_EQ(form->document().recipes.size(), 1u);
    const ExtractionRecipe& recipe = form->document().recipes[0];
    EXPECT_EQ(recipe.line, form->document().currentLine->name);
    EXPECT_EQ(recipe.mode, QStringLiteral("curve"));
    EXPECT_EQ(recipe.tolerance, 80);
    const QColor picked = form->document().sourceImage->pixelColor(px, py);
    EXPECT_EQ(recipe.color, TColor(picked.red() | (picked.green() << 8) | (picked.blue() << 16)));
    EXPECT_FALSE(recipe.HasArea());  // the whole picture
    ASSERT_TRUE(recipe.hasSeed);
    EXPECT_NEAR(recipe.seed.relX * 800, px + 0.5, 0.6);
    EXPECT_NEAR(recipe.seed.relY * 450, py + 0.5, 0.6);

    // ---- a second press for the same result adds nothing and says so
    QTest::mouseClick(Child<QPushButton>(dialog, "btnCapture"), Qt::LeftButton);
    EXPECT_EQ(form->document().currentLine->PointCount(), int(preview.size())) << "the points were doubled";
    EXPECT_TRUE(Child<QLabel>(dialog, "lblStatus")->text().contains("already"))
        << Child<QLabel>(dialog, "lblStatus")->text().toStdString();

    // ---- an area dragged on the picture limits the search to it, and the dialog keeps its size
    const QSize dialogSize = dialog->size();
    QTest::mouseClick(Child<QToolButton>(dialog, "btnArea"), Qt::LeftButton);
    const QPoint from = ViewPointOf(*form, 100, 20), to = ViewPointOf(*form, 300, 430);
    QTest::mousePress(form->pb1, Qt::LeftButton, {}, from);
    QTest::mouseMove(form->pb1, (from + to) / 2);
    QTest::mouseMove(form->pb1, to);
    QTest::mouseRelease(form->pb1, Qt::LeftButton, {}, to);
    const QRect area = dialog->Options().area;
    EXPECT_NEAR(area.left(), 100, 2);
    EXPECT_NEAR(area.right(), 300, 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !dialog->Busy() && !dialog->PreviewPoints().empty() && dialog->PreviewPoints().size() < 30;
        },
        kWaitMs));
    for (const RelPoint& p : dialog->PreviewPoints()) {
        EXPECT_GE(p.relX * 800, area.left());
        EXPECT_LE(p.relX * 800, area.right() + 1);
    }
    EXPECT_EQ(form->document().currentLine->PointCount(), int(preview.size())) << "the drag captured points";
    QApplication::processEvents();
    EXPECT_EQ(dialog->size(), dialogSize) << "the area's text widened the dialog";
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()))
        << "the dialog lies off the screen";

    // ---- Close, then one Ctrl+Z in the main window takes the whole extraction back
    QTest::mouseClick(Child<QPushButton>(dialog, "btnClose"), Qt::LeftButton);
    FlushDeletes();
    EXPECT_FALSE(ExtractDialog);
    EXPECT_EQ(form->pictureTool, nullptr);
    QTest::mouseClick(form->pb1, Qt::LeftButton, {},
                      QPoint(2, 2));  // outside the picture: gives the window the keys
    ASSERT_TRUE(Activate(form.get()));
    QWidget* keyTarget = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    QTest::keyClick(keyTarget, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->document().currentLine->PointCount(), 0)
        << "Ctrl+Z should take back all " << preview.size() << " extracted points at once";
    EXPECT_TRUE(form->document().recipes.empty()) << "the undone capture's recipe stayed";

    CloseDialogs();
    form.reset();
    FlushDeletes();
}

// A picture imported while the dialog is open gives a new preview, found in the new picture, without a
// touch of the dialog's knobs.
TEST(ExtractDialog, ANewPictureGivesANewPreview) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("chart.png")),
                  second = dir.filePath(QStringLiteral("lower.png"));
    ASSERT_TRUE(Chart().save(first));
    ASSERT_TRUE(Chart(60).save(second));
    auto form = MakeMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
    form->ImportPicture(first, 3);
    Document& doc = form->document();
    doc.Push(
        new AddLineCommand(doc, {QStringLiteral("Extracted"), 0xFF, 1, psSolid}, QStringLiteral("Add Line")));
    QTest::mouseClick(Child<QToolButton>(form.get(), "btnExtract"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return ExtractDialog && ExtractDialog->isVisible(); }, kWaitMs));
    TExtractDialog* dialog = ExtractDialog;
    dialog->PickColourAt(ViewPointOf(*form, 300, int(std::floor(Curve(300.5)))));
    auto along = [&](int shift) {
        if (dialog->Busy() || dialog->PreviewPoints().size() < 70) return false;
        for (const RelPoint& p : dialog->PreviewPoints())
            if (std::abs(p.relY * 450 - Curve(p.relX * 800) - shift) > 1.0) return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return along(0); }, kWaitMs));

    form->ImportPicture(second, 3);
    ASSERT_TRUE(ExtractDialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return along(60); }, kWaitMs))
        << "the preview stayed with the old picture";

    CloseDialogs();
    form.reset();
    FlushDeletes();
}

// Three curves of three colours, one above the other, on a grey grid: Find Colours shows their
// swatches, a click on one picks it, Extract All gives one line per curve, a brush stroke over part of one
// curve limits the search to it, and the mask goes into the project.
const QColor kThree[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44)};
double Band(int k, double x) {
    return 90 + 130 * k + 35 * std::sin(x / 60.0 + k);
}
QImage ThreeCurves() {
    QImage img(800, 450, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QColor(200, 200, 200));
    for (int x = 20; x < 800; x += 50) p.drawLine(x, 0, x, 450);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 3; ++k) {
        QPainterPath path(QPointF(40, Band(k, 40)));
        for (int x = 41; x <= 760; ++x) path.lineTo(x, Band(k, x));
        p.setPen(QPen(kThree[k], 3, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(path);
    }
    return img;
}

TEST(ExtractDialog, FindColoursExtractAllAndABrushMaskByRealClicks) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs a real X server";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("three.png"));
    ASSERT_TRUE(ThreeCurves().save(path));
    auto form = MakeMainWindow();
    form->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
    form->ImportPicture(path, 3);
    Document& doc = form->document();
    doc.Push(new AddLineCommand(doc, {QStringLiteral("Mine"), 0xFF, 1, psSolid}, QStringLiteral("Add Line")));
    QTest::mouseClick(Child<QToolButton>(form.get(), "btnExtract"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return ExtractDialog && ExtractDialog->isVisible(); }, kWaitMs));
    TExtractDialog* dialog = ExtractDialog;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMs));

    // ---- Find Colours: one swatch per curve, none for the grid or the page
    QTest::mouseClick(Child<QPushButton>(dialog, "btnFindColours"), Qt::LeftButton);
    ASSERT_EQ(dialog->FoundColours().size(), 3u);
    EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    auto near = [](const QColor& a, const QColor& b) {
        return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue()) <= 25;
    };
    int orange = -1;
    for (int i = 0; i < 3; ++i)
        if (near(dialog->FoundColours()[std::size_t(i)].colour, kThree[1])) orange = i;
    ASSERT_GE(orange, 0);
    QTest::mouseClick(
        Child<QToolButton>(dialog, QStringLiteral("btnSwatch%1").arg(orange).toLatin1().constData()),
        Qt::LeftButton);
    EXPECT_EQ(dialog->Options().color, dialog->FoundColours()[std::size_t(orange)].colour);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialog->Busy() && dialog->PreviewPoints().size() >= 70; }, kWaitMs));
    for (const RelPoint& p : dialog->PreviewPoints())
        EXPECT_LE(std::abs(p.relY * 450 - Band(1, p.relX * 800)), 1.5) << p.relX * 800;
    EXPECT_TRUE(dialog->Outliers().empty());
    if (const QString shots = qEnvironmentVariable("PLOTSNARE_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/extract_colours.png"));
    }

    // ---- Extract All: a new line per colour, named after it, each on its own curve; one step
    const std::size_t before = doc.lines.size();
    QTest::mouseClick(Child<QPushButton>(dialog, "btnExtractAll"), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialog->ExtractingAll() && doc.lines.size() == before + 3; }, kWaitMs));
    for (std::size_t i = 0; i < 3; ++i) {
        const DataPointList& line = *doc.lines[before + i];
        const QColor c = dialog->FoundColours()[i].colour;
        EXPECT_EQ(line.name, c.name().toUpper());
        int k = 0;
        while (k < 3 && !near(c, kThree[k])) ++k;
        ASSERT_LT(k, 3) << c.name().toStdString();
        EXPECT_GE(line.PointCount(), 70);
        for (int j = 0; j < line.PointCount(); ++j)
            EXPECT_LE(std::abs(line.GetPoint(j)->relY * 450 - Band(k, line.GetPoint(j)->relX * 800)), 1.5);
    }
    EXPECT_EQ(doc.undoStack->undoText(), QStringLiteral("Extract All"));
    doc.undoStack->undo();
    EXPECT_EQ(doc.lines.size(), before) << "one undo should take back every line of Extract All";

    // ---- a brush stroke along part of the orange curve: only there is searched
    QTest::mouseClick(Child<QToolButton>(dialog, "btnBrush"), Qt::LeftButton);
    QTest::mousePress(form->pb1, Qt::LeftButton, {}, ViewPointOf(*form, 200, int(Band(1, 200))));
    for (int x = 210; x <= 400; x += 10) QTest::mouseMove(form->pb1, ViewPointOf(*form, x, int(Band(1, x))));
    QTest::mouseRelease(form->pb1, Qt::LeftButton, {}, ViewPointOf(*form, 400, int(Band(1, 400))));
    ASSERT_EQ(doc.extractMask.strokes.size(), 1u);
    EXPECT_EQ(doc.currentLine->PointCount(), 0) << "the brush captured points";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !dialog->Busy() && !dialog->PreviewPoints().empty() && dialog->PreviewPoints().size() < 30;
        },
        kWaitMs));
    for (const RelPoint& p : dialog->PreviewPoints()) {
        EXPECT_GE(p.relX * 800, 200 - 30);
        EXPECT_LE(p.relX * 800, 400 + 30);
    }
    QApplication::processEvents();
    if (const QString shots = qEnvironmentVariable("PLOTSNARE_SCREENSHOT_DIR"); !shots.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/extract_mask.png"));
    // The mask is part of the work a project keeps.
    Project kept;
    doc.SnapshotWork(kept);
    EXPECT_EQ(kept.extractMask, doc.extractMask);
    // Clear Mask: the whole curve again.
    QTest::mouseClick(Child<QPushButton>(dialog, "btnClearMask"), Qt::LeftButton);
    EXPECT_TRUE(doc.extractMask.Empty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !dialog->Busy() && dialog->PreviewPoints().size() >= 70; }, kWaitMs));

    CloseDialogs();
    form.reset();
    FlushDeletes();
}

}  // namespace
