// What a dialog or a tool that works on the picture needs of the window that shows it: the document,
// where the picture lies in the view, the pointer, the layer over the picture that takes the pointer, and
// the slot of the tool that has the pointer (dialogs/PictureTool.h). The main window implements it.
#pragma once

#include "core/Data.h"
#include "core/ViewGeometry.h"

#include <QPoint>

class Document;
class QWidget;
class TPictureTool;

class TPictureArea {
public:
    virtual Document& document() const = 0;
    // The picture's rectangle in the picture area, logical pixels.
    virtual const TRect& ImageRect() const = 0;
    // Paints over the picture and receives the pointer; update() it when what a tool draws changes.
    virtual QWidget* PointerLayer() const = 0;
    virtual TPictureTool* PictureTool() const = 0;
    // The tool that has the pointer from now on; null gives it back to the window's own tools.
    virtual void SetPictureTool(TPictureTool* tool) = 0;

    // The pointer where the handlers were last given it, in whole logical pixels of the picture area.
    virtual QPoint PointerPixel() const = 0;
    // Whether the device pixel under the pointer lies on the picture, and its position relative to it.
    virtual bool PointerOnPicture() const = 0;
    virtual RelPoint PointerRelative() const = 0;
    // The view moved by (dx, dy) logical pixels, and the scene drawn again when it moved.
    virtual void PanViewBy(int dx, int dy) = 0;
    // The keyboard to the window of the picture (so Ctrl+Z and the arrows reach it).
    virtual void FocusMainWindow() = 0;

protected:
    ~TPictureArea() = default;
};
