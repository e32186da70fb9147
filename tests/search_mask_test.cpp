// The brush mask: what the brush paints and the eraser takes away is what Extract searches, in the
// picture's pixels, and nothing outside it is found.
#include "extract/ColourMatch.h"
#include "extract/Extraction.h"
#include "extract/SearchMask.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

bool In(const QImage& raster, const QRect& area, int x, int y) {
    return area.contains(x, y) && raster.pixelColor(x - area.left(), y - area.top()).value() == 255;
}

TEST(SearchMask, BrushAddsEraserTakesAwayInOrder) {
    const QRect picture(0, 0, 200, 100);
    struct Case {
        const char* name;
        SearchMask mask;
        QRect bounds;
        std::vector<std::pair<QPoint, bool>> probes;  // pixel, searched
    };
    const MaskStroke brush{false, 10, {{50.5, 50.5}, {150.5, 50.5}}};
    const MaskStroke eraser{true, 5, {{100.5, 20}, {100.5, 80}}};
    const std::vector<Case> cases = {
        {"a brush stroke alone",
         {{brush}},
         QRect(40, 40, 121, 21),
         {{{50, 50}, true},
          {{100, 59}, true},
          {{100, 61}, false},
          {{39, 50}, false},
          {{59, 50}, true},
          {{45, 58}, true},
          {{44, 59}, false} /* the round end: within the radius, and just outside */}},
        {"the eraser through it",
         {{brush, eraser}},
         QRect(40, 40, 121, 21),
         {{{50, 50}, true}, {{100, 50}, false}, {{94, 50}, true}, {{106, 50}, true}}},
        {"the eraser first: everything but the erased",
         {{eraser}},
         picture,
         {{{10, 10}, true}, {{100, 50}, false}, {{190, 90}, true}}},
        {"a brush over an erased part",
         {{eraser, MaskStroke{false, 3, {{100.5, 50.5}}}}},
         picture,
         {{{100, 50}, true}, {{100, 30}, false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mask.Bounds(picture), c.bounds) << c.name;
        const QRect area = c.mask.Bounds(picture);
        const QImage raster = c.mask.Raster(area);
        ASSERT_EQ(raster.size(), area.size()) << c.name;
        for (const auto& [px, searched] : c.probes)
            EXPECT_EQ(In(raster, area, px.x(), px.y()), searched)
                << c.name << " at " << px.x() << ", " << px.y();
    }
}

TEST(SearchMask, StrokesFarOutsideThePictureMaskNothingInIt) {
    const SearchMask far{{MaskStroke{false, 5, {{-1e12, 1e15}, {-2e12, 3e15}}}}};
    EXPECT_TRUE(far.Bounds(QRect(0, 0, 100, 100)).isEmpty());
    const SearchMask nan{{MaskStroke{false, 5, {{std::nan(""), 10}}}}};
    EXPECT_TRUE(nan.Bounds(QRect(0, 0, 100, 100)).isEmpty());
}

// Two red curves; a brush along the lower one finds it alone, and the eraser over part of it leaves a
// gap in the points.
TEST(SearchMask, ExtractFindsOnlyWhatTheMaskLetsThrough) {
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.drawLine(20, 50, 380, 50);
        p.drawLine(20, 150, 380, 160);
    }
    ExtractOptions o;
    o.color = QColor(200, 30, 30);
    o.mode = ExtractMode::Path;
    o.spacing = 10;
    o.mask.strokes.push_back({false, 15, {{20, 150}, {380, 160}}});
    auto pts = ExtractPoints(img, o);
    ASSERT_GT(pts.size(), 30u);
    for (const RelPoint& p : pts) EXPECT_GT(p.relY * 200, 140) << "a point on the curve the brush left out";

    o.mode = ExtractMode::Curve;
    o.mask.strokes.push_back({true, 20, {{200, 100}, {200, 199}}});
    pts = ExtractPoints(img, o);
    ASSERT_GE(pts.size(), 15u);  // the stretch left of the gap at least
    for (const RelPoint& p : pts) {
        EXPECT_GT(p.relY * 200, 140);
        EXPECT_FALSE(p.relX * 400 > 181 && p.relX * 400 < 219)
            << "a point under the eraser at x " << p.relX * 400;
    }
    // The tint follows the mask: no pixel of the upper curve counts.
    const ColourMatch match(img, o);
    EXPECT_FALSE(match.Area().contains(100, 50)) << "the search reaches the upper curve";
    EXPECT_GT(match.Coverage(100, 152), 0);
    EXPECT_EQ(match.Coverage(200, 155), 0);
}

}  // namespace
