// A chart with a date axis from matplotlib (tests/tools/make_date_chart.py): its markers found in the
// picture and converted through a calibration on the frame's corners come out within one picture pixel
// of the renderer's truth, and the dates written for them read back within a pixel's duration. CTest
// runs this again under time zones with daylight saving and a decimal-comma locale.
#include "core/Calibration.h"
#include "core/DateAxis.h"
#include "extract/Extraction.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

struct TruthRow {
    QString kind, iso;
    double seconds = 0, value = 0;
    RelPoint rel;
};

std::vector<TruthRow> ReadTruth(const QString& path) {
    std::vector<TruthRow> rows;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    file.readLine();  // the titles
    while (!file.atEnd()) {
        const QStringList f = QString::fromUtf8(file.readLine()).trimmed().split(u',');
        if (f.size() != 6) continue;
        rows.push_back({f[0], f[1], f[2].toDouble(), f[3].toDouble(), {f[4].toDouble(), f[5].toDouble()}});
    }
    return rows;
}

TEST(DateAxisChart, MarkersConvertWithinOnePixelAndTheirDatesReadBack) {
    const QString folder = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/charts/");
    const QImage picture =
        QImage(folder + QStringLiteral("date_axis.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    const std::vector<TruthRow> truth = ReadTruth(folder + QStringLiteral("date_axis.csv"));

    // The frame's corners as a user picks them, their values typed as dates.
    Calibration c;
    c.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Second};
    const QLocale system = QLocale::system();
    std::vector<TruthRow> points;
    for (const TruthRow& row : truth) {
        double typed = 0;
        if (row.kind == QLatin1String("point")) {
            points.push_back(row);
        } else if (row.kind == QLatin1String("reference xMin")) {
            ASSERT_TRUE(TryParseAxisValue(row.iso, AxisValueKind::DateTime, system, typed));
            c.xMinRef = row.rel, c.xMinValue = typed, c.xMinSet = true;
        } else if (row.kind == QLatin1String("reference xMax")) {
            ASSERT_TRUE(TryParseAxisValue(row.iso, AxisValueKind::DateTime, system, typed));
            c.xMaxRef = row.rel, c.xMaxValue = typed, c.xMaxSet = true;
        } else if (row.kind == QLatin1String("reference yMin")) {
            c.yMinRef = row.rel, c.yMinValue = row.value, c.yMinSet = true;
        } else if (row.kind == QLatin1String("reference yMax")) {
            c.yMaxRef = row.rel, c.yMaxValue = row.value, c.yMaxSet = true;
        }
    }
    ASSERT_TRUE(c.Complete());
    ASSERT_EQ(points.size(), 13u);
    EXPECT_EQ(c.xMinValue, 1230768000);  // 2009-01-01, whatever the zone
    EXPECT_EQ(c.xMaxValue, 1388534400);  // 2014-01-01

    // One picture pixel's worth of each axis.
    const double secondsPerPixel =
        (c.xMaxValue - c.xMinValue) / ((c.xMaxRef.relX - c.xMinRef.relX) * picture.width());
    const double valuePerPixel =
        (c.yMaxValue - c.yMinValue) / ((c.yMinRef.relY - c.yMaxRef.relY) * picture.height());

    ExtractOptions options;
    options.color = QColor(255, 0, 0);
    options.tolerance = 60;
    options.mode = ExtractMode::Markers;
    const std::vector<RelPoint> found = ExtractPoints(picture, options);
    ASSERT_EQ(found.size(), points.size());

    std::map<int, int> matched;
    for (const TruthRow& t : points) {
        SCOPED_TRACE(t.iso.toStdString());
        // The marker found nearest the true place.
        int best = -1;
        double bestDistance = INFINITY;
        for (int i = 0; i < int(found.size()); ++i) {
            const double d = std::hypot((found[i].relX - t.rel.relX) * picture.width(),
                                        (found[i].relY - t.rel.relY) * picture.height());
            if (d < bestDistance) best = i, bestDistance = d;
        }
        ASSERT_GE(best, 0);
        EXPECT_EQ(++matched[best], 1) << "one marker for two points";
        double x = 0, y = 0;
        ImageToData(c, found[best].relX, found[best].relY, x, y);
        EXPECT_LE(std::fabs(x - t.seconds), secondsPerPixel) << "x " << x << " truth " << t.seconds;
        EXPECT_LE(std::fabs(y - t.value), valuePerPixel) << "y " << y << " truth " << t.value;

        // Written as a date and read back: within the pixel's duration of the truth, in both styles.
        for (DateTextStyle style : {DateTextStyle::Iso, DateTextStyle::Regional}) {
            const QString shown =
                AxisValueText(x, {AxisValueKind::DateTime, style, DatePrecision::Second}, system, u',');
            double back = 0;
            ASSERT_TRUE(TryParseAxisValue(shown, AxisValueKind::DateTime, system, back))
                << shown.toStdString();
            EXPECT_LE(std::fabs(back - t.seconds), secondsPerPixel + 0.5) << shown.toStdString();
        }
        // Shown to the day, the date is the truth's within the pixel's duration and half a day.
        const QString day =
            AxisValueText(x, {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day}, system);
        double dayBack = 0;
        ASSERT_TRUE(TryParseAxisValue(day, AxisValueKind::DateTime, system, dayBack));
        EXPECT_LE(std::fabs(dayBack - t.seconds), secondsPerPixel + 43200) << day.toStdString();
    }
}

}  // namespace
