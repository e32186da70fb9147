#include "app/PointerTools.h"

#include "document/Document.h"

#include <QMouseEvent>

namespace {

bool LeftPress(const QMouseEvent* event) {
    return event->buttons() & Qt::LeftButton;
}

}  // namespace

bool TCaptureTool::MouseDown(QMouseEvent* event, QPointF) {
    if (!LeftPress(event)) return false;
    Document& doc = form_.document();
    if (doc.currentLine && form_.PointerOnPicture()) doc.CapturePoint(form_.PointerRelative());
    return true;
}

bool TReferencePickTool::MouseDown(QMouseEvent* event, QPointF) {
    if (!LeftPress(event)) return false;
    if (!form_.PointerOnPicture()) return true;  // the device pixel under the pointer
    Document& doc = form_.document();
    Calibration next = doc.calibration;
    RelPoint* ref = nullptr;
    bool* flag = nullptr;
    const char* step = nullptr;
    switch (which_) {
        case pmXmin:
            ref = &next.xMinRef, flag = &next.xMinSet, step = "Pick Xmin";
            break;
        case pmXmax:
            ref = &next.xMaxRef, flag = &next.xMaxSet, step = "Pick Xmax";
            break;
        case pmYmin:
            ref = &next.yMinRef, flag = &next.yMinSet, step = "Pick Ymin";
            break;
        case pmYmax:
            ref = &next.yMaxRef, flag = &next.yMaxSet, step = "Pick Ymax";
            break;
        default:
            return false;
    }
    *ref = form_.PointerRelative();
    *flag = true;
    doc.ApplyCalibration(next, QLatin1String(step));  // redraws, converts every point again, refills the grid
    return true;
}

bool TPerspectivePickTool::MouseDown(QMouseEvent* event, QPointF) {
    if (!LeftPress(event)) return false;
    if (!form_.PointerOnPicture()) return true;
    Document& doc = form_.document();
    Calibration next = doc.calibration;
    next.perspectivePoints[std::size_t(index_)].ref =
        form_.PointerRelative();  // the device pixel under the pointer
    next.perspectivePoints[std::size_t(index_)].set = true;
    doc.ApplyCalibration(next, QStringLiteral("Pick Point %1").arg(index_ + 1));
    return true;
}

bool TPanTool::MouseDown(QMouseEvent* event, QPointF) {
    const Qt::MouseButtons buttons = event->buttons();
    if (!(buttons & Qt::MiddleButton) &&
        !((buttons & Qt::LeftButton) && (event->modifiers() & Qt::ControlModifier)))
        return false;
    active_ = true;
    anchorX_ = form_.PointerPixel().x();
    anchorY_ = form_.PointerPixel().y();
    return true;
}

bool TPanTool::MouseMove(QMouseEvent*, QPointF) {
    if (!active_ || !form_.document().PictureLoaded()) return false;
    const int x = form_.PointerPixel().x(), y = form_.PointerPixel().y();
    form_.PanViewBy(x - anchorX_, y - anchorY_);
    anchorX_ = x;
    anchorY_ = y;
    return false;  // the crosshair and the read-out follow the pointer as usual
}

bool TPanTool::MouseUp(QMouseEvent*, QPointF) {
    active_ = false;
    return false;
}
