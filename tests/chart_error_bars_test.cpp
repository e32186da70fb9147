// A matplotlib chart with asymmetric error bars (tests/tools/make_error_bar_chart.py): each bar's end
// found on the picture and captured with its point gives y_low, y_high (x_low, x_high) within one
// picture pixel of the truth.
#include "edit/ErrorBarCommands.h"

#include <QFile>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace {

struct Row {
    double x, y;
    std::optional<double> yLow, yHigh, xLow, xHigh;
    RelPoint rel;
};

std::vector<std::pair<QString, Row>> ReadTruth(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<std::pair<QString, Row>> rows;
    f.readLine();  // titles
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(u',');
        if (c.size() != 9) continue;
        const auto opt = [](const QString& t) {
            return t.isEmpty() ? std::nullopt : std::optional(t.toDouble());
        };
        rows.push_back({c[0],
                        {c[1].toDouble(),
                         c[2].toDouble(),
                         opt(c[3]),
                         opt(c[4]),
                         opt(c[5]),
                         opt(c[6]),
                         {c[7].toDouble(), c[8].toDouble()}}});
    }
    return rows;
}

bool Blue(QRgb c) {
    return qBlue(c) > 200 && qRed(c) < 128 && qGreen(c) < 128;
}

// The last pixel of the bar's colour from the marker's pixel on, stepping by (dx, dy); its centre. The
// renderer snaps a thin bar to whole pixels, so it may run one pixel beside the marker's centre: a step
// takes the pixel ahead or either of its neighbours across the bar.
RelPoint BarEnd(const QImage& picture, RelPoint marker, int dx, int dy) {
    int x = int(marker.relX * picture.width()), y = int(marker.relY * picture.height());
    const auto bar = [&](int px, int py) {
        for (int across : {-1, 0, 1}) {
            const int qx = px + (dx ? 0 : across), qy = py + (dy ? 0 : across);
            if (picture.valid(qx, qy) && Blue(picture.pixel(qx, qy))) return true;
        }
        return false;
    };
    while (bar(x + dx, y + dy)) x += dx, y += dy;
    return {(x + 0.5) / picture.width(), (y + 0.5) / picture.height()};
}

TEST(ErrorBarChart, BarEndsOnThePictureGiveTheTruthWithinOnePixel) {
    const QString base = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/charts/error_bars");
    const QImage picture(base + QStringLiteral(".png"));
    ASSERT_FALSE(picture.isNull());
    const auto truth = ReadTruth(base + QStringLiteral(".csv"));
    ASSERT_EQ(truth.size(), 10u);

    Calibration c;
    std::map<QString, Row> refs;
    for (const auto& [kind, row] : truth) refs[kind] = row;
    c.xMinRef = refs["xmin"].rel, c.xMinValue = refs["xmin"].x;
    c.xMaxRef = refs["xmax"].rel, c.xMaxValue = refs["xmax"].x;
    c.yMinRef = refs["ymin"].rel, c.yMinValue = refs["ymin"].y;
    c.yMaxRef = refs["ymax"].rel, c.yMaxValue = refs["ymax"].y;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    // What one picture pixel spans on each axis.
    const double pixelX = (c.xMaxValue - c.xMinValue) / ((c.xMaxRef.relX - c.xMinRef.relX) * picture.width());
    const double pixelY =
        (c.yMaxValue - c.yMinValue) / ((c.yMinRef.relY - c.yMaxRef.relY) * picture.height());

    int found = 0;
    for (const auto& [kind, row] : truth) {
        if (kind != QLatin1String("point")) continue;
        SCOPED_TRACE(row.x);
        ErrorBarClicks clicks;
        clicks.point = row.rel;
        clicks.high = BarEnd(picture, row.rel, 0, -1);
        clicks.low = BarEnd(picture, row.rel, 0, 1), clicks.hasLow = true;
        if (row.xLow) {
            clicks.left = BarEnd(picture, row.rel, -1, 0), clicks.hasLeft = true;
            clicks.right = BarEnd(picture, row.rel, 1, 0), clicks.hasRight = true;
        }
        struct OneLine : EditTarget {
            LineList lines;
            Calibration cal;
            LineList& Lines() override { return lines; }
            DataPointList* CurrentLine() override { return lines[0].get(); }
            void SetCurrentLine(DataPointList*) override {}
            Calibration& CurrentCalibration() override { return cal; }
            void PointsAppended(DataPointList&, int) override {}
            void PointsRemovedFromEnd(DataPointList&, int) override {}
            void PointsMoved(DataPointList&, const std::vector<int>&) override {}
            void PointsReplaced(DataPointList&) override {}
            void LinesChanged() override {}
            void CalibrationChanged() override {}
        } model;
        model.cal = c;
        model.lines.push_back(std::make_unique<DataPointList>(0xFF0000, psSolid, QStringLiteral("bars"), 1));
        CaptureErrorBarPointCommand(model, 0, clicks, QString()).redo();
        const DataPoint& p = model.lines[0]->At(0);
        ASSERT_TRUE(p.bars);
        EXPECT_NEAR(p.bars->yHigh, *row.yHigh, pixelY);
        EXPECT_NEAR(p.bars->yLow, *row.yLow, pixelY);
        if (row.xLow) {
            EXPECT_NEAR(p.bars->xLow, *row.xLow, pixelX);
            EXPECT_NEAR(p.bars->xHigh, *row.xHigh, pixelX);
        }
        ++found;
    }
    EXPECT_EQ(found, 6);
}

}  // namespace
