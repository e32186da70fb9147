// The two stacked surfaces of the picture area: img1 shows the composed scene, pb1 lies on top,
// paints only the crosshair and receives the pointer.
#pragma once

#include <QWidget>

class TForm1;

class TSceneView : public QWidget {
    Q_OBJECT

public:
    explicit TSceneView(QWidget* parent = nullptr);
    TForm1* form = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TCrosshairLayer : public QWidget {
    Q_OBJECT

public:
    explicit TCrosshairLayer(QWidget* parent = nullptr);
    TForm1* form = nullptr;
    // Repaints the crosshair at its new place: only the areas of the old and the new crosshair.
    void MoveCursorTo(int oldX, int oldY, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool pressedInside_ = false;  // a left press began here: its release makes a click
};
