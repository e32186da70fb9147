// Pointer and keyboard input as the X server delivers it, driven with xdotool and setxkbmap on a private
// Xvfb: a drag keeps the pointer grabbed, so leaving the picture area sends no leave; a Cyrillic layout
// turns the Z key into another letter; a fractional scale puts the pointer between logical pixels; the
// select tool's drag, nudge keys and band work on what the server sends. Runs at scale 1, 1.5 and 2.
#include "app/SceneWidgets.h"
#include "app/SelectTool.h"
#include "app/Unit1.h"
#include "platform/Colors.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;

class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

// The last pointer position a widget was given, unrounded.
class PositionRecorder : public QObject {
public:
    QPointF last{-1, -1};

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress)
            last = static_cast<QMouseEvent*>(e)->position();
        return false;
    }
};

bool Xdo(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

class RealInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is missing";
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
        form->move(0, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kWaitMs));
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(MakeTestPicture(400, 300).save(path));
        form->ImportPicture(path, 3);
        scale = form->devicePixelRatioF();
        form->pb1->installEventFilter(&positions);
    }
    void TearDown() override {
        Xdo({"keyup", "ctrl"});
        CloseDialogs();
        form.reset();
        FlushDeletes();
    }

    // The screen pixel (device pixels of the X server) of a point of widget w in its logical pixels.
    QPoint ScreenPixel(const QWidget* w, QPointF p) const {
        const QPointF global = w->mapToGlobal(QPointF(0, 0)) + p;
        return QPoint(int(std::floor(global.x() * scale)), int(std::floor(global.y() * scale)));
    }
    // Moves the real pointer to a screen pixel and waits until the picture area saw the move there.
    bool PointerTo(QPoint screen) {
        if (!Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())})) return false;
        return QTest::qWaitFor([&] { return seen(screen); }, kWaitMs);
    }
    // Whether the picture area's last pointer event came from that screen pixel, and mouseX, mouseY are
    // its position truncated. (Qt 6.4 on X11 hands over whole logical pixels at an integer scale, so the
    // event's position is what the program can know.)
    bool seen(QPoint screen) const {
        const QPointF local = QPointF(screen) / scale - QPointF(form->pb1->mapToGlobal(QPointF(0, 0)));
        const QPointF got = positions.last;
        return std::abs(got.x() - local.x()) < 1 && std::abs(got.y() - local.y()) < 1 &&
               form->mouseX == TruncToInt(got.x()) && form->mouseY == TruncToInt(got.y());
    }
    // Lets the events of an action that should change nothing arrive.
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    bool Activate() {
        return QTest::qWaitFor(
            [&] {
                if (QApplication::activeWindow() == form.get()) return true;
                form->activateWindow();
                return false;
            },
            kWaitMs);
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    double scale = 1;
    PositionRecorder positions;
};

TEST_F(RealInput, APanEndsWhenThePointerLeavesThePictureArea) {
    const struct {
        const char* how;
        const char* button;
        bool ctrl;
    } drags[] = {{"middle drag", "2", false}, {"Ctrl+left drag", "1", true}};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.how);
        form->btn4Click();
        const TRect start = form->view.imageRect;
        const QPoint a = ScreenPixel(form->pb1, QPointF(200.5, 150.5));
        ASSERT_TRUE(PointerTo(a));
        if (d.ctrl) {
            ASSERT_TRUE(Xdo({"keydown", "ctrl"}));
        }
        ASSERT_TRUE(Xdo({"mousedown", d.button}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Panning(); }, kWaitMs));
        const QPoint b = ScreenPixel(form->pb1, QPointF(230.5, 140.5));
        ASSERT_TRUE(PointerTo(b));
        EXPECT_EQ(form->view.imageRect.Left, start.Left + 30);
        EXPECT_EQ(form->view.imageRect.Top, start.Top - 10);
        // Over the toolbar, then back over the picture with the button still down: the pan has ended.
        const QPoint toolbar = ScreenPixel(form->pb1, QPointF(230.5, -20.5));
        ASSERT_TRUE(Xdo({"mousemove", QString::number(toolbar.x()), QString::number(toolbar.y())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Panning(); }, kWaitMs));
        const TRect left = form->view.imageRect;
        EXPECT_EQ(left.Left, start.Left + 30) << "the move out of the area carries nothing";
        ASSERT_TRUE(PointerTo(ScreenPixel(form->pb1, QPointF(150.5, 100.5))));
        EXPECT_EQ(form->view.imageRect, left);
        ASSERT_TRUE(Xdo({"mouseup", d.button}));
        if (d.ctrl) {
            ASSERT_TRUE(Xdo({"keyup", "ctrl"}));
        }
        Settle();
        EXPECT_EQ(form->view.imageRect, left);
    }
}

TEST_F(RealInput, CtrlZUndoesByTheZKeyUnderACyrillicLayout) {
    PickUprightAxes(form->document().calibration);
    form->btn6Click();
    ASSERT_TRUE(Form3);
    form->document().lines.push_back(
        std::make_unique<DataPointList>(clLime, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    const TRect r = form->view.imageRect;
    for (int i = 0; i < 4; ++i) form->img1MouseDown(Qt::LeftButton, ssLeft, r.Left + 10 + 10 * i, r.Top + 10);
    ASSERT_EQ(form->document().currentLine->PointCount(), 4);
    ASSERT_TRUE(Activate());

    if (QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("ru")}) != 0) GTEST_SKIP() << "no setxkbmap";
    Settle();
    ASSERT_TRUE(Xdo({"key", "ctrl+Cyrillic_ya"}));  // the key in the Z position
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->document().currentLine->PointCount() == 3; }, kWaitMs));
    ASSERT_TRUE(Xdo({"key", "ctrl+Cyrillic_ze"}));  // the P key: no shortcut
    Settle();
    EXPECT_EQ(form->document().currentLine->PointCount(), 3);

    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    Settle();
    ASSERT_TRUE(Xdo({"key", "ctrl+z"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->document().currentLine->PointCount() == 2; }, kWaitMs));
}

TEST_F(RealInput, SelectPointsDragNudgeAndRubberBandThroughTheServer) {
    form->document().lines.push_back(
        std::make_unique<DataPointList>(clLime, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    form->document().AddPoints({{0.2, 0.5}, {0.4, 0.5}, {0.6, 0.5}, {0.8, 0.5}}, QStringLiteral("Points"));
    form->findChild<QAction*>(QStringLiteral("actSelectPoints"))->setChecked(true);
    ASSERT_TRUE(Activate());
    const DataPointList& line = *form->document().currentLine;
    const TRect r = form->view.imageRect;
    auto at = [&](double relX, double relY) { return ScreenPixel(form->pb1, QPointF(r.Left + relX * r.Width(), r.Top + relY * r.Height())); };
    // Moves the real pointer and waits until the picture area was given that place.
    auto moveTo = [&](QPoint screen) {
        const QPointF local = QPointF(screen) / scale - QPointF(form->pb1->mapToGlobal(QPointF(0, 0)));
        return Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())}) &&
               QTest::qWaitFor([&] { return std::abs(positions.last.x() - local.x()) < 1 &&
                                            std::abs(positions.last.y() - local.y()) < 1; }, kWaitMs);
    };
    auto drag = [&](QPoint from, QPoint to, QPointF& start, QPointF& end) {
        ASSERT_TRUE(moveTo(from));
        ASSERT_TRUE(Xdo({"mousedown", "1"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::mouseButtons() & Qt::LeftButton; }, kWaitMs));
        start = positions.last;
        ASSERT_TRUE(moveTo(from + (to - from) / 2));
        ASSERT_TRUE(moveTo(to));
        end = positions.last;
        ASSERT_TRUE(Xdo({"mouseup", "1"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(QGuiApplication::mouseButtons() & Qt::LeftButton); }, kWaitMs));
    };

    // A drag carries the point by the pointer's travel, as one step.
    const double relX = line.GetPoint(2)->relX, relY = line.GetPoint(2)->relY;
    const int steps = form->document().undoStack->count();
    QPointF start, end;
    drag(at(relX, relY), at(relX, relY) + QPoint(12, -8), start, end);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->document().undoStack->count() == steps + 1; }, kWaitMs));
    EXPECT_NEAR((line.GetPoint(2)->relX - relX) * r.Width(), end.x() - start.x(), 1e-6);
    EXPECT_NEAR((line.GetPoint(2)->relY - relY) * r.Height(), end.y() - start.y(), 1e-6);

    // The arrow keys move it on by a quarter of a pixel, Shift by five.
    const double movedX = line.GetPoint(2)->relX, movedY = line.GetPoint(2)->relY;
    ASSERT_TRUE(Xdo({"key", "Right", "Right", "shift+Down"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line.GetPoint(2)->relY != movedY; }, kWaitMs));
    EXPECT_NEAR((line.GetPoint(2)->relX - movedX) * r.Width(), 0.5, 1e-9);
    EXPECT_NEAR((line.GetPoint(2)->relY - movedY) * r.Height(), 5, 1e-9);
    // The drag and the nudges redrew only where the point was and went: the scene composed whole.
    const QImage redrawn = form->SceneCanvas().copy();
    form->RedrawImage();
    EXPECT_EQ(redrawn, form->SceneCanvas());

    // A band around the first two points, then Delete takes both; Ctrl+Z brings them back.
    drag(at(0.1, 0.4), at(0.5, 0.6), start, end);
    EXPECT_EQ(form->selectTool->Selected(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(Xdo({"key", "Delete"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line.PointCount() == 2; }, kWaitMs));
    ASSERT_TRUE(Xdo({"key", "ctrl+z"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line.PointCount() == 4; }, kWaitMs));
}

TEST_F(RealInput, ThePointerIsTruncatedToThePixelUnderIt) {
    // Three screen pixels side by side: at scale 1.5 the middle one lies two thirds into a logical pixel,
    // where rounding would name the next one.
    const QPoint origin = ScreenPixel(form->pb1, QPointF(100, 80));
    for (int i = 0; i < 3; ++i) {
        const QPoint screen = origin + QPoint(i, i);
        ASSERT_TRUE(Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen(screen); }, kWaitMs))
            << "screen pixel " << screen.x() << " gave " << form->mouseX;
    }
}

TEST_F(RealInput, EachScreenPixelOfAClickGivesItsOwnPoint) {
    // The four screen pixels of one logical pixel at scale 2 (at scale 1: four neighbours) are four
    // different picture positions, each the screen pixel's place in the picture rectangle.
    PickUprightAxes(form->document().calibration);
    form->btn6Click();
    ASSERT_TRUE(Form3);
    Form3->move(form->frameGeometry().right() + 10, 0);  // beside the picture, not over it
    form->document().lines.push_back(
        std::make_unique<DataPointList>(clLime, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    const QPoint corner = ScreenPixel(form->pb1, QPointF(180, 120));
    const QPoint pixels[] = {corner, corner + QPoint(1, 0), corner + QPoint(0, 1), corner + QPoint(1, 1)};
    std::vector<QPointF> given;
    for (const QPoint& screen : pixels) {
        ASSERT_TRUE(Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen(screen); }, kWaitMs));
        const int before = form->document().currentLine->PointCount();
        ASSERT_TRUE(Xdo({"click", "1"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->document().currentLine->PointCount() == before + 1; },
                                    kWaitMs));
        given.push_back(positions.last);
    }
    // Each point is the device pixel under the position the click was given; positions in different
    // device pixels give different points.
    const TRect device = form->DeviceImageRect();
    for (int i = 0; i < 4; ++i) {
        const DataPoint* p = form->document().currentLine->GetPoint(i);
        const QPoint d(TruncToInt(given[i].x() * scale), TruncToInt(given[i].y() * scale));
        const RelPoint expected = CanvasToRelative(device, d.x(), d.y());
        EXPECT_EQ(p->relX, expected.relX) << i;
        EXPECT_EQ(p->relY, expected.relY) << i;
        for (int j = 0; j < i; ++j) {
            const QPoint e(TruncToInt(given[j].x() * scale), TruncToInt(given[j].y() * scale));
            const DataPoint* q = form->document().currentLine->GetPoint(j);
            if (d != e) {
                EXPECT_FALSE(p->relX == q->relX && p->relY == q->relY) << i << " and " << j;
            }
        }
    }
}

TEST_F(RealInput, APictureAtOneToOneInScreenPixelsShowsItsOwnPixels) {
    // 300 x 240 picture pixels on 300 x 240 screen pixels, at 40, 30 logical pixels into the view.
    QImage picture(300, 240, QImage::Format_RGB888);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 300; ++x) picture.setPixel(x, y, qRgb((x * 5) & 255, (y * 3) & 255, ((x ^ y) * 7) & 255));
    const QString path = dir.filePath(QStringLiteral("pixels.png"));
    ASSERT_TRUE(picture.save(path));
    form->ImportPicture(path, 3);
    form->view.imageRect = TRect{40, 30, 40 + int(300 / scale), 30 + int(240 / scale)};
    form->RedrawImage();
    const TRect device = form->DeviceImageRect();
    ASSERT_EQ(device.Right - device.Left, 300);
    const QImage scene = form->SceneCanvas().copy(device.Left, device.Top, 300, 240);
    EXPECT_EQ(scene.convertToFormat(QImage::Format_RGB888), picture);
    // On the screen too: the window's pixels as the X server holds them.
    form->repaint();
    QCoreApplication::processEvents();
    const QPixmap shot = form->img1->grab();
    EXPECT_EQ(shot.devicePixelRatio(), scale);
    const QImage shown = shot.toImage().copy(device.Left, device.Top, 300, 240).convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(shown, picture);
    const QString dirName = qEnvironmentVariable("PLOTSNARE_SCREENSHOT_DIR");
    if (!dirName.isEmpty()) shot.save(QDir(dirName).filePath(QStringLiteral("picture-1to1-scale%1.png").arg(scale)));
}

TEST_F(RealInput, TheLinkPanelOpensOnALeftClickOnItOnce) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    auto* link = form->findChild<QLabel*>(QStringLiteral("rzfldsts2"));
    ASSERT_TRUE(link);
    const QPoint on = ScreenPixel(link, QPointF(link->width() / 2.0, link->height() / 2.0));
    const QPoint off = ScreenPixel(link, QPointF(link->width() + 40.0, link->height() / 2.0));
    auto click = [&](const char* button) {
        Xdo({"mousemove", QString::number(on.x()), QString::number(on.y())});
        Xdo({"click", button});
        Settle();
    };
    click("1");
    EXPECT_EQ(catcher.opened.size(), 1) << "one left click opens the site once";
    click("3");
    click("2");
    EXPECT_EQ(catcher.opened.size(), 1) << "other buttons do nothing";
    Xdo({"mousemove", QString::number(on.x()), QString::number(on.y())});
    Xdo({"mousedown", "1"});
    Settle();
    Xdo({"mousemove", QString::number(off.x()), QString::number(off.y())});
    Settle();
    Xdo({"mouseup", "1"});
    Settle();
    EXPECT_EQ(catcher.opened.size(), 1) << "a release off the panel does nothing";
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

}  // namespace

#include "real_input_test.moc"
