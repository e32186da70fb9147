// The main window: layout, start state, picture import, view commands and the composed scene.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "output/SceneDrawing.h"
#include "platform/Colors.h"
#include "test_support.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drives the main window with scripted dialog answers and checks the result through its state and
// exact canvas pixels. A test queues an answer, triggers a command, then reads the view rectangle,
// calibration, lines and composed canvas from the same form. Expected coordinates rest on the
// designed 747 x 383 picture area and mostly on a 1000 x 500 picture, so changing either means
// recomputing them. Tests that edit lines or calibration directly call RedrawImage, PointsAdded or
// LastPointsRemoved before they compare pixels. GoogleTest builds a new fixture per test, so
// queued answers and recorded prompts do not carry over.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // folder to write its pictures to.
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
    }
    void TearDown() override {
        // The window goes first, then the events still queued are handled while the scripted
        // prompts and the folder exist, since members are destroyed only after TearDown.
        form.reset();
        QCoreApplication::processEvents();
    }

    // With a null format Qt picks the encoder from the file suffix. The check is EXPECT and not
    // ASSERT because a fatal assertion cannot be used in a function that returns a value.
    QString Save(const QImage& img, const QString& name, const char* format = nullptr) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    // Imports through the Import Image command with the given open-dialog answer.
    void Import(const QString& path, int filterIndex) {
        // The answer must be queued before the trigger, which asks for it. The index counts from 1
        // in the order of kOpenFilter: 1 is JPG, 2 is BMP, 3 is PNG.
        prompts.files.push_back({path, filterIndex});
        form->findChild<QAction*>("Import1")->trigger();
    }
    // The mask drops the alpha byte, so expected colours are written as plain 0xRRGGBB.
    QRgb Pixel(int x, int y) const { return form->SceneCanvas().pixel(x, y) & 0xFFFFFF; }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowTest, LayoutAsDesigned) {
    EXPECT_EQ(form->windowTitle(), "Plotsnare (by Orvel) (20151029)");
    EXPECT_EQ(form->centralWidget()->size(), QSize(751, 440));
    EXPECT_EQ(form->img1->size(), QSize(747, 383));
    EXPECT_EQ(form->pb1->size(), QSize(747, 383));
    EXPECT_EQ(form->findChild<QWidget*>("rztlbr1")->height(), 29);
    EXPECT_EQ(form->findChild<QWidget*>("rzstsbr2")->height(), 24);

    const struct {
        const char* name;
        const char* hint;
    } buttons[] = {{"btn1", "Import Image"},  {"btn7", "Export Single Result File"},
                   {"RzToolButton1", "Export Multiple Result Files"},
                   {"btn8", "Save Image"},    {"btn2", "Zoom in"}, {"btn3", "Zoom out"},
                   {"btn4", "Fit to window"}, {"btn5", "Set the Scale"}, {"btn6", "Point Capture Mode"}};
    int previousX = -1;
    for (const auto& b : buttons) {
        auto* button = form->findChild<QToolButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->toolTip(), b.hint);
        EXPECT_EQ(button->accessibleName(), b.hint);
        EXPECT_FALSE(button->icon().isNull()) << b.name;
        EXPECT_FALSE(button->icon().pixmap(24, 24).isNull()) << b.name;
        EXPECT_GT(button->x(), previousX) << b.name << " is out of order";
        previousX = button->x();
    }
    for (const char* spacer : {"rzspcr22", "rzspcr3", "rzspcr4", "rzspcr1", "rzspcr2"})
        EXPECT_NE(form->findChild<QWidget*>(spacer), nullptr) << spacer;

    const struct {
        const char* name;
        const char* text;
    } items[] = {{"Import1", "Import Image"},
                 {"Export1", "Export Single Result File"},
                 {"ExportMultipleResultFiles1", "Export Multiple Result Files"},
                 {"Exit1", "Export Image"},
                 {"Exit2", "Exit"},
                 {"About1", "About Plotsnare"}};
    for (const auto& item : items) {
        auto* action = form->findChild<QAction*>(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), item.text);
    }
    const QList<QAction*> menus = form->findChild<QMenuBar*>("mm1")->actions();
    // The designed menus with their mnemonics (Alt+F...), and Tools, which holds the order of the work,
    // before Help.
    ASSERT_EQ(menus.size(), 5);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Edit");
    EXPECT_EQ(menus[2]->text(), "&View");
    EXPECT_EQ(menus[3]->text(), "&Tools");
    EXPECT_EQ(menus[4]->text(), "&Help");

    const struct {
        const char* name;
        int width;
    } panels[] = {{"rzfldsts3", 58}, {"rzfldsts1", 167}, {"rzfldsts2", 120}};
    for (const auto& p : panels) EXPECT_EQ(form->findChild<QLabel*>(p.name)->width(), p.width) << p.name;
    EXPECT_EQ(form->findChild<QLabel*>("rzfldsts1")->text(), "  Welcome to my Website :      ");
    EXPECT_FALSE(form->findChild<QLabel*>("rzfldsts2")->text().isEmpty());

    EXPECT_EQ(TForm1::kOpenFilter, "JPG Image File (*.jpg *.jpeg);;Bitmaps (*.bmp);;PNG Image File (*.png);;"
                                   "All pictures (*.jpg *.jpeg *.png *.bmp)");
    EXPECT_EQ(TForm1::kImageFilter, "Bitmaps (*.bmp)");
    EXPECT_EQ(TForm1::kCsvFilter, "csv (*.csv)");
}

TEST_F(MainWindowTest, StartsWithNothing) {
    EXPECT_FALSE(form->PictureLoaded());
    EXPECT_EQ(form->mode, pmNone);
    EXPECT_EQ(form->view.imageRect, TRect{});
    EXPECT_EQ(form->view.zoom, 1.0);
    EXPECT_FALSE(form->document().calibration.xMinSet || form->document().calibration.xMaxSet ||
                 form->document().calibration.yMinSet || form->document().calibration.yMaxSet);
    EXPECT_EQ(form->document().calibration.xMaxValue, 1);
    EXPECT_EQ(form->document().calibration.yMaxValue, 1);
    EXPECT_TRUE(form->document().lines.empty());
    EXPECT_EQ(form->document().currentLine, nullptr);
    EXPECT_TRUE(form->document().imageFileName.isEmpty());
    EXPECT_EQ(Pixel(0, 0), 0x808080u);
    EXPECT_EQ(Pixel(746, 382), 0x808080u);

    // Commands that need a picture do nothing, and ask nothing.
    form->btn2Click();
    form->btn3Click();
    form->btn4Click();
    form->FormMouseWheelUp();
    form->btn7Click();
    form->btn8Click();
    form->ExportMultipleResultFiles1Click();
    EXPECT_EQ(form->view.imageRect, TRect{});
    EXPECT_TRUE(prompts.startFolders.isEmpty());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MainWindowTest, ImportsEachFormatByTheChosenFilterEntry) {
    const struct {
        const char* file;
        const char* format;
        int filter;
    } cases[] = {{"chart.jpg", "JPG", 1}, {"chart.bmp", "BMP", 2}, {"chart.png", "PNG", 3}};
    const QImage picture = MakeTestPicture(1000, 500);
    for (const auto& c : cases) {
        const QString path = Save(picture, c.file, c.format);
        Import(path, c.filter);
        ASSERT_TRUE(form->PictureLoaded()) << c.file << ": " << prompts.LastMessage().toStdString();
        EXPECT_EQ(form->document().sourceImage->size(), QSize(1000, 500));
        EXPECT_EQ(ShownTitle(form.get()), "Plotsnare (by Orvel) (20151029) - " + path);
        EXPECT_EQ(form->document().imageFileName, path.toLocal8Bit());
        EXPECT_EQ(form->view.imageRect, (TRect{74, 42, 672, 340}));
        EXPECT_DOUBLE_EQ(form->view.zoom, 0.5976);
        EXPECT_EQ(Pixel(10, 10), 0x808080u) << "background";
        EXPECT_EQ(Pixel(74, 100) & 0xF0F0F0, 0u) << "the picture's black frame at the left edge";
        EXPECT_EQ(Pixel(300, 200) & 0xF0F0F0, 0xF0F0F0u) << "white inside";
    }
    EXPECT_TRUE(prompts.messages.empty());
    // The first dialog starts in the user's Pictures folder (or home), never in the program's own folder;
    // after an import every file dialog starts in the picture's folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    EXPECT_EQ(prompts.startFolders.first(),
              QDir::cleanPath(QDir(pictures).exists() ? pictures : QDir::homePath()) + "/");
    EXPECT_NE(prompts.startFolders.first(), QCoreApplication::applicationDirPath() + "/");
    EXPECT_EQ(prompts.startFolders.last(), dir.path() + "/");
    form->btn7Click();
    EXPECT_EQ(prompts.startFolders.last(), dir.path() + "/");
    EXPECT_EQ(prompts.proposedNames.last(), "chart_Plotsnare.csv");
    form->btn8Click();
    EXPECT_EQ(prompts.proposedNames.last(), "chart_Plotsnare.bmp");
}

TEST_F(MainWindowTest, ASecondImportDropsLinesAndPointsButKeepsAxisValues) {
    const QString path = Save(MakeTestPicture(400, 300), "a.png");
    Import(path, 3);
    form->document().calibration.xMinSet = form->document().calibration.xMaxSet =
        form->document().calibration.yMinSet = form->document().calibration.yMaxSet = true;
    form->document().calibration.xMaxValue = 50;
    form->document().lines.push_back(std::make_unique<DataPointList>(clRed, psSolid, "L", 1));
    form->document().currentLine = form->document().lines.back().get();
    form->mode = pmCapture;
    Import(path, 3);
    EXPECT_TRUE(form->document().lines.empty());
    EXPECT_EQ(form->document().currentLine, nullptr);
    EXPECT_EQ(form->mode, pmNone);
    EXPECT_FALSE(form->document().calibration.xMinSet || form->document().calibration.yMaxSet);
    EXPECT_EQ(form->document().calibration.xMaxValue, 50);
}

TEST_F(MainWindowTest, AFailedOrCancelledImportChangesNothing) {
    const QString good = Save(MakeTestPicture(400, 300), "good.png");
    Import(good, 3);
    form->document().calibration.xMinSet = true;
    form->document().lines.push_back(std::make_unique<DataPointList>(clRed, psSolid, "L", 1));
    form->document().currentLine = form->document().lines.back().get();
    form->btn2Click();
    const QImage* picture = form->document().sourceImage.get();
    const TRect rect = form->view.imageRect;
    const QString caption = form->windowTitle();

    QByteArray png;
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        png = f.readAll();
    }
    QFile truncated(dir.filePath("truncated.png"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(png.left(png.size() / 2));
    truncated.close();

    const struct {
        QString path;
        int filter;
        const char* what;
    } failures[] = {
        {truncated.fileName(), 3, "truncated PNG"},
        {good, 1, "a PNG chosen with the JPG entry"},
        {good, 2, "a PNG chosen with the BMP entry"},
        {dir.filePath("missing.png"), 3, "a file that is not there"},
    };
    for (const auto& f : failures) {
        prompts.messages.clear();
        Import(f.path, f.filter);
        ASSERT_EQ(prompts.messages.size(), 1u) << f.what;
        EXPECT_EQ(prompts.messages[0].type, Prompts::MessageType::Error) << f.what;
        EXPECT_EQ(prompts.messages[0].title, "Plotsnare") << f.what;
        EXPECT_FALSE(prompts.messages[0].text.isEmpty()) << f.what;
        EXPECT_EQ(form->document().sourceImage.get(), picture) << f.what;
        EXPECT_EQ(form->view.imageRect, rect) << f.what;
        EXPECT_EQ(form->windowTitle(), caption) << f.what;
        EXPECT_EQ(form->document().lines.size(), 1u) << f.what;
        EXPECT_TRUE(form->document().calibration.xMinSet) << f.what;
    }
    prompts.messages.clear();
    prompts.files.push_back({});  // cancel
    form->findChild<QAction*>("Import1")->trigger();
    EXPECT_EQ(form->document().sourceImage.get(), picture);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MainWindowTest, AHugePictureIsRefusedWithItsSizeAndTheLimit) {
    // A 54-byte BMP header that declares 30,000 x 30,000 pixels.
    QByteArray bmp(54, '\0');
    // BMP stores numbers low byte first. 30000 is 0x7530, so put32(18, 30000) writes 30 75 00 00
    // in hex at offsets 18 to 21.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // These fields are the file size, the offset of the pixels, the info header size, and then
    // width and height. The file ends where the pixels would begin, so the stated size is all
    // there is to judge it by.
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 30000);
    put32(22, 30000);
    // One plane and 24 bits per pixel are 16-bit fields. Both values fit in the low byte, and the
    // zero fill supplies the high one.
    bmp[26] = 1;
    bmp[28] = 24;
    QFile f(dir.filePath("huge.bmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    f.close();
    Import(f.fileName(), 2);
    EXPECT_FALSE(form->PictureLoaded());
    const QString message = prompts.LastMessage();
    // Only the digits are matched, so the wording may change as long as both numbers stay in the
    // message.
    EXPECT_TRUE(message.contains("30000")) << message.toStdString();
    EXPECT_TRUE(message.contains("400")) << message.toStdString();
}

TEST_F(MainWindowTest, ViewCommandsMoveThePictureRectangle) {
    Import(Save(MakeTestPicture(1000, 500), "v.png"), 3);
    form->btn2Click();
    // Zooming in keeps the centre: left and right each move out by 29 and top and bottom by 15,
    // taking the width from 598 to 656, about 1.1 times.
    EXPECT_EQ(form->view.imageRect, (TRect{45, 27, 701, 355}));
    // Fits again first, so that zooming out starts from the 598-wide rectangle and gives 538,
    // about 0.9 times, instead of undoing the zoom in.
    form->btn4Click();
    form->btn3Click();
    EXPECT_EQ(form->view.imageRect, (TRect{104, 56, 642, 326}));
    form->btn4Click();
    EXPECT_EQ(form->view.imageRect, (TRect{74, 42, 672, 340}));

    // The wheel zooms about the last pointer position over the picture.
    form->img1MouseMove(0, 224, 117);
    form->FormMouseWheelUp();
    EXPECT_EQ(form->view.imageRect, (TRect{59, 34, 716, 362}));
    form->btn4Click();
    // The pointer position from the earlier move is still in use: the left edge comes in by 15 and
    // the right by 45, the same quarter split.
    form->FormMouseWheelDown();
    EXPECT_EQ(form->view.imageRect, (TRect{89, 49, 627, 318}));

    // A resize keeps the picture's place and scale; the scene follows the new size.
    const TRect rect = form->view.imageRect;
    const double zoom = form->view.zoom;
    form->resize(form->width() + 100, form->height() + 50);
    // Lets pending layout and resize events run before sizes are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->view.imageRect, rect);
    EXPECT_EQ(form->view.zoom, zoom);
    EXPECT_EQ(form->SceneCanvas().size(), form->img1->size());
    EXPECT_EQ(form->img1->size(), QSize(847, 433));
}

TEST_F(MainWindowTest, SceneShowsMarkersLabelsAxisLinesAndLines) {
    Import(Save(MakeTestPicture(1000, 500), "s.png"), 3);
    Calibration& c = form->document().calibration;
    c.xMinSet = true;
    c.xMinRef = {0.25, 0.5};  // canvas (223, 191)
    c.xMinValue = 0.5;
    form->RedrawImage();
    // The 8 x 8 marker covers columns x-4..x+3 and rows y-4..y+3.
    EXPECT_EQ(Pixel(219, 187), 0xFF0000u);
    EXPECT_EQ(Pixel(226, 194), 0xFF0000u);
    EXPECT_NE(Pixel(227, 191), 0xFF0000u);
    EXPECT_NE(Pixel(218, 191), 0xFF0000u);
    auto redIn = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = Pixel(x, y);  // red, also where the text is smoothed
                n += qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110;
            }
        return n;
    };
    EXPECT_GT(redIn(QRect(228, 196, 60, 16)), 10) << "the label beside the marker";
    EXPECT_EQ(redIn(QRect(0, 100, 747, 1)), 0) << "no axis line with one X point";

    c.xMaxSet = true;
    c.xMaxRef = {0.75, 0.5};  // canvas (522, 191): a level axis line at row 191
    c.yMinSet = true;
    c.yMinRef = {0.25, 0.75};
    c.yMaxSet = true;
    c.yMaxRef = {0.25, 0.25};  // a vertical Y axis line at column 223
    form->document().lines.push_back(std::make_unique<DataPointList>(clLime, psSolid, "L", 1));
    DataPointList* line = form->document().lines.back().get();
    for (RelPoint p : {RelPoint{0.5, 0.2}, RelPoint{0.6, 0.2}}) {
        auto* pt = new DataPoint;
        pt->relX = p.relX;
        pt->relY = p.relY;
        line->AddPoint(pt);
    }
    form->RedrawImage();
    EXPECT_EQ(Pixel(0, 191), 0xFF0000u) << "the X axis line reaches column 0";
    EXPECT_EQ(Pixel(746, 191), 0xFF0000u) << "and the far side of the view";
    EXPECT_EQ(Pixel(223, 0), 0x0000FFu) << "the Y axis line reaches row 0";
    EXPECT_EQ(Pixel(223, 382), 0x0000FFu);
    // Points at canvas (373, 101) and (432, 101): markers and the segment between them.
    EXPECT_EQ(Pixel(373, 101), 0x00FF00u);
    EXPECT_EQ(Pixel(432, 101), 0x00FF00u);
    EXPECT_EQ(Pixel(400, 101), 0x00FF00u);
    EXPECT_NE(Pixel(400, 105), 0x00FF00u);
}

TEST_F(MainWindowTest, CrosshairLooksLikeTheMode) {
    Import(Save(MakeTestPicture(1000, 500), "c.png"), 3);
    form->mouseX = 100;
    form->mouseY = 100;
    auto cursorColour = [&] {
        QImage layer(747, 383, QImage::Format_ARGB32);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        form->DrawCursor(painter);
        painter.end();
        return layer.pixel(100 + 10, 100);  // on the horizontal stroke
    };
    const struct {
        PickMode mode;
        QRgb colour;
    } cases[] = {{pmXmin, 0xFFFF0000}, {pmXmax, 0xFFFF0000}, {pmYmin, 0xFF0000FF},
                 {pmYmax, 0xFF0000FF}, {pmCapture, 0xFF000000}, {pmNone, 0}};
    for (const auto& c : cases) {
        form->mode = c.mode;
        EXPECT_EQ(cursorColour(), c.colour) << int(c.mode);
    }
    form->document().lines.push_back(std::make_unique<DataPointList>(clLime, psSolid, "L", 1));
    form->document().currentLine = form->document().lines.back().get();
    form->mode = pmCapture;
    EXPECT_EQ(cursorColour(), 0xFF00FF00u);
}

}  // namespace

namespace {

// Points drawn over the scene, and taken back, leave what a full composition gives: for captures into a
// line with later lines on top (solid and dashed), and into a dashed line, the area of each new point is
// composed again.
TEST_F(MainWindowTest, CapturesUnderALaterLineGiveTheFullComposition) {
    Import(Save(MakeTestPicture(1000, 500), "s.png"), 3);
    const auto addLine = [&](TColor colour, TPenStyle style, int width,
                             std::initializer_list<RelPoint> points) {
        form->document().lines.push_back(std::make_unique<DataPointList>(colour, style, "L", width));
        for (RelPoint p : points) {
            auto* pt = new DataPoint;
            pt->relX = p.relX;
            pt->relY = p.relY;
            form->document().lines.back()->AddPoint(pt);
        }
        return form->document().lines.back().get();
    };
    DataPointList* under = addLine(clLime, psSolid, 2, {{0.1, 0.1}});
    addLine(clRed, psSolid, 3, {{0.2, 0.2}, {0.8, 0.6}, {0.3, 0.9}});
    DataPointList* dashed = addLine(clBlue, psDash, 1, {{0.05, 0.8}, {0.95, 0.8}});
    form->document().currentLine = under;
    form->RedrawImage();
    // The scene composed in one pass on a canvas of its own: the window's is left as it is.
    const auto full = [&] {
        QImage onePass(form->SceneCanvas().size(), QImage::Format_RGB32);
        ComposeScene(onePass, form->document().sourceImage.get(), form->view.imageRect,
                     form->document().calibration, form->document().lines, u'.');
        return onePass == form->SceneCanvas();
    };
    // Across the solid line, clear of both, then across the dashed one (composed whole).
    const RelPoint captures[] = {{0.5, 0.3}, {0.5, 0.45}, {0.6, 0.2}, {0.62, 0.22}, {0.5, 0.85}};
    for (const RelPoint& p : captures) {
        SCOPED_TRACE("capture at " + std::to_string(p.relX) + "," + std::to_string(p.relY));
        auto* pt = new DataPoint;
        pt->relX = p.relX;
        pt->relY = p.relY;
        under->AddPoint(pt);
        form->PointsAdded(under, under->PointCount() - 1);
        EXPECT_TRUE(full());
    }
    // Taken back one by one after captures drawn one by one.
    for (int i = 0; i < 3; ++i) {
        auto* pt = new DataPoint;
        pt->relX = 0.4 + 0.05 * i;
        pt->relY = 0.35 + 0.1 * i;
        under->AddPoint(pt);
        form->PointsAdded(under, under->PointCount() - 1);
    }
    for (int i = 0; i < 3; ++i) {
        under->DeleteLastPoint();
        form->LastPointsRemoved(under);
        EXPECT_TRUE(full()) << "after taking back " << i + 1;
    }
    // Captures into the dashed line, whose pattern runs on from its start, and taken back.
    form->document().currentLine = dashed;
    for (const RelPoint& p : captures) {
        auto* pt = new DataPoint;
        pt->relX = p.relX;
        pt->relY = p.relY;
        dashed->AddPoint(pt);
        form->PointsAdded(dashed, dashed->PointCount() - 1);
        EXPECT_TRUE(full()) << "dashed, capture at " << p.relX << "," << p.relY;
    }
    for (std::size_t i = 0; i < std::size(captures); ++i) {
        dashed->DeleteLastPoint();
        form->LastPointsRemoved(dashed);
        EXPECT_TRUE(full()) << "dashed, after taking back " << i + 1;
    }
}

}  // namespace
