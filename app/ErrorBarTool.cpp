#include "app/ErrorBarTool.h"

#include "dialogs/PictureArea.h"
#include "document/Document.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

TErrorBarTool::TErrorBarTool(TPictureArea& area, QObject* parent) : QObject(parent), form_(area) {}

void TErrorBarTool::SetOn(bool on) {
    if (on == on_) return;
    on_ = on;
    Restart();
    if (on)
        form_.SetPictureTool(this);
    else if (form_.PictureTool() == this)
        form_.SetPictureTool(nullptr);
}

void TErrorBarTool::Restart() {
    stage_ = Stage::Point;
    clicks_ = ErrorBarClicks();
    form_.PointerLayer()->update();
}

bool TErrorBarTool::MouseDown(QMouseEvent* event, QPointF) {
    if (!(event->buttons() & Qt::LeftButton) || (event->modifiers() & Qt::ControlModifier)) return false;
    Document& doc = form_.document();
    if (!doc.currentLine || !form_.PointerOnPicture()) return true;
    const RelPoint at = form_.PointerRelative();
    switch (stage_) {
        case Stage::Point:
            clicks_.point = at;
            stage_ = Stage::High;
            break;
        case Stage::High:
            clicks_.high = at;
            stage_ = Stage::Low;
            break;
        case Stage::Low:
            clicks_.low = at, clicks_.hasLow = true;
            stage_ = Stage::Left;
            break;
        case Stage::Left:
            clicks_.left = at, clicks_.hasLeft = true;
            stage_ = Stage::Right;
            break;
        case Stage::Right:
            clicks_.right = at, clicks_.hasRight = true;
            Finish();
            return true;
    }
    form_.PointerLayer()->update();
    return true;
}

bool TErrorBarTool::KeyDown(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape && stage_ != Stage::Point) {
        Restart();
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    switch (stage_) {
        case Stage::Point:
        case Stage::High:
            return false;  // the point and its upper bar are needed
        case Stage::Low:
            stage_ = Stage::Left;
            form_.PointerLayer()->update();
            return true;
        case Stage::Left:
        case Stage::Right:
            Finish();
            return true;
    }
    return false;
}

void TErrorBarTool::Finish() {
    Document& doc = form_.document();
    if (doc.currentLine)
        doc.Push(new CaptureErrorBarPointCommand(doc, doc.CurrentLineIndex(), clicks_,
                                                 QStringLiteral("Capture Error Bars")));
    Restart();
}

void TErrorBarTool::Paint(QPainter& painter) {
    if (stage_ == Stage::Point) return;
    const TRect& r = form_.ImageRect();
    const auto place = [&](RelPoint p) {
        return QPointF(r.Left + p.relX * r.Width(), r.Top + p.relY * r.Height());
    };
    painter.setPen(QPen(Qt::red, 1));
    const QPointF at = place(clicks_.point);
    painter.drawEllipse(at, 4, 4);
    const auto end = [&](RelPoint p) { painter.drawLine(at, place(p)); };
    if (stage_ > Stage::High) end(clicks_.high);
    if (clicks_.hasLow) end(clicks_.low);
    if (clicks_.hasLeft) end(clicks_.left);
}
