// Find Colours: the distinct line colours of a chart, commonest first, without the page, the greys of
// text and grid, or the anti-aliased edges of the strokes as colours of their own.
#include "extract/ColourClusters.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Distance(const QColor& a, const QColor& b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

QImage Chart(const std::vector<std::pair<QColor, int>>& curves, bool jpeg = false) {
    QImage img(600, 400, QImage::Format_RGB32);
    img.fill(QColor(252, 252, 250));
    QPainter p(&img);
    p.setPen(QColor(200, 200, 200));
    for (int x = 50; x < 600; x += 50) p.drawLine(x, 0, x, 400);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(30, 20, 540, 350);
    p.drawText(40, 390, QStringLiteral("time (s) 0 10 20 30"));
    p.setRenderHint(QPainter::Antialiasing);
    int k = 0;
    for (const auto& [colour, width] : curves) {
        QPainterPath path(QPointF(40, 200));
        for (int x = 41; x < 560; ++x) path.lineTo(x, 200 + (60 + 30 * k) * std::sin(x / (40.0 + 15 * k)));
        p.setPen(QPen(colour, width));
        p.drawPath(path);
        ++k;
    }
    p.end();
    if (!jpeg) return img;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    img.save(&buffer, "JPEG", 75);
    return QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
}

TEST(ColourClusters, OneSwatchPerCurveColourCommonestFirst) {
    const QColor blue(31, 119, 180), orange(255, 127, 14), green(44, 160, 44), purple(148, 103, 189);
    for (bool jpeg : {false, true}) {
        // JPEG halves the colour's resolution: its strokes are drawn wider, so each has a body.
        const int w = jpeg ? 2 : 0;
        const QImage img = Chart({{blue, 4 + w}, {orange, 2 + w}, {green, 1 + w}, {purple, 3 + w}}, jpeg);
        const std::vector<ColourCluster> found = FindColourClusters(img);
        ASSERT_EQ(found.size(), 4u) << (jpeg ? "JPEG" : "PNG");
        // Each curve's colour once, with about its stroke's pixels.
        for (const QColor& want : {blue, orange, green, purple}) {
            int near = 0;
            for (const ColourCluster& c : found)
                if (Distance(c.colour, want) <= (jpeg ? 35 : 20)) {
                    ++near;
                    EXPECT_GT(c.pixels, 300);
                }
            EXPECT_EQ(near, 1) << want.name().toStdString() << (jpeg ? " JPEG" : " PNG");
        }
        for (int i = 1; i < 4; ++i) EXPECT_GE(found[std::size_t(i - 1)].pixels, found[std::size_t(i)].pixels);
    }
}

TEST(ColourClusters, ThePageAndGreysAloneGiveNoColour) {
    EXPECT_TRUE(FindColourClusters(Chart({})).empty());
    EXPECT_TRUE(FindColourClusters(Chart({{QColor(90, 90, 90), 3}})).empty());
    EXPECT_TRUE(FindColourClusters(QImage()).empty());
}

TEST(ColourClusters, TheAreaLimitsTheSearch) {
    const QImage img = Chart({{QColor(200, 30, 30), 3}});
    EXPECT_EQ(FindColourClusters(img, QRect(0, 0, 30, 400)).size(), 0u);  // left of the curve
    EXPECT_EQ(FindColourClusters(img, QRect(0, 0, 300, 400)).size(), 1u);
}

}  // namespace
