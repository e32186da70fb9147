#include "app/LoupeOverlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The characters a chart value is written with; any other is drawn by QPainter.
const QString kValueCharacters = QStringLiteral("0123456789-.,; ");
constexpr int kCount = 15;  // of them

// A character's place in kValueCharacters, -1 for any other.
inline int IndexOf(QChar c) {
    static const auto table = [] {
        std::array<int, 128> t;
        t.fill(-1);
        for (int i = 0; i < kCount; ++i) t[kValueCharacters[i].unicode()] = i;
        return t;
    }();
    return c.unicode() < 128 ? table[c.unicode()] : -1;
}

constexpr QRgb kWhite = 0xFFFFFFFFu;

// Black text with coverage c blends a pixel d to d * (255 - c) / 255 on each channel, and on white it
// gives v = 255 - c: the glyph's value on white is the factor.
inline QRgb UnderText(QRgb d, QRgb v) {
    const uint r = qRed(d) * qRed(v), g = qGreen(d) * qGreen(v), b = qBlue(d) * qBlue(v);
    auto div255 = [](uint x) { return (x + (x >> 8) + 0x80u) >> 8; };
    return qRgb(int(div255(r)), int(div255(g)), int(div255(b)));
}

}  // namespace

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
    PaintValueText(painter, side, text);
}

void TLoupeOverlay::PaintValueText(QPainter& painter, int side, const QString& text) {
    const int h = BandHeight(painter);
    painter.setPen(Qt::black);
    painter.drawText(QRect(3, side - h, side - 6, h), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void TLoupeOverlay::PaintBorder(QPainter& painter, int side) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 0.5, side - 1, side - 1));
}

template <class Paint>
std::vector<TLoupeOverlay::Run> TLoupeOverlay::Learn(Paint paint) const {
    // Drawn on black and on white, a pixel the drawing takes changes on at least one of them.
    QImage onBlack = like_.copy(), onWhite = like_.copy();
    onBlack.fill(Qt::black);
    onWhite.fill(Qt::white);
    for (QImage* image : {&onBlack, &onWhite}) {
        QPainter painter(image);
        painter.setFont(font_);
        paint(painter);
    }
    std::vector<Run> runs;
    for (int y = 0; y < like_.height(); ++y) {
        const auto* b = reinterpret_cast<const QRgb*>(onBlack.constScanLine(y));
        const auto* w = reinterpret_cast<const QRgb*>(onWhite.constScanLine(y));
        auto taken = [&](int x) { return b[x] != 0xFF000000u || w[x] != kWhite; };
        for (int x = 0; x < like_.width();) {
            if (!taken(x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < like_.width() && taken(x)) ++x;
            runs.push_back({y, x0, x});
        }
    }
    return runs;
}

void TLoupeOverlay::Prepare(const QImage& loupe, const QFont& font, int side, double gap) {
    if (!like_.isNull() && like_.size() == loupe.size() &&
        like_.devicePixelRatio() == loupe.devicePixelRatio() &&
        like_.dotsPerMeterX() == loupe.dotsPerMeterX() && like_.dotsPerMeterY() == loupe.dotsPerMeterY() &&
        font_ == font && side_ == side && gap_ == gap)
        return;
    like_ = QImage(loupe.size(), QImage::Format_RGB32);
    like_.setDevicePixelRatio(loupe.devicePixelRatio());
    like_.setDotsPerMeterX(loupe.dotsPerMeterX());
    like_.setDotsPerMeterY(loupe.dotsPerMeterY());
    font_ = font;
    side_ = side;
    gap_ = gap;
    // Glyphs learnt are kept for the rest of the run, for every loupe drawn with the same font at the
    // same scale: a window opened again does not learn them again.
    static std::map<QString, std::shared_ptr<GlyphStore>> kept;
    auto& glyphs = kept[QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(font.key())
                            .arg(like_.devicePixelRatio())
                            .arg(like_.dotsPerMeterX())
                            .arg(like_.dotsPerMeterY())
                            .arg(side)];
    if (!glyphs) glyphs = std::make_shared<GlyphStore>();
    glyphs_ = glyphs;

    crosshair_ = Learn([&](QPainter& p) { PaintCrosshair(p, side, gap); });
    border_ = Learn([&](QPainter& p) { PaintBorder(p, side); });
    band_ = Learn([&](QPainter& p) {
        bandHeight_ = BandHeight(p);
        p.fillRect(QRect(0, side - bandHeight_, side, bandHeight_), kBand);
    });
    // The band's blend, channel by channel, for every value a channel can have under it.
    QImage ramp(256, 1, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x) ramp.setPixel(x, 0, qRgb(x, x, x));
    {
        QPainter painter(&ramp);
        painter.fillRect(ramp.rect(), kBand);
    }
    for (int x = 0; x < 256; ++x)
        bandBlend_[static_cast<std::size_t>(x)] = static_cast<uchar>(qRed(ramp.pixel(x, 0)));
    // An opaque white band makes every pixel under it white: it is filled, not blended.
    bandWhite_ = std::all_of(bandBlend_.begin(), bandBlend_.end(), [](uchar v) { return v == 255; });

    // The rows the band makes white from edge to edge.
    whiteTop_ = whiteBottom_ = 0;
    if (bandWhite_) {
        for (const Run& run : band_) {
            if (run.x0 != 0 || run.x1 != like_.width()) continue;
            if (whiteTop_ == whiteBottom_) whiteTop_ = run.y, whiteBottom_ = run.y;
            if (run.y != whiteBottom_) break;  // rows after a gap are left to blending
            whiteBottom_ = run.y + 1;
        }
    }
    written_.assign(static_cast<std::size_t>(whiteBottom_ - whiteTop_), 0);
    // QPainter clips a text wider than its rectangle to the rectangle: the device pixels it keeps.
    QRect clip;
    for (const Run& run : Learn([&](QPainter& p) {
             p.setClipRect(QRectF(3, side - bandHeight_, side - 6, bandHeight_), Qt::IntersectClip);
             p.fillRect(QRect(0, 0, side, side), Qt::white);
         }))
        clip |= QRect(run.x0, run.y, run.x1 - run.x0, 1);
    textClip_ = clip;
    glyphsOk_ = LearnText();
    if (!glyphsOk_) glyphs_->Clear();
}

bool TLoupeOverlay::LearnText() {
    // The step from each character to the next, for every pair of them (a font may kern some), from one
    // layout of all the pairs side by side; the value's glyphs lie where the steps put them only where
    // each character is one glyph.
    QString pairs;
    for (QChar a : kValueCharacters)
        for (QChar b : kValueCharacters) pairs += QString(a) + b;
    QTextLayout layout(pairs, font_, &like_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const QList<QPointF> at = runs.front().positions();
    if (at.size() != pairs.size()) return false;
    step_.fill(-1);
    for (qsizetype i = 0; i + 1 < pairs.size(); ++i) {
        const double step = at[i + 1].x() - at[i].x();
        double& kept = step_[static_cast<std::size_t>(IndexOf(pairs[i]) * kCount + IndexOf(pairs[i + 1]))];
        if (kept >= 0 && kept != step) return false;
        kept = step;
    }
    // The width of a character that ends the text: with the steps before it, the text's width.
    for (QChar c : kValueCharacters) {
        QTextLayout alone(QString(c), font_, &like_);
        alone.beginLayout();
        const QTextLine line = alone.createLine();
        alone.endLayout();  // lays the line out
        last_[static_cast<std::size_t>(IndexOf(c))] = line.naturalTextWidth();
    }

    // Written glyph by glyph on a patterned loupe, a long value must come out as QPainter draws it.
    QImage pattern = like_.copy();
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x * 5) & 255, (y * 11 + x) & 255));
    for (const QString& text : {QStringLiteral("-0.123456; 7.890123"),
                                QStringLiteral("-98765.4321,0 1;2 3-4.5,6;7 8;9 0.1234567890")}) {
        QImage painted = pattern.copy(), written = pattern.copy();
        {
            QPainter painter(&painted);
            painter.setFont(font_);
            PaintValue(painter, side_, text);
        }
        DrawBand(written);
        WriteValue(written, text);
        if (painted != written) return false;
    }
    return true;
}

const TLoupeOverlay::Glyph& TLoupeOverlay::GlyphAt(QChar c, double logicalX, int deviceX,
                                                   std::uint32_t phase) {
    GlyphStore& store = *glyphs_;
    constexpr std::uint32_t kUnit = 65536 / GlyphStore::kPhases;
    const int index = IndexOf(c);
    int* const slot =
        phase % kUnit == 0
            ? &store.byPhase[static_cast<std::size_t>(index * GlyphStore::kPhases + int(phase / kUnit))]
            : nullptr;
    if (slot && *slot >= 0) return store.glyphs[static_cast<std::size_t>(*slot)];
    const std::uint64_t key = std::uint64_t(index) << 32 | phase;
    if (!slot)
        if (const auto found = store.others.find(key); found != store.others.end())
            return store.glyphs[static_cast<std::size_t>(found->second)];
    // The glyph drawn alone where the value puts it, on a white image like the loupe but wide enough
    // for a glyph past its right edge. Only the rows of the band and the columns near the glyph's
    // origin are made white and looked at: a glyph is less wide than three bands are high.
    const int width = like_.width() * 2 + 64;
    if (scratch_.width() != width || scratch_.height() != like_.height() ||
        scratch_.devicePixelRatio() != like_.devicePixelRatio()) {
        scratch_ = QImage(width, like_.height(), QImage::Format_RGB32);
        scratch_.setDevicePixelRatio(like_.devicePixelRatio());
        scratch_.setDotsPerMeterX(like_.dotsPerMeterX());
        scratch_.setDotsPerMeterY(like_.dotsPerMeterY());
    }
    const double dpr = like_.devicePixelRatio();
    const int reach = static_cast<int>(std::ceil(3 * bandHeight_ * dpr));
    const QRect window =
        QRect(deviceX - reach, static_cast<int>(std::floor((side_ - bandHeight_) * dpr)) - reach, 3 * reach,
              3 * reach)
            .intersected(scratch_.rect());
    for (int y = window.top(); y <= window.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(scratch_.scanLine(y));
        std::fill(row + window.left(), row + window.right() + 1, kWhite);
    }
    {
        QPainter painter(&scratch_);
        painter.setFont(font_);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(logicalX, side_ - bandHeight_, side_ - 6, bandHeight_),
                         Qt::AlignVCenter | Qt::AlignLeft, QString(c));
    }
    QRect box;
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch_.constScanLine(y));
        for (int x = window.left(); x <= window.right(); ++x)
            if (row[x] != kWhite) box |= QRect(x, y, 1, 1);
    }
    Glyph glyph;
    glyph.offset = store.pixels.size();
    if (!box.isEmpty()) {  // a space has no pixels
        // Widened with white to whole groups of four pixels, which the value is written in: white leaves
        // what is under it as it is.
        glyph.width = (box.width() + 3) / 4 * 4;
        glyph.height = box.height();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(scratch_.constScanLine(y));
            store.pixels.insert(store.pixels.end(), row + box.left(), row + box.right() + 1);
            store.pixels.insert(store.pixels.end(), static_cast<std::size_t>(glyph.width - box.width()),
                                kWhite);
        }
    }
    glyph.x = box.x();
    glyph.y = box.y();
    glyph.at = deviceX;
    glyph.character = index;
    // Nearby phases often give the very same pixels: those are kept once, so that the few a value's
    // characters use stay in the cache.
    const auto size = static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height);
    for (const Glyph& other : store.glyphs)
        if (other.character == index && other.width == glyph.width && other.height == glyph.height &&
            other.x - other.at == glyph.x - glyph.at && other.y == glyph.y && size > 0 &&
            std::equal(store.pixels.begin() + static_cast<std::ptrdiff_t>(glyph.offset), store.pixels.end(),
                       store.pixels.begin() + static_cast<std::ptrdiff_t>(other.offset))) {
            store.pixels.resize(glyph.offset);
            glyph.offset = other.offset;
            break;
        }
    const int added = static_cast<int>(store.glyphs.size());
    store.glyphs.push_back(glyph);
    if (slot)
        *slot = added;
    else
        store.others.emplace(key, added);
    return store.glyphs.back();
}

void TLoupeOverlay::BlendUnder(QRgb* to, const QRgb* v, int from, int end) {
    // White leaves a pixel as it is, so every pixel of the glyph's box is blended alike.
    int i = from;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    auto mul = [&](__m128i a, __m128i b) {
        const __m128i t = _mm_mullo_epi16(a, b);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
    };
    for (; i + 4 <= end; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(to + i);
        const __m128i d = _mm_loadu_si128(at), f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(at, _mm_packus_epi16(mul(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(f, zero)),
                                              mul(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(f, zero))));
    }
#endif
    for (; i < end; ++i)
        if (v[i] != kWhite) to[i] = UnderText(to[i], v[i]);
}

void TLoupeOverlay::WriteValue(QImage& loupe, const QString& text) {
    std::fill(written_.begin(), written_.end(), 0);
    const double dpr = like_.devicePixelRatio();
    // A text wider than its rectangle is clipped to it.
    auto step = [&](qsizetype k) {
        return step_[static_cast<std::size_t>(IndexOf(text[k]) * kCount + IndexOf(text[k + 1]))];
    };
    double width = 0;
    for (qsizetype k = 0; k + 1 < text.size(); ++k) width += step(k);
    if (!text.isEmpty()) width += last_[static_cast<std::size_t>(IndexOf(text.back()))];
    const QRect area = width > side_ - 6 ? textClip_ : loupe.rect();
    const int W = area.right() + 1, H = area.bottom() + 1;
    uchar* const bits = loupe.bits();
    const qsizetype stride = loupe.bytesPerLine();
    double pos = 3;  // the text's left, logical px
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar ch = text[k];
        const double x = pos * dpr;
        const int ix = static_cast<int>(x);  // x > 0: truncating is flooring
        if (ix > W + 2) break;  // this glyph and those after it lie right of the loupe
        // 0 <= x - ix < 1: rounding half up is std::lround, without its call.
        const auto phase = static_cast<std::uint32_t>((x - ix) * 65536 + 0.5);
        const Glyph& g = GlyphAt(ch, pos, ix, phase);
        const int left = g.x + ix - g.at;
        const int x0 = std::max(area.left(), left), x1 = std::min(W, left + g.width);
        const int y0 = std::max(area.top(), g.y), y1 = std::min(H, g.y + g.height);
        const QRgb* const values = glyphs_->pixels.data() + g.offset;
        for (int y = y0; y < y1; ++y) {
            auto* to = reinterpret_cast<QRgb*>(bits + y * stride);
            const QRgb* v = values + static_cast<std::ptrdiff_t>(y - g.y) * g.width - left;
            // On a white band, the pixels right of all the glyphs written before are still white: this
            // glyph's value on white is what blending it there gives.
            int blendTo = x1;
            if (y >= whiteTop_ && y < whiteBottom_) {
                int& written = written_[static_cast<std::size_t>(y - whiteTop_)];
                blendTo = std::clamp(written, x0, x1);
                if (blendTo < x1)
                    std::memcpy(to + blendTo, v + blendTo,
                                static_cast<std::size_t>(x1 - blendTo) * sizeof(QRgb));
                written = std::max(written, x1);
            }
            BlendUnder(to, v, x0, blendTo);
        }
        if (k + 1 < text.size()) pos += step(k);
    }
}

void TLoupeOverlay::Write(QImage& loupe, const std::vector<Run>& runs, QRgb colour) {
    uchar* const bits = loupe.bits();
    const qsizetype stride = loupe.bytesPerLine();
    for (const Run& r : runs) {
        auto* row = reinterpret_cast<QRgb*>(bits + r.y * stride);
        FillPixels(row + r.x0, r.x1 - r.x0, colour);
    }
}

void TLoupeOverlay::DrawCrosshair(QImage& loupe) const {
    Write(loupe, crosshair_, kCrosshair.rgb());
}

void TLoupeOverlay::DrawBorder(QImage& loupe) const {
    Write(loupe, border_, 0xFF000000u);
}

void TLoupeOverlay::DrawBand(QImage& loupe) const {
    uchar* const bits = loupe.bits();
    const qsizetype stride = loupe.bytesPerLine();
    for (const Run& r : band_) {
        auto* row = reinterpret_cast<QRgb*>(bits + r.y * stride);
        if (bandWhite_) {
            FillPixels(row + r.x0, r.x1 - r.x0, kWhite);
            continue;
        }
        for (int x = r.x0; x < r.x1; ++x) {
            const QRgb d = row[x];
            row[x] = qRgb(bandBlend_[qRed(d)], bandBlend_[qGreen(d)], bandBlend_[qBlue(d)]);
        }
    }
}

void TLoupeOverlay::DrawValue(QImage& loupe, const QString& text) {
    DrawBand(loupe);
    const bool known =
        glyphsOk_ && std::all_of(text.begin(), text.end(), [](QChar c) { return IndexOf(c) >= 0; });
    if (known) {
        WriteValue(loupe, text);
        return;
    }
    QPainter painter(&loupe);
    painter.setFont(font_);
    PaintValueText(painter, side_, text);
}
