// What a dialog that works on the picture needs of the window that shows it: the document, where the
// picture lies in the view, the layer over the picture that takes the pointer, and the slot of the tool
// that has the pointer (dialogs/PictureTool.h). The main window implements it.
#pragma once

#include "core/ViewGeometry.h"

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

protected:
    ~TPictureArea() = default;
};
