// A tool that takes over the pointer on the picture for a while: an eyedropper, an area to drag, point
// selection. While one is active (TForm1::pictureTool), presses, moves and releases over the picture go to
// it first; a handler returns true when it used the event, and the picture's own handling is skipped.
// Positions are in the picture area's logical pixels, unrounded.
#pragma once

#include <QPointF>

class QMouseEvent;
class QKeyEvent;
class QPainter;

class TPictureTool {
public:
    virtual ~TPictureTool() = default;
    virtual bool MouseDown(QMouseEvent*, QPointF) { return false; }
    virtual bool MouseMove(QMouseEvent*, QPointF) { return false; }
    virtual bool MouseUp(QMouseEvent*, QPointF) { return false; }
    // Keys pressed while the main window has focus, before the window's own key handling.
    virtual bool KeyDown(QKeyEvent*) { return false; }
    // Draws over the crosshair layer; call TForm1::pb1->update() when what it draws changes.
    virtual void Paint(QPainter&) {}
};
