// The loupe's crosshair, value band, value and border written straight into its pixels give the pixels
// QPainter draws, at every display scale, over any picture, for values of every width.
#include "app/LoupeOverlay.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kSide = 150;
constexpr double kGap = 6;

// A loupe at `scale` device pixels per logical px, every channel running through its values.
QImage Loupe(double scale) {
    const int side = static_cast<int>(std::lround(kSide * scale));
    QImage image(side, side, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.setDotsPerMeterX(3780);  // 96 dpi
    image.setDotsPerMeterY(3780);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5 + 3 * x) & 255, (x * y) & 255));
    return image;
}

// Where two images differ first, for the failure message.
std::string FirstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(b.pixel(x, y), 8, 16)
                    .arg(a.pixel(x, y), 8, 16)
                    .toStdString();
    return "none";
}

TEST(LoupeOverlayTest, WritesThePixelsQPainterDraws) {
    QStringList texts = {
        QStringLiteral("0.539828; 0.422386"),
        QStringLiteral("-12.5; 3"),
        QString(),                                       // a band without a value
        QStringLiteral("-98765.432109; -12345.678901"),  // wider than the band: clipped to it
        QStringLiteral("0,25; -1,5"),                    // a comma for the decimal separator
        QStringLiteral("1E+20; 5"),                      // characters the glyphs kept do not cover
    };
    // Values at many sub-pixel offsets of their glyphs.
    for (int i = 0; i < 40; ++i)
        texts << QStringLiteral("%1; %2")
                     .arg(std::sin(i * 1.7) * std::pow(10, i % 6), 0, 'f', 6 - i % 4)
                     .arg(-i * 0.731, 0, 'f', 6);

    const QFont font = QGuiApplication::font();
    for (const double scale : {1.0, 1.5, 2.0}) {
        TLoupeOverlay overlay;
        for (const QString& text : texts) {
            const QImage under = Loupe(scale);
            QImage painted = under, written = under;
            {
                QPainter painter(&painted);
                painter.setFont(font);
                TLoupeOverlay::PaintCrosshair(painter, kSide, kGap);
                TLoupeOverlay::PaintValue(painter, kSide, text);
                TLoupeOverlay::PaintBorder(painter, kSide);
            }
            overlay.Prepare(written, font, kSide, kGap);
            overlay.DrawCrosshair(written);
            overlay.DrawValue(written, text);
            overlay.DrawBorder(written);
            ASSERT_EQ(written, painted) << "scale " << scale << ", \"" << text.toStdString()
                                        << "\": " << FirstDifference(painted, written);
        }
        // The value was written from glyphs kept, not drawn by QPainter: the fast path is the one
        // checked above.
        EXPECT_TRUE(overlay.GlyphsKept()) << scale;
    }
}

}  // namespace
