// Calibrate by Clicking: a click on a reference point of the picture opens a small box beside it that
// asks for the chart value there (Enter accepts, Escape cancels), then the next point is asked for: Xmin,
// Xmax, Ymin, Ymax, or the four perspective points (both values each) while the perspective
// calibration is chosen. The first point of each axis offers its Log box. Each accepted point is one
// step of the history; the scale dialog, where open, shows the same values.
#pragma once

#include "core/Calibration.h"
#include "dialogs/PictureTool.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

class QAction;
class QCheckBox;

class QLabel;
class QLineEdit;
class TForm1;

class CalibrateByClicking : public QObject, public TPictureTool {
    Q_OBJECT

public:
    explicit CalibrateByClicking(TForm1& form);
    ~CalibrateByClicking() override;

    QAction* action = nullptr;  // Tools > Calibrate by Clicking and its toolbar button; checkable

    void SetOn(bool on);
    bool IsOn() const { return on_; }
    // What the guide line says while the tool is on.
    QString GuideText() const;
    // The box that asks for the value of the point just clicked; null while none is open.
    QDialog* ValueBox() const { return box_; }

    bool MouseDown(QMouseEvent* event, QPointF pos) override;
    bool KeyDown(QKeyEvent* event) override;

private:
    int StepCount() const;  // 4 points either way
    QString StepName() const;
    void AskValue(QPoint near);
    void Accept();
    void Finish();
    TForm1& form_;
    bool on_ = false;
    bool perspective_ = false;
    int step_ = 0;
    RelPoint picked_{};
    QPointer<QDialog> box_;
    QLabel* prompt_ = nullptr;
    QLabel* problem_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* valueY_ = nullptr;
    QCheckBox* log_ = nullptr;
    QCheckBox* logY_ = nullptr;
};
