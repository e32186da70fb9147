// The picture area's layers on the main window's side: composing at the screen's resolution, the cheap
// entries for appended and removed points, and where a pointer position lies on the picture.
#include "app/Unit1.h"

#include "app/SceneWidgets.h"

#include "output/ErrorBarDrawing.h"
#include "output/SceneDrawing.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

int Floor(double v) {
    return TruncToInt(std::floor(v));
}

}  // namespace

qreal TForm1::SceneScale() const {
    return img1 ? img1->devicePixelRatioF() : 1.0;
}

QSize TForm1::SceneDeviceSize() const {
    const qreal s = SceneScale();
    return QSize(int(std::ceil(img1->width() * s)), int(std::ceil(img1->height() * s)));
}

TRect TForm1::DeviceImageRect() const {
    const qreal s = SceneScale();
    if (s == 1) return view.imageRect;
    const TRect& r = view.imageRect;
    return TRect{Floor(r.Left * s), Floor(r.Top * s), Floor(r.Right * s), Floor(r.Bottom * s)};
}

QRect TForm1::LogicalArea(const QRect& deviceArea) const {
    const qreal s = SceneScale();
    if (s == 1) return deviceArea;
    return QRectF(deviceArea.x() / s, deviceArea.y() / s, deviceArea.width() / s, deviceArea.height() / s)
        .toAlignedRect();
}

QPoint TForm1::PointerDevicePixel() const {
    // The exact position when it is the one the handlers were given; a caller that passes whole
    // pixels (a test, a tool) gets those.
    const QPointF p = TruncToInt(pointerPos.x()) == mouseX && TruncToInt(pointerPos.y()) == mouseY
                          ? pointerPos
                          : QPointF(mouseX, mouseY);
    const qreal s = SceneScale();
    return QPoint(TruncToInt(p.x() * s), TruncToInt(p.y() * s));
}

bool TForm1::PointerOnPicture() const {
    const QPoint d = PointerDevicePixel();
    return PtInRect(DeviceImageRect(), d.x(), d.y());
}

RelPoint TForm1::PointerRelative() const {
    const QPoint d = PointerDevicePixel();
    return CanvasToRelative(DeviceImageRect(), d.x(), d.y());
}

void TForm1::ComposeLayers() {
    const QSize size = SceneDeviceSize();
    drawnPoints.Forget();
    if (canvas.size() != size) canvas = QImage(size, QImage::Format_RGB32);
    ComposeInto(canvas);
}

void TForm1::ComposeInto(QImage& scene) {
    const TRect R = DeviceImageRect();
    if (!doc->sourceImage) {
        pictureLayer.CopyTo(scene, nullptr, R);
        return;
    }
    const qreal s = SceneScale();
    pictureLayer.CopyTo(scene, doc->sourceImage.get(), R);
    DrawCalibration(scene, R, doc->calibration, DecimalSeparator(), s);
    DrawLines(scene, R, doc->lines, s);
    DrawErrorBars(scene, R, doc->lines, s);
    DrawCalibrationGridOverlay(scene);
}

QImage TForm1::SceneComposedAfresh() {
    QImage scene(SceneDeviceSize(), QImage::Format_RGB32);
    ComposeInto(scene);
    return scene;
}

void TForm1::PointsAdded(const DataPointList* line, int first) {
    // Drawn over the scene where that gives the pixels of a full composition: a solid pen, no later line
    // that would lie on top, nothing drawn over the lines. Under a later line, or in a dashed or dotted
    // pen (whose pattern runs on from the line's start), the area is composed again.
    // Error bars lie over every line: with them, the scene is composed again.
    const bool shortcut = doc->sourceImage && line && canvas.size() == SceneDeviceSize() &&
                          !calibrationGridShown && !shownAxesProposal && !HasErrorBars(doc->lines);
    bool after = false, underneath = false;
    for (const auto& l : doc->lines) {
        if (after && l->PointCount() > 0) underneath = true;
        if (l.get() == line) after = true;
    }
    if (!shortcut || !after) {
        RedrawImage();
        return;
    }
    const qreal s = SceneScale();
    const TRect R = DeviceImageRect();
    const QRect area = TailBounds(canvas.size(), R, *line, first, s);
    if (underneath || line->style != psSolid) {
        if (area.isEmpty()) return;
        // What the area showed is kept first, for the undo to put back.
        drawnPoints.Keep(canvas, area, line, first);
        RecomposeArea(area);
    } else {
        drawnPoints.Keep(canvas, area, line, first);
        DrawLineTail(canvas, R, *line, first, s);
    }
    if (!area.isEmpty()) img1->update(LogicalArea(area));
}

void TForm1::LastPointsRemoved(const DataPointList* line) {
    QRect changed;
    if (doc->sourceImage && line && canvas.size() == SceneDeviceSize() && !HasErrorBars(doc->lines) &&
        drawnPoints.TakeBack(canvas, line, line->PointCount(), changed)) {
        if (!changed.isEmpty()) img1->update(LogicalArea(changed));
        return;
    }
    RedrawImage();
}

void TForm1::PointsMoving(const DataPointList* line, const std::vector<int>& indices) {
    movingNoted = doc->sourceImage && line && canvas.size() == SceneDeviceSize();
    if (movingNoted)
        movingArea = PointsBounds(canvas.size(), DeviceImageRect(), *line, indices, SceneScale());
}

void TForm1::PointsMoved(const DataPointList* line, const std::vector<int>& indices) {
    const bool noted = std::exchange(movingNoted, false);
    // Composed again in the area alone where that gives the pixels of a full composition: nothing drawn
    // over the lines, and an area small enough to be worth it.
    // The selection's rings in the crosshair layer go with the points: that layer is repainted over the
    // same area, with room for a ring around a marker.
    const auto redrawAll = [this] {
        RedrawImage();
        pb1->update();
    };
    if (!noted || !doc->sourceImage || !line || canvas.size() != SceneDeviceSize() || calibrationGridShown ||
        shownAxesProposal || HasErrorBars(doc->lines)) {
        redrawAll();
        return;
    }
    const qreal s = SceneScale();
    const TRect R = DeviceImageRect();
    const QRect area = movingArea | PointsBounds(canvas.size(), R, *line, indices, s);
    if (area.isEmpty()) return;
    if (qint64(area.width()) * area.height() > qint64(canvas.width()) * canvas.height() / 4) {
        redrawAll();
        return;
    }
    RecomposeArea(area);
    drawnPoints.Forget();  // the pixels it kept under appended points may have changed
    img1->update(LogicalArea(area));
    pb1->update(LogicalArea(area).adjusted(-4, -4, 4, 4));
}

void TForm1::RecomposeArea(const QRect& area) {
    const qreal s = SceneScale();
    const TRect R = DeviceImageRect();
    // On a canvas of the whole scene's size, so every segment is clipped as in a full composition.
    if (repairCanvas.size() != canvas.size()) repairCanvas = QImage(canvas.size(), QImage::Format_RGB32);
    pictureLayer.Restore(repairCanvas, area);
    DrawCalibration(repairCanvas, R, doc->calibration, DecimalSeparator(), s);
    DrawLinesIn(repairCanvas, R, doc->lines, s, area);
    const qsizetype bytes = qsizetype(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(canvas.scanLine(y) + qsizetype(area.left()) * 4,
                    repairCanvas.constScanLine(y) + qsizetype(area.left()) * 4, std::size_t(bytes));
}
