// Polar charts from matplotlib (tests/tools/make_polar_charts.py): zero to the right and counter-
// clockwise, and zero up and clockwise. The markers found in the picture, converted through the centre,
// a point on the outer ring and one on the zero direction, come out within one picture pixel's error of
// the renderer's truth for the place it drew each marker at, in degrees and in radians; the true places
// of the data convert to the data.
#include "core/PolarCalibration.h"
#include "extract/Extraction.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStringList>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct Row {
    QString kind;
    double r = 0, theta = 0;
    RelPoint rel;
};

std::vector<Row> ReadTruth(const QString& path) {
    std::vector<Row> rows;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    file.readLine();
    while (!file.atEnd()) {
        const QStringList f = QString::fromUtf8(file.readLine()).trimmed().split(u',');
        if (f.size() == 5)
            rows.push_back({f[0], f[1].toDouble(), f[2].toDouble(), {f[3].toDouble(), f[4].toDouble()}});
    }
    return rows;
}

double AngleGap(double a, double b, double turn) {
    const double d = std::fmod(std::fabs(a - b), turn);
    return std::min(d, turn - d);
}

TEST(PolarChart, MarkersConvertWithinOnePixelOfTheTruth) {
    const struct {
        const char* name;
        AngleDirection direction;
    } charts[] = {{"ccw", AngleDirection::CounterClockwise}, {"compass", AngleDirection::Clockwise}};
    for (const auto& chart : charts) {
        SCOPED_TRACE(chart.name);
        const QString base =
            QStringLiteral(PLOTSNARE_TEST_FIXTURES "/charts/polar_") + QLatin1String(chart.name);
        const QImage picture = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull());
        const int W = picture.width(), H = picture.height();
        PolarCalibration c;
        c.direction = chart.direction;
        std::vector<Row> points, drawn;
        for (const Row& row : ReadTruth(base + QStringLiteral(".csv"))) {
            if (row.kind == QLatin1String("centre"))
                c.centre = row.rel, c.centreSet = true, c.innerRadius = row.r;
            else if (row.kind == QLatin1String("radius"))
                c.radiusRef = row.rel, c.radiusSet = true, c.radiusValue = row.r;
            else if (row.kind == QLatin1String("zero"))
                c.zeroRef = row.rel, c.zeroSet = true;
            else if (row.kind == QLatin1String("drawn"))
                drawn.push_back(row);
            else
                points.push_back(row);
        }
        ASSERT_EQ(points.size(), 9u);
        ASSERT_EQ(drawn.size(), points.size());
        PolarCalibration radians = c;
        radians.unit = AngleUnit::Radians;
        const PolarMap degreesMap(c, W, H), radiansMap(radians, W, H);
        ASSERT_TRUE(degreesMap.Converts());
        // One pixel's worth of radius: the outer ring's value over its distance in pixels.
        const double ringPixels =
            std::hypot((c.radiusRef.relX - c.centre.relX) * W, (c.radiusRef.relY - c.centre.relY) * H);
        const double radiusPerPixel = (c.radiusValue - c.innerRadius) / ringPixels;

        ExtractOptions options;
        options.color = QColor(255, 0, 0);
        options.mode = ExtractMode::Markers;
        const std::vector<RelPoint> found = ExtractPoints(picture, options);
        ASSERT_EQ(found.size(), points.size());
        std::vector<int> used(found.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Row& t = drawn[k];
            SCOPED_TRACE(points[k].theta);
            int best = 0;
            for (int i = 1; i < int(found.size()); ++i)
                if (std::hypot((found[i].relX - t.rel.relX) * W, (found[i].relY - t.rel.relY) * H) <
                    std::hypot((found[best].relX - t.rel.relX) * W, (found[best].relY - t.rel.relY) * H))
                    best = i;
            EXPECT_EQ(++used[std::size_t(best)], 1) << "one marker for two points";
            double r = 0, theta = 0;
            degreesMap.ToPolar(found[best].relX, found[best].relY, r, theta);
            // A pixel's error at the point's distance from the centre, as an angle.
            const double pixelAngle = 1 / (t.r / radiusPerPixel);
            EXPECT_LE(std::fabs(r - t.r), radiusPerPixel) << "r " << r;
            EXPECT_LE(AngleGap(theta, t.theta, 360), pixelAngle * 180 / std::numbers::pi)
                << "theta " << theta;
            double rr = 0, thetaRadians = 0;
            radiansMap.ToPolar(found[best].relX, found[best].relY, rr, thetaRadians);
            EXPECT_EQ(rr, r);
            EXPECT_LE(AngleGap(thetaRadians, t.theta * std::numbers::pi / 180, 2 * std::numbers::pi),
                      pixelAngle);
            // The true places convert to the truth, to rounding.
            for (const Row& place : {points[k], drawn[k]}) {
                degreesMap.ToPolar(place.rel.relX, place.rel.relY, r, theta);
                EXPECT_NEAR(r, place.r, 1e-9);
                EXPECT_LE(AngleGap(theta, place.theta, 360), 1e-9);
            }
        }
    }
}

}  // namespace
