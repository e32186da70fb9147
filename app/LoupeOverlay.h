// What the magnifier's loupe draws over the picture in the same place on every look: the crosshair, the
// band under the chart value, the value and the border. Each is drawn through QPainter once, to learn
// which device pixels it takes and how it blends there, and from then on written straight into the
// loupe's pixels: the pixels QPainter gives, without a painter, a stroker or a text layout per look.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;

class TLoupeOverlay {
public:
    static inline const QColor kCrosshair{224, 62, 45};
    static inline const QColor kBand{255, 255, 255, 210};

    // The overlays, drawn through QPainter on a loupe of side x side logical px, the crosshair open by
    // `gap` px around the centre: what the direct writing below reproduces.
    static void PaintCrosshair(QPainter& painter, int side, double gap);
    // The band's height for the painter's font.
    static int BandHeight(const QPainter& painter);
    // The band and the value on it.
    static void PaintValue(QPainter& painter, int side, const QString& text);
    static void PaintBorder(QPainter& painter, int side);

    // Learns the overlays for loupes like `loupe` (its size, device pixel ratio and dots per metre) with
    // `font`; nothing is done when they are already learnt for those.
    void Prepare(const QImage& loupe, const QFont& font, int side, double gap);
    // The same as the Paint functions above on the loupe Prepare was given.
    void DrawCrosshair(QImage& loupe) const;
    void DrawValue(QImage& loupe, const QString& text);
    void DrawBorder(QImage& loupe) const;

    // Whether the value's glyphs are written from the ones kept: false where the text drawn glyph by
    // glyph would not give QPainter's pixels (e.g. kerning, or a blend that is not linear); the value
    // is then drawn by QPainter.
    bool GlyphsKept() const { return glyphsOk_; }

private:
    struct Run {
        int y, x0, x1;  // device pixels [x0, x1) of row y
    };
    struct Glyph {
        QImage values;     // the glyph alone on white, RGB32
        int x = 0, y = 0;  // the top left of values in the loupe, for an origin in device column `at`
        int at = 0;
    };
    // The device pixels a QPainter drawing takes on an image like the loupe.
    template <class Paint>
    std::vector<Run> Learn(Paint paint) const;
    static void PaintValueText(QPainter& painter, int side, const QString& text);
    static void Write(QImage& loupe, const std::vector<Run>& runs, QRgb colour);
    void DrawBand(QImage& loupe) const;
    bool LearnText();
    const Glyph& GlyphAt(QChar c, double logicalX, int deviceX, std::uint32_t phase);
    void WriteValue(QImage& loupe, const QString& text);

    QImage like_;  // an empty image of the loupe's size, scale and dots per metre
    QFont font_;
    int side_ = 0;
    double gap_ = 0;
    std::vector<Run> crosshair_, band_, border_;
    std::array<uchar, 256> bandBlend_{};  // a channel under the band
    bool bandOver_ = false;               // bandBlend_ is the band's premultiplied source-over
    int bandHeight_ = 0;
    bool glyphsOk_ = false;
    // Logical px from a value's character to the next, by their places among the characters a value
    // uses; a character's width at the end of a text.
    std::array<double, 15 * 15> step_{};
    std::array<double, 15> last_{};
    QRect textClip_;                                            // device px
    using GlyphMap = std::unordered_map<std::uint64_t, Glyph>;  // by character and device sub-pixel phase
    std::shared_ptr<GlyphMap> glyphs_;
    QImage scratch_;
};
