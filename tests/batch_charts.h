// Charts of one kind for batch runs: the same axes and pens, different data, with the truth of every
// curve, and the template project that captures them. Shared by the batch tests and benchmarks.
#pragma once

#include "document/ProjectFile.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace batch_charts {

// The plot frame as a share of the picture: X 0..10 from left to right, Y 0..100 from bottom to top.
constexpr double kLeft = 0.125, kRight = 0.925, kTop = 0.1, kBottom = 0.85;
const QColor kSignal(220, 20, 20), kBaseline(20, 60, 220), kOther(20, 160, 40);

inline double Signal(int chart, double x) {
    return 50 + 30 * std::sin(0.6 * x + 0.37 * chart);
}
inline double Baseline(int chart, double x) {
    return 15 + 2 * x + chart % 5;
}

struct Chart {
    int index = 0;
    int width = 400, height = 280;
    QColor signalColour = kSignal;
};

// Picture coordinates of a chart value: (0, 0) is the picture's top-left corner, pixel (i, j) the square
// from (i, j) to (i + 1, j + 1), so relative positions are these divided by the picture's size.
inline QPointF At(const Chart& c, double x, double y) {
    return {(kLeft + (kRight - kLeft) * x / 10) * c.width, (kBottom - (kBottom - kTop) * y / 100) * c.height};
}

inline QImage Draw(const Chart& c) {
    QImage image(c.width, c.height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(225, 225, 225), 1));
    for (int x = 0; x <= 10; x += 2) p.drawLine(At(c, x, 0), At(c, x, 100));
    for (int y = 0; y <= 100; y += 20) p.drawLine(At(c, 0, y), At(c, 10, y));
    p.setPen(QPen(Qt::black, 1.5));
    p.drawRect(QRectF(At(c, 0, 100), At(c, 10, 0)));
    const auto curve = [&](const QColor& colour, double (*f)(int, double)) {
        QPainterPath path(At(c, 0, f(c.index, 0)));
        for (int i = 1; i <= 400; ++i) path.lineTo(At(c, i / 40.0, f(c.index, i / 40.0)));
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    };
    curve(c.signalColour, Signal);
    curve(kBaseline, Baseline);
    p.end();
    return image;
}

inline QByteArray Encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline TColor ToTColor(const QColor& c) {
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// The template: chart 0, calibrated on the frame's corners, with both lines captured as curves inside
// the frame.
inline Project Template(const Chart& chart) {
    Project p;
    p.pictureBytes = Encode(Draw(chart), "PNG");
    p.pictureType = PictureType::Png;
    p.width = chart.width;
    p.height = chart.height;
    Calibration& cal = p.calibration;
    const auto rel = [&](double x, double y) {
        const QPointF q = At(chart, x, y);
        return RelPoint{q.x() / chart.width, q.y() / chart.height};
    };
    cal.xMinSet = cal.xMaxSet = cal.yMinSet = cal.yMaxSet = true;
    cal.xMinRef = rel(0, 0), cal.xMaxRef = rel(10, 0), cal.yMinRef = rel(0, 0), cal.yMaxRef = rel(0, 100);
    cal.xMinValue = 0, cal.xMaxValue = 10, cal.yMinValue = 0, cal.yMaxValue = 100;
    p.lines = {{QStringLiteral("signal"), ToTColor(kSignal), 1, psSolid, {}},
               {QStringLiteral("baseline"), ToTColor(kBaseline), 1, psSolid, {}}};
    p.currentLine = 0;
    const auto recipe = [&](const QString& line, const QColor& colour) {
        ExtractionRecipe r;
        r.line = line;
        r.mode = QStringLiteral("curve");
        r.color = ToTColor(colour);
        r.tolerance = 60;
        r.spacing = 10;
        // Inside the frame, clear of its border.
        r.areaLeft = kLeft + 0.01, r.areaRight = kRight - 0.01, r.areaTop = kTop + 0.01,
        r.areaBottom = kBottom - 0.01;
        return r;
    };
    p.recipes = {recipe(QStringLiteral("signal"), kSignal), recipe(QStringLiteral("baseline"), kBaseline)};
    return p;
}

}  // namespace batch_charts
