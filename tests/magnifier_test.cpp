// The magnifier as the window shows it: what reaches the screen while the loupe follows the pointer,
// what it leaves behind when it moves, goes or is turned off, and what it shows of the picture.
#include "app/Magnifier.h"
#include "app/ImportUndo.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QColor kLine(0, 160, 0);

class MagnifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        form = MakeMainWindow();
        // One-pixel checks of two colours: every picture pixel stands out from its neighbours.
        QImage picture(200, 150, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixelColor(x, y, (x + y) % 2 ? QColor(250, 220, 40) : QColor(40, 60, 200));
        form->InstallPicture(std::move(picture), QStringLiteral("checks.png"));
        PickUprightAxes(form->document().calibration);
        form->document().lines.push_back(std::make_unique<DataPointList>(
            static_cast<TColor>(kLine.red() | kLine.green() << 8 | kLine.blue() << 16), psSolid,
            QStringLiteral("L"), 1));
        form->document().currentLine = form->document().lines.back().get();
        form->document().AddPoints({{0.30, 0.40}, {0.52, 0.55}, {0.70, 0.60}}, QStringLiteral("Points"));
        form->magnifier->SetOn(false);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        form->magnifier->SetOn(false);  // off again for the next run: the state is remembered
        form.reset();
        FlushDeletes();
    }
    QPointF At(double relX, double relY) const {
        const TRect& r = form->view.imageRect;
        return {r.Left + relX * r.Width() + 0.5, r.Top + relY * r.Height() + 0.5};
    }
    void MoveTo(QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, form->pb1->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(form->pb1, &move);
        QCoreApplication::processEvents();
    }
    // What the window has on screen: its backing store, not a fresh rendering of its widgets, so that
    // whatever a move leaves behind shows.
    QImage Screen() const {
        QCoreApplication::processEvents();
        return form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The loupe's place in the window's pixels.
    QRect OnScreen(QRect place) const {
        return QRect(form->pb1->mapTo(form.get(), place.topLeft()), place.size());
    }
    // Pixels of the picture area that differ between two screens, as the rectangle around them (empty
    // when none do). The toolbar's toggle shows the magnifier's state; the picture area shows the rest.
    QRect Differing(const QImage& a, const QImage& b) const {
        const QRect area = OnScreen(form->pb1->rect());
        QRect around;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) around |= QRect(x, y, 1, 1);
        return around;
    }

    // The loupe on screen.
    QImage Loupe() const { return Screen().copy(OnScreen(form->magnifier->Place())); }
    // The loupe at `spot` reached in one jump from far enough that nothing read before is under it.
    QImage FreshLoupe(QPointF spot) {
        MoveTo(spot + QPointF(-80, 60));
        MoveTo(spot);
        return Loupe();
    }
    // The magnifier on over a cluster of points around a spot in the picture: the spot.
    QPointF MagnifiedCluster() {
        form->magnifier->SetOn(true);
        const QPointF spot = At(0.45, 0.5) + QPointF(0.3, 0.7);
        AddCluster(spot);
        return spot;
    }
    // Two lines of points a little over two screen pixels apart around `at`, their squares overlapping
    // each other's, the second line's a pixel off the first's: the marks the loupe draws over the picture.
    void AddCluster(QPointF at) {
        const TRect& r = form->view.imageRect;
        form->document().lines.push_back(
            std::make_unique<DataPointList>(0xD02090, psSolid, QStringLiteral("M"), 1));
        for (int line : {0, 1}) {
            std::vector<RelPoint> points;
            for (int i = -12; i <= 12; ++i)
                for (int j = -10; j <= 10; ++j)
                    points.push_back({(at.x() + 2.3 * i + line - r.Left) / r.Width(),
                                      (at.y() + 2.1 * j + 0.7 * line - r.Top) / r.Height()});
            form->document().currentLine = form->document().lines[static_cast<std::size_t>(line)].get();
            form->document().AddPoints(points, QStringLiteral("Points"));
        }
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(MagnifierTest, FollowsThePointerAndLeavesNothingBehind) {
    // Two spots, the second near the bottom right, where the loupe flips to the pointer's other side.
    const QPointF a = At(0.5, 0.5), b(form->pb1->width() - 30.5, form->pb1->height() - 30.5);
    MoveTo(a);
    const QImage plainA = Screen();
    MoveTo(b);
    const QImage plainB = Screen();

    form->findChild<QAction*>(QStringLiteral("actMagnifier"))->setChecked(true);
    EXPECT_TRUE(form->magnifier->IsOn());
    MoveTo(a);
    ASSERT_TRUE(form->magnifier->IsShown());
    const QRect placeA = form->magnifier->Place();
    EXPECT_EQ(placeA.size(), QSize(TMagnifier::kSide, TMagnifier::kSide));
    EXPECT_EQ(Differing(Screen(), plainA), OnScreen(placeA));

    MoveTo(b);
    const QRect placeB = form->magnifier->Place();
    EXPECT_LT(placeB.right(), b.x());
    EXPECT_LT(placeB.bottom(), b.y());
    EXPECT_EQ(Differing(Screen(), plainB), OnScreen(placeB));

    // Leaving the picture area takes the loupe away; coming back brings it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->pb1, &leave);
    EXPECT_FALSE(form->magnifier->IsShown());
    EXPECT_EQ(Differing(Screen(), plainB), QRect());
    MoveTo(a);
    EXPECT_EQ(Differing(Screen(), plainA), OnScreen(placeA));

    // Off: the window is as it was before, to the pixel, and stays so while the pointer moves.
    form->findChild<QAction*>(QStringLiteral("actMagnifier"))->setChecked(false);
    EXPECT_FALSE(form->magnifier->IsShown());
    EXPECT_EQ(Differing(Screen(), plainA), QRect());
    MoveTo(b);
    EXPECT_EQ(Differing(Screen(), plainB), QRect());
}

TEST_F(MagnifierTest, NeverCoversThePointer) {
    const QSize area = form->pb1->size();
    struct Case {
        const char* where;
        QPointF at;
    } cases[] = {
        {"top left", {0.5, 0.5}},
        {"middle", {area.width() / 2.0, area.height() / 2.0}},
        {"right edge", {area.width() - 1.5, area.height() / 2.0}},
        {"bottom edge", {area.width() / 2.0, area.height() - 1.5}},
        {"bottom right", {area.width() - 1.5, area.height() - 1.5}},
        // Just too close to the right for the loupe to fit there, and far enough for it to fit left.
        {"the flip", {area.width() - TMagnifier::kSide - TMagnifier::kGap + 1.5, area.height() / 2.0}},
    };
    for (const Case& c : cases) {
        const QRect place = form->magnifier->PlaceFor(c.at);
        EXPECT_FALSE(place
                         .adjusted(-TMagnifier::kGap + 1, -TMagnifier::kGap + 1, TMagnifier::kGap - 1,
                                   TMagnifier::kGap - 1)
                         .contains(QPoint(int(std::floor(c.at.x())), int(std::floor(c.at.y())))))
            << c.where;
        EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(place)) << c.where;
    }
}

TEST_F(MagnifierTest, ShowsThePixelsAtFourTimesTheZoomAndThePoints) {
    form->magnifier->SetOn(true);
    // A spot in the middle of a picture pixel, away from the points.
    const TRect& r = form->view.imageRect;
    const double zoom = double(r.Width()) / form->document().sourceImage->width();
    ASSERT_GT(zoom, 2);  // a picture pixel spans several screen pixels, and a loupe pixel is one
    const int px = 37, py = 101;
    const QPointF spot(r.Left + (px + 0.5) * zoom, r.Top + (py + 0.5) * zoom);
    MoveTo(spot);
    const QImage screen = Screen();
    const QRect loupe = OnScreen(form->magnifier->Place());
    const QPoint centre = loupe.topLeft() + QPoint(TMagnifier::kSide / 2, TMagnifier::kSide / 2);

    // Off the crosshair, around the centre: the loupe pixel d px from the centre shows the picture d / 4
    // px from the spot.
    const QPointF clicked = form->magnifier->ClickSpot(spot);
    for (const QPoint d : {QPoint(-3, -3), QPoint(2, 2), QPoint(-12, 5), QPoint(9, -14)}) {
        const int x = static_cast<int>(std::floor((clicked.x() - r.Left + (d.x() + 0.5) / 4) / zoom));
        const int y = static_cast<int>(std::floor((clicked.y() - r.Top + (d.y() + 0.5) / 4) / zoom));
        EXPECT_EQ(QColor(screen.pixel(centre + d)), form->document().sourceImage->pixelColor(x, y))
            << d.x() << "," << d.y();
    }
    // A row of the loupe left of the crosshair: only the picture's two colours, no blend, each pixel of
    // the picture as wide as four times the zoom.
    const int y = centre.y() - 10;
    std::vector<int> runs{1};
    for (int x = loupe.left() + 2; x < centre.x() - 1; ++x) {
        const QRgb here = screen.pixel(x, y), before = screen.pixel(x - 1, y);
        EXPECT_TRUE(here == qRgb(250, 220, 40) || here == qRgb(40, 60, 200)) << x;
        if (here == before)
            ++runs.back();
        else
            runs.push_back(1);
    }
    ASSERT_GT(runs.size(), 3u);
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {  // the first and last are cut short
        EXPECT_GE(runs[i], std::floor(4 * zoom)) << i;
        EXPECT_LE(runs[i], std::ceil(4 * zoom)) << i;
    }

    // Reached in small steps, which reuse what the last look sampled, the loupe is what a jump to the
    // same spot shows.
    for (int k = 10; k >= 0; --k) MoveTo(spot + QPointF(-0.73 * k, 0.51 * k));
    const QImage stepped = Screen().copy(loupe);
    MoveTo(spot + QPointF(-60, 45));
    MoveTo(spot);
    EXPECT_EQ(Screen().copy(loupe), stepped);
    EXPECT_EQ(stepped, screen.copy(loupe));

    // A point under the loupe: its hollow square in the line's colour around it.
    const DataPoint* p = form->document().currentLine->GetPoint(1);
    const QPointF point(r.Left + p->relX * r.Width(), r.Top + p->relY * r.Height()),
        near = point + QPointF(8, 6);
    MoveTo(near);
    const QImage withPoint = Screen();
    const QRect place = OnScreen(form->magnifier->Place());
    const QPointF inLoupe = QPointF(place.topLeft()) +
                            QPointF(TMagnifier::kSide / 2.0, TMagnifier::kSide / 2.0) +
                            4 * (point - form->magnifier->ClickSpot(near));
    const QPoint at(static_cast<int>(std::lround(inLoupe.x())), static_cast<int>(std::lround(inLoupe.y())));
    EXPECT_EQ(QColor(withPoint.pixel(at + QPoint(4, 0))), kLine);
    EXPECT_EQ(QColor(withPoint.pixel(at - QPoint(0, 4))), kLine);
    EXPECT_EQ(QColor(withPoint.pixel(at)), QColor(Qt::black));
}

TEST_F(MagnifierTest, ShowsTheSameWhicheverWayThePointerCame) {
    // A loupe reached by many moves reuses what earlier looks read of the picture and drew of the points,
    // and reads the columns ahead of it several at a time: it must be the loupe a jump to the spot shows.
    const QPointF spot = MagnifiedCluster();
    const QImage expected = FreshLoupe(spot);
    struct Walk {
        const char* name;
        QPointF step;
        int steps;
    } walks[] = {
        {"left, under a pixel at a time", {-0.9, 0}, 30},
        {"right, several pixels at a time", {7.3, 0.4}, 6},
        {"up and left", {-1.7, -2.3}, 12},
        {"down, a column now and then", {0.2, 1.3}, 20},
    };
    for (const Walk& w : walks) {
        for (int k = w.steps; k >= 0; --k) MoveTo(spot - k * w.step);
        EXPECT_EQ(Loupe(), expected) << w.name;
        // Back where it came from, the other way.
        for (int k = 0; k <= w.steps; ++k) MoveTo(spot - k * w.step);
        for (int k = w.steps; k >= 0; --k) MoveTo(spot - k * w.step);
        EXPECT_EQ(Loupe(), expected) << w.name << ", and back";
    }

    // Drawn through an image of its own where the painter's pixels cannot be written straight (here an
    // image with straight alpha), the loupe is the one written straight into an opaque image.
    auto paintedOn = [&](QImage::Format format) {
        const double scale = form->pb1->devicePixelRatioF();
        QImage image(form->pb1->size() * scale, format);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        QPainter painter(&image);
        form->magnifier->Paint(painter, QRegion(form->magnifier->Place()));
        painter.end();
        return image.convertToFormat(QImage::Format_RGB32);
    };
    const QImage straight = paintedOn(QImage::Format_RGB32);
    EXPECT_EQ(paintedOn(QImage::Format_ARGB32), straight);
    EXPECT_NE(straight.pixel(form->magnifier->Place().center() * form->pb1->devicePixelRatioF()),
              qRgb(0, 0, 0));
}

TEST_F(MagnifierTest, ShowsAChangeToThePointsUnderItAtOnce) {
    const QPointF spot = MagnifiedCluster();
    MoveTo(spot + QPointF(-3, 2));
    MoveTo(spot);
    const QImage before = Loupe();

    // A point under the loupe moved, the pointer still: the loupe shows it where it went.
    const TRect& r = form->view.imageRect;
    const DataPointList& first = *form->document().lines[0];
    const int moved = first.PointCount() / 2;  // the one nearest the spot
    const RelPoint from{first.GetPoint(moved)->relX, first.GetPoint(moved)->relY},
        to{from.relX + 1.3 / r.Width(), from.relY - 0.9 / r.Height()};
    form->document().undoStack->push(
        new MovePointsCommand(form->document(), 0, {moved}, {from}, {to}, "Move Point", false));
    const QImage afterMove = Loupe();
    EXPECT_NE(afterMove, before);
    EXPECT_EQ(afterMove, FreshLoupe(spot));

    // The second line in another colour.
    form->document().undoStack->push(new UpdateLineCommand(
        form->document(), 1, {QStringLiteral("M"), 0x20A0F0, 1, psSolid}, QStringLiteral("Update Line")));
    const QImage afterColour = Loupe();
    EXPECT_NE(afterColour, afterMove);
    EXPECT_EQ(afterColour, FreshLoupe(spot));

    // Both taken back: the loupe of before.
    form->document().undoStack->undo();
    form->document().undoStack->undo();
    EXPECT_EQ(Loupe(), before);
}

}  // namespace
