#include "app/SceneWidgets.h"

#include "app/Magnifier.h"
#include "app/Unit1.h"
#include "dialogs/PictureTool.h"
#include "output/SceneDrawing.h"
#include "platform/ExceptionDisplay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TSceneView::TSceneView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void TSceneView::paintEvent(QPaintEvent* event) {
    if (!form) return;
    QPainter painter(this);
    const QRect r = event->rect();
    // The canvas holds device pixels: each one lands on one pixel of the screen. A move to a screen of
    // another scale recomposes it first.
    if (form->SceneCanvas().size() != form->SceneDeviceSize()) Guarded([this] { form->RedrawImage(); });
    const qreal s = form->SceneScale();
    // Where the magnifier's loupe is, the crosshair layer paints it opaque in the same pass: the scene
    // there would be painted only to be covered. The rest is painted one rectangle at a time, each
    // exactly as the whole area would be there: a painter clipped to a rectangle copies line by line,
    // where a clip of several rectangles blends span by span.
    if (form->magnifier && form->magnifier->IsShown() && form->magnifier->Covers().intersects(r)) {
        const QRect covers = form->magnifier->Covers();
        for (const QRect& a : event->region() - covers) {
            painter.setClipRect(a);
            if (s == std::floor(s))
                DrawImageInBands(
                    painter, a.topLeft(), form->SceneCanvas(),
                    QRect(a.x() * int(s), a.y() * int(s), a.width() * int(s), a.height() * int(s)), int(s));
            else
                painter.drawImage(QRectF(r), form->SceneCanvas(),
                                  QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s));
        }
        return;
    }
    if (s == std::floor(s))
        DrawImageInBands(painter, r.topLeft(), form->SceneCanvas(),
                         QRect(r.x() * int(s), r.y() * int(s), r.width() * int(s), r.height() * int(s)),
                         int(s));
    else
        painter.drawImage(QRectF(r), form->SceneCanvas(),
                          QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s));
}

void DrawImageInBands(QPainter& painter, QPointF target, const QImage& image, QRect source, int scale) {
    constexpr int kBand = 64;  // device rows
    for (int y = 0; y < source.height(); y += kBand) {
        const int rows = std::min(kBand, source.height() - y);
        if (scale == 1)
            painter.drawImage(target + QPointF(0, y), image,
                              QRect(source.x(), source.y() + y, source.width(), rows));
        else
            painter.drawImage(QRectF(target + QPointF(0, double(y) / scale),
                                     QSizeF(double(source.width()) / scale, double(rows) / scale)),
                              image, QRectF(source.x(), source.y() + y, source.width(), rows));
    }
}

void TSceneView::resizeEvent(QResizeEvent*) {
    if (form) Guarded([this] { form->FormResize(); });
}

namespace {

// The canvas pixel under the pointer: each coordinate truncated toward zero, never rounded (under a
// fractional display scale rounding would pick the pixel next to the one shown).
QPoint PixelOf(const QMouseEvent* e) {
    return QPoint(TruncToInt(e->position().x()), TruncToInt(e->position().y()));
}

bool OverArea(const QWidget* w, QPointF p) {
    return p.x() >= 0 && p.y() >= 0 && p.x() < w->width() && p.y() < w->height();
}

TShiftState ShiftOf(const QMouseEvent* e) {
    TShiftState s = 0;
    const Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    return s;
}

}  // namespace

TCrosshairLayer::TCrosshairLayer(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(1, 1);
}

void TCrosshairLayer::MoveCursorTo(int oldX, int oldY, int x, int y) {
    update(CursorBounds(oldX, oldY));
    update(CursorBounds(x, y));
}

void TCrosshairLayer::paintEvent(QPaintEvent* event) {
    if (!form) return;
    QPainter painter(this);
    form->DrawCursor(painter);
    if (form->pictureTool) form->pictureTool->Paint(painter);
    if (magnifier) magnifier->Paint(painter, event->region());
}

void TCrosshairLayer::mousePressEvent(QMouseEvent* e) {
    if (!form) return;
    if (form->pictureTool && form->pictureTool->MouseDown(e, e->position())) return;
    const QPoint p = PixelOf(e);
    form->pointerPos = e->position();
    pressedInside_ = e->button() == Qt::LeftButton;
    Guarded([&] { form->img1MouseDown(e->button(), ShiftOf(e), p.x(), p.y()); });
}

void TCrosshairLayer::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click is a press like any other.
    mousePressEvent(e);
}

void TCrosshairLayer::mouseMoveEvent(QMouseEvent* e) {
    if (!form) return;
    if (form->pictureTool && form->pictureTool->MouseMove(e, e->position())) return;
    const QPoint p = PixelOf(e);
    form->pointerPos = e->position();
    // While a button is down the pointer stays grabbed and no leave arrives: a pan ends here when the
    // pointer goes outside the picture area, as it would on leaving it.
    if (form->Panning() && !OverArea(this, e->position())) Guarded([this] { form->img1MouseLeave(); });
    Guarded([&] { form->img1MouseMove(ShiftOf(e), p.x(), p.y()); });
}

void TCrosshairLayer::mouseReleaseEvent(QMouseEvent* e) {
    if (!form) return;
    if (form->pictureTool && form->pictureTool->MouseUp(e, e->position())) return;
    const QPoint p = PixelOf(e);
    form->pointerPos = e->position();
    const bool click = pressedInside_ && e->button() == Qt::LeftButton && OverArea(this, e->position());
    if (e->button() == Qt::LeftButton) pressedInside_ = false;
    Guarded([&] { form->img1MouseUp(e->button(), ShiftOf(e), p.x(), p.y()); });
    if (click) Guarded([&] { form->img1Click(); });
}

void TCrosshairLayer::wheelEvent(QWheelEvent* e) {
    if (form) form->MouseWheel(e->angleDelta().y());
    e->accept();
}

void TCrosshairLayer::leaveEvent(QEvent*) {
    if (form) Guarded([this] { form->img1MouseLeave(); });
}
