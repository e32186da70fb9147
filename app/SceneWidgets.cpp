#include "app/SceneWidgets.h"

#include "app/PictureTool.h"
#include "app/Unit1.h"
#include "output/SceneDrawing.h"
#include "platform/ExceptionDisplay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

TSceneView::TSceneView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void TSceneView::paintEvent(QPaintEvent* event) {
    if (!form) return;
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r.topLeft(), form->SceneCanvas(), r);
}

void TSceneView::resizeEvent(QResizeEvent*) {
    if (form) Guarded([this] { form->FormResize(); });
}

namespace {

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

void TCrosshairLayer::paintEvent(QPaintEvent*) {
    if (!form) return;
    QPainter painter(this);
    form->DrawCursor(painter);
    if (form->pictureTool) form->pictureTool->Paint(painter);
}

void TCrosshairLayer::mousePressEvent(QMouseEvent* e) {
    if (!form) return;
    if (form->pictureTool && form->pictureTool->MouseDown(e, e->position())) return;
    const QPoint p = e->position().toPoint();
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
    const QPoint p = e->position().toPoint();
    Guarded([&] { form->img1MouseMove(ShiftOf(e), p.x(), p.y()); });
}

void TCrosshairLayer::mouseReleaseEvent(QMouseEvent* e) {
    if (!form) return;
    if (form->pictureTool && form->pictureTool->MouseUp(e, e->position())) return;
    const QPoint p = e->position().toPoint();
    const bool click = pressedInside_ && e->button() == Qt::LeftButton && rect().contains(p);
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
