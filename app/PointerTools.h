// The tools of the picture's modes (TForm1::mode): a capture click, picking a reference point or a
// perspective point, and the pan that the middle button (or Ctrl with the left) starts in any mode.
// The main window's pointer handlers hand each press, move and release to them; the tools read the
// pointer position the handlers were given (TPictureArea::PointerOnPicture, PointerRelative) and change
// the work through the document.
#pragma once

#include "core/PickMode.h"
#include "dialogs/PictureArea.h"
#include "dialogs/PictureTool.h"

class TPictureArea;

// A left press on the picture appends a point there to the current line.
class TCaptureTool : public TPictureTool {
public:
    explicit TCaptureTool(TPictureArea& form) : form_(form) {}
    bool MouseDown(QMouseEvent* event, QPointF pos) override;

private:
    TPictureArea& form_;
};

// A left press on the picture moves one of the four axis reference points there, as a step of its own:
// the calibration with the point moved replaces the old.
class TReferencePickTool : public TPictureTool {
public:
    TReferencePickTool(TPictureArea& form, PickMode which) : form_(form), which_(which) {}
    bool MouseDown(QMouseEvent* event, QPointF pos) override;

private:
    TPictureArea& form_;
    PickMode which_;  // pmXmin, pmXmax, pmYmin or pmYmax
};

// A left press on the picture moves one of the four perspective points there, as a step.
class TPerspectivePickTool : public TPictureTool {
public:
    TPerspectivePickTool(TPictureArea& form, int index) : form_(form), index_(index) {}
    bool MouseDown(QMouseEvent* event, QPointF pos) override;

private:
    TPictureArea& form_;
    int index_;  // 0..3
};

// A press of the middle button, or of the left with Ctrl, drags the view until the release (or until
// the pointer leaves the picture area).
class TPanTool : public TPictureTool {
public:
    explicit TPanTool(TPictureArea& form) : form_(form) {}
    bool MouseDown(QMouseEvent* event, QPointF pos) override;
    bool MouseMove(QMouseEvent* event, QPointF pos) override;
    bool MouseUp(QMouseEvent* event, QPointF pos) override;
    void Stop() { active_ = false; }
    bool Active() const { return active_; }

private:
    TPictureArea& form_;
    bool active_ = false;
    int anchorX_ = 0, anchorY_ = 0;  // where the pointer was at the last step of the drag
};
