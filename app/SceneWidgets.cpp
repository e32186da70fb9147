#include "app/SceneWidgets.h"

#include "app/Magnifier.h"
#include "app/Unit1.h"
#include "dialogs/PictureTool.h"
#include "output/SceneDrawing.h"
#include "platform/ExceptionDisplay.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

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
        // The strips the loupe uncovers as it moves, and the crosshair's, are many thin rectangles: where
        // the painter writes straight into the window's pixels they are copied there, each without a
        // drawing call of its own.
        const QImage& canvas = form->SceneCanvas();
        if (const RasterTarget target = RasterTargetOf(painter);
            target && target.scale == s && canvas.format() == QImage::Format_RGB32) {
            const QRect inCanvas = canvas.rect().translated(target.origin) & target.bounds;
            // The rectangles of the area less the loupe's, in device px, each cut to the painter's clip:
            // both sets are of rectangles that do not overlap, so neither do the pieces.
            auto copy = [&](QRect a) {
                if (a.isEmpty()) return;
                const QRect d =
                    QRect(a.topLeft() * target.scale + target.origin, a.size() * target.scale) & inCanvas;
                for (const QRect& c : target.clip)
                    if (const QRect piece = d & c; !piece.isEmpty())
                        target.Copy(canvas, piece.translated(-target.origin), piece.topLeft());
            };
            for (const QRect& a : event->region()) {
                const QRect under = a & covers;
                if (under.isEmpty()) {
                    copy(a);
                    continue;
                }
                // Above, below, left and right of the part under the loupe.
                copy(QRect(QPoint(a.left(), a.top()), QPoint(a.right(), under.top() - 1)));
                copy(QRect(QPoint(a.left(), under.bottom() + 1), QPoint(a.right(), a.bottom())));
                copy(QRect(QPoint(a.left(), under.top()), QPoint(under.left() - 1, under.bottom())));
                copy(QRect(QPoint(under.right() + 1, under.top()), QPoint(a.right(), under.bottom())));
            }
            return;
        }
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

RasterTarget RasterTargetOf(const QPainter& painter) {
    RasterTarget target;
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() ||
        painter.opacity() != 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return target;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return target;
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return target;
    const QTransform m = painter.deviceTransform();
    const double scale = m.m11();
    if (m.type() > QTransform::TxScale || m.m22() != scale || scale < 1 || scale != std::floor(scale) ||
        m.dx() != std::floor(m.dx()) || m.dy() != std::floor(m.dy()))
        return target;
    // No system clip means the whole image.
    target.clip = engine->systemClip();
    target.bounds = image->rect();
    if (target.clip.isEmpty()) target.clip = target.bounds;
    // The painter made the image its own when it began: these are the pixels its engine writes.
    target.bits = const_cast<uchar*>(image->constBits());
    target.stride = image->bytesPerLine();
    target.origin = QPoint(static_cast<int>(m.dx()), static_cast<int>(m.dy()));
    target.scale = static_cast<int>(scale);
    return target;
}

void RasterTarget::Copy(const QImage& image, QRect source, QPoint at) const {
    const int width = source.width();
    const uchar* from = image.constBits() + source.y() * image.bytesPerLine() + source.x() * 4;
    uchar* to = bits + at.y() * stride + at.x() * 4;
    for (int j = 0; j < source.height(); ++j, from += image.bytesPerLine(), to += stride) {
        if (width <= 8) {
            // The strip a moving loupe uncovers beside it is a pixel or two wide: no call per row.
            for (int i = 0; i < width; ++i)
                reinterpret_cast<quint32*>(to)[i] = reinterpret_cast<const quint32*>(from)[i];
        } else {
            std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
        }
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
