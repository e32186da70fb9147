// The two stacked surfaces of the picture area: img1 shows the composed scene, pb1 lies on top,
// paints only the crosshair (and the magnifier's loupe, when it is on) and receives the pointer.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QImage;
class QPainter;
class TForm1;
class TMagnifier;

// Draws source (device pixels of image) with its top left at target (logical px), as drawImage does,
// in bands of 64 rows: Qt hands the blending of a taller area to its thread pool, and waking
// the threads costs more than a small area's blend. scale: device pixels per logical px, a whole number.
void DrawImageInBands(QPainter& painter, QPointF target, const QImage& image, QRect source, int scale);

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
    QPointer<TMagnifier> magnifier;  // painted over everything else here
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
