#include "app/LoupeOverlay.h"

#include <QFontMetrics>
#include <QPainter>

void TLoupeOverlay::PaintCrosshair(QPainter& painter, int side, double gap) {
    const QPointF centre(side / 2.0, side / 2.0);
    painter.setPen(QPen(kCrosshair, 1));
    painter.drawLine(QPointF(0, centre.y()), QPointF(centre.x() - gap, centre.y()));
    painter.drawLine(QPointF(centre.x() + gap, centre.y()), QPointF(side, centre.y()));
    painter.drawLine(QPointF(centre.x(), 0), QPointF(centre.x(), centre.y() - gap));
    painter.drawLine(QPointF(centre.x(), centre.y() + gap), QPointF(centre.x(), side));
}

int TLoupeOverlay::BandHeight(const QPainter& painter) {
    return painter.fontMetrics().height() + 2;
}

void TLoupeOverlay::PaintValue(QPainter& painter, int side, const QString& text) {
    const int h = BandHeight(painter);
    painter.fillRect(QRect(0, side - h, side, h), kBand);
    painter.setPen(Qt::black);
    painter.drawText(QRect(3, side - h, side - 6, h), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void TLoupeOverlay::PaintBorder(QPainter& painter, int side) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 0.5, side - 1, side - 1));
}
