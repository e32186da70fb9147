// What the magnifier's loupe draws over the picture in the same place on every look: the crosshair, the
// band under the chart value, the value and the border.
#pragma once

#include <QColor>
#include <QString>

class QPainter;

class TLoupeOverlay {
public:
    static inline const QColor kCrosshair{224, 62, 45};
    static inline const QColor kBand{255, 255, 255};

    // The overlays, drawn through the painter on a loupe of side x side logical px, the crosshair open by
    // `gap` px around the centre; the value in the painter's font.
    static void PaintCrosshair(QPainter& painter, int side, double gap);
    // The band's height for the painter's font.
    static int BandHeight(const QPainter& painter);
    // The band and the value on it.
    static void PaintValue(QPainter& painter, int side, const QString& text);
    static void PaintBorder(QPainter& painter, int side);
};
