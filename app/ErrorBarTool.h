// Capture Error Bars mode (Edit menu): a left press on the picture takes the point, the next the end of
// its upper bar, then the end of its lower bar, of its left bar and of its right bar. Enter skips the
// lower bar; Enter at the left bar ends the point without side bars, and at the right bar without a
// right one. Escape forgets the point under way. The point with its bars becomes one step.
#pragma once

#include "dialogs/PictureTool.h"
#include "edit/ErrorBarCommands.h"

#include <QObject>

class TPictureArea;
class QAction;

class TErrorBarTool : public QObject, public TPictureTool {
    Q_OBJECT

public:
    enum class Stage { Point, High, Low, Left, Right };

    TErrorBarTool(TPictureArea& area, QObject* parent);

    bool IsOn() const { return on_; }
    // Takes the pointer on the picture (or gives it back); a point under way is forgotten.
    void SetOn(bool on);
    // Which click comes next.
    Stage Next() const { return stage_; }

    bool MouseDown(QMouseEvent* event, QPointF pos) override;
    bool KeyDown(QKeyEvent* event) override;
    void Paint(QPainter& painter) override;

    QAction* action = nullptr;  // Edit > Capture Error Bars

private:
    void Finish();
    void Restart();

    TPictureArea& form_;
    bool on_ = false;
    Stage stage_ = Stage::Point;
    ErrorBarClicks clicks_;
};
