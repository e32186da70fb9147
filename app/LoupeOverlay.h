// What the magnifier's loupe draws over the picture in the same place on every look: the crosshair, the
// band under the chart value, the value and the border. Each is drawn through QPainter once, to learn
// which device pixels it takes and how it blends there, and from then on written straight into the
// loupe's pixels: the pixels QPainter gives, without a painter, a stroker or a text layout per look.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

class QPainter;

// n pixels from `to` set to colour, four at a time: the loupe fills many short runs.
inline void FillPixels(QRgb* to, int n, QRgb colour) {
    int i = 0;
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), four);
#endif
    for (; i < n; ++i) to[i] = colour;
}

class TLoupeOverlay {
public:
    static inline const QColor kCrosshair{224, 62, 45};
    static inline const QColor kBand{255, 255, 255};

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
    // The device rows DrawValue paints over whole, edge to edge, whatever lies under them.
    std::pair<int, int> BandRows() const { return {whiteTop_, whiteBottom_}; }

private:
    struct Run {
        int y, x0, x1;  // device pixels [x0, x1) of row y
    };
    struct Glyph {
        // The glyph alone on white, RGB32: width x height pixels from `offset` in the store's pixels.
        std::size_t offset = 0;
        int width = 0, height = 0;
        int x = 0, y = 0;  // their top left in the loupe, for an origin in device column `at`
        int at = 0;
        int character = -1;  // its place among the value's characters
    };
    // The glyphs learnt, by character and device sub-pixel phase, their pixels side by side: a value's
    // twenty-odd glyphs are found and read without a search through scattered memory.
    struct GlyphStore {
        static constexpr int kPhases = 64;  // phases in 64ths of a pixel, those a font's advances give
        std::vector<Glyph> glyphs;
        std::vector<QRgb> pixels;
        std::array<int, 15 * kPhases> byPhase;          // into glyphs, -1 for none yet
        std::unordered_map<std::uint64_t, int> others;  // other phases
        GlyphStore() { byPhase.fill(-1); }
        void Clear() { *this = GlyphStore(); }
    };
    // The device pixels a QPainter drawing takes on an image like the loupe.
    template <class Paint>
    std::vector<Run> Learn(Paint paint) const;
    static void PaintValueText(QPainter& painter, int side, const QString& text);
    static void Write(QImage& loupe, const std::vector<Run>& runs, QRgb colour);
    void DrawBand(QImage& loupe) const;
    bool LearnText();
    // The glyph of a value's character (one of those kept) drawn at logicalX, device column deviceX
    // and phase (65536ths of a device pixel).
    const Glyph& GlyphAt(QChar c, double logicalX, int deviceX, std::uint32_t phase);
    void WriteValue(QImage& loupe, const QString& text);
    // Pixels [from, end) of a row under a glyph's values v: black text of coverage 255 - v on them.
    static void BlendUnder(QRgb* to, const QRgb* v, int from, int end);

    QImage like_;  // an empty image of the loupe's size, scale and dots per metre
    QFont font_;
    int side_ = 0;
    double gap_ = 0;
    std::vector<Run> crosshair_, band_, border_;
    std::array<uchar, 256> bandBlend_{};  // a channel under the band
    bool bandWhite_ = false;              // the band leaves every pixel under it white
    int bandHeight_ = 0;
    // Rows [whiteTop_, whiteBottom_) are white from edge to edge under the text (an opaque white band),
    // and written_ holds, for each of them, the column right of all a value's glyphs written so far.
    int whiteTop_ = 0, whiteBottom_ = 0;
    std::vector<int> written_;
    bool glyphsOk_ = false;
    // Logical px from a value's character to the next, by their places among the characters a value
    // uses; a character's width at the end of a text.
    std::array<double, 15 * 15> step_{};
    std::array<double, 15> last_{};
    QRect textClip_;                                            // device px
    std::shared_ptr<GlyphStore> glyphs_;
    QImage scratch_;
};
