#include "app/Magnifier.h"

#include "app/SceneWidgets.h"
#include "core/NumberText.h"
#include "dialogs/PictureArea.h"
#include "document/Document.h"
#include "platform/Colors.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const QColor kBackground(128, 128, 128);
const QColor kReference(0, 90, 255);

// k mod n, never negative.
inline int Wrap(int k, int n) {
    return ((k % n) + n) % n;
}

// Column or row of a device pixel of the loupe on the picture: -1 off the picture.
inline int SourceIndex(double picture, int size) {
    // On the picture, truncating is flooring.
    return picture >= 0 && picture < size ? static_cast<int>(picture) : -1;
}

// v rounded to the nearest whole number, halves away from zero: std::lround, without its call.
inline int Round(double v) {
    const auto t = static_cast<long long>(v);  // toward zero, exactly
    const double f = v - static_cast<double>(t);
    return static_cast<int>(t + (f >= 0.5) - (f <= -0.5));
}

// Rows j0 to j1 (of 2 * outer) of a point's mark, its left column at col of the ring rows from
// ringRow on (wrapping after side rows): a hollow square inner px from the point to its inside, in
// the point's colour, and a black dot 2 * dot px wide on the point.
[[gnu::always_inline]] inline void MarkRows(uchar* bits, qsizetype stride, int side, int ringRow, int col,
                                            int j0, int j1, QRgb colour, int outer, int inner, int dot) {
    const int across = 2 * outer, frame = outer - inner;
    for (int j = j0; j < j1; ++j, ++ringRow) {
        if (ringRow >= side) ringRow -= side;
        QRgb* const row = reinterpret_cast<QRgb*>(bits + ringRow * stride) + col;
        if (j < frame || j >= across - frame) {
            std::fill_n(row, across, colour);
        } else {
            std::fill_n(row, frame, colour);
            std::fill_n(row + across - frame, frame, colour);
        }
        if (j >= outer - dot && j < outer + dot) std::fill_n(row + outer - dot, 2 * dot, 0xFF000000u);
    }
}

}  // namespace

TMagnifier::TMagnifier(TPictureArea& form, TCrosshairLayer* pointerLayer, QWidget* pictureArea)
    : QObject(pictureArea), form_(form) {
    setObjectName(QStringLiteral("magnifier"));
    pointerLayer_ = pointerLayer;
    pointerLayer_->installEventFilter(this);
    pointerLayer->magnifier = this;
    on_ = QSettings().value(QLatin1String(kSettingsKey), false).toBool();
    // The loupe shows the points: it is painted again after every change of them or of the lines.
    const Document* doc = &form_.document();
    auto changed = [this] { PointsChanged(); };
    connect(doc, &Document::pointsAppended, this, changed);
    connect(doc, &Document::pointsMoved, this, changed);
    connect(doc, &Document::pointsRemovedFromEnd, this, changed);
    connect(doc, &Document::pointsReplaced, this, changed);
    for (auto signal : {&Document::pictureReplaced, &Document::currentLineChanged})
        connect(doc, signal, this, changed);
    for (auto signal : {&Document::lineAdded, &Document::lineRemoved, &Document::lineRestyled})
        connect(doc, signal, this, changed);
}

void TMagnifier::SetOn(bool on) {
    on_ = on;
    QSettings().setValue(QLatin1String(kSettingsKey), on);
    if (action && action->isChecked() != on) action->setChecked(on);
    if (!on) Hide();
}

QPointF TMagnifier::ClickSpot(QPointF pos) const {
    const double dpr = pointerLayer_->devicePixelRatioF();
    return {std::floor(pos.x() * dpr) / dpr, std::floor(pos.y() * dpr) / dpr};
}

QRect TMagnifier::PlaceFor(QPointF pos) const {
    const QSize area = pointerLayer_->size();
    const int px = static_cast<int>(std::floor(pos.x())), py = static_cast<int>(std::floor(pos.y()));
    // Right of and below the pointer, or left of / above it where the area ends. Being off to one side
    // in both directions, the loupe never lies over the pointer.
    int x = px + kGap, y = py + kGap;
    if (x + kSide > area.width()) x = px - kGap - kSide;
    if (y + kSide > area.height()) y = py - kGap - kSide;
    return QRect(x, y, kSide, kSide);
}

QRect TMagnifier::Covers() const {
    const double dpr = pointerLayer_->devicePixelRatioF();
    return dpr == std::floor(dpr) ? place_ : place_.adjusted(1, 1, -1, -1);
}

void TMagnifier::Follow(QPointF pos) {
    if (!on_ || !form_.document().PictureLoaded()) {
        Hide();
        return;
    }
    spot_ = ClickSpot(pos);
    const double dpr = pointerLayer_->devicePixelRatioF();
    spotDevice_ = QPoint(static_cast<int>(std::lround(spot_.x() * dpr)),
                         static_cast<int>(std::lround(spot_.y() * dpr)));
    const QRect place = PlaceFor(pos);
    // The place it leaves shows the scene again; the new one shows the loupe. A step of the pointer
    // moves the loupe by as much, so both are repainted as the one rectangle around them, unless the
    // loupe jumps far, as to the pointer's other side.
    QRect dirty = place;
    if (shown_) {
        const QRect both = place | place_;
        if (both.width() * both.height() <= 2 * place.width() * place.height())
            dirty = both;
        else
            pointerLayer_->update(place_);
    }
    place_ = place;
    shown_ = true;
    pointerLayer_->update(dirty);
}

void TMagnifier::PointerLeft() {
    Hide();
}

void TMagnifier::Hide() {
    if (!shown_) return;
    shown_ = false;
    pointerLayer_->update(place_);
}

void TMagnifier::PointsChanged() {
    if (shown_) pointerLayer_->update(place_);
}

bool TMagnifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pointerLayer_ && on_) {
        switch (event->type()) {
            case QEvent::MouseMove:
                Follow(static_cast<QMouseEvent*>(event)->position());
                break;
            case QEvent::Leave:
                PointerLeft();
                break;
            case QEvent::Wheel:
            case QEvent::MouseButtonRelease:
                // The view or the points may change with it: look again once it has been handled.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (shown_) pointerLayer_->update(place_);
                    },
                    Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TMagnifier::BuildIndex() {
    const LineList& lines = form_.document().lines;
    std::vector<int> counts(kCells * kCells + 1, 0);
    std::vector<int> cellOf;
    std::size_t total = 0;
    for (const auto& line : lines) total += static_cast<std::size_t>(line->PointCount());
    cellOf.reserve(total);
    auto cell = [](double rel) {
        return std::clamp(static_cast<int>(std::floor(rel * kCells)), 0, kCells - 1);
    };
    for (const auto& line : lines)
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            const int c = cell(p->relY) * kCells + cell(p->relX);
            cellOf.push_back(c);
            ++counts[static_cast<std::size_t>(c) + 1];
        }
    for (std::size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
    cellStart_ = counts;
    entries_.resize(total);
    std::size_t k = 0;
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (int i = 0; i < lines[l]->PointCount(); ++i, ++k) {
            const DataPoint& p = lines[l]->At(i);
            entries_[static_cast<std::size_t>(counts[static_cast<std::size_t>(cellOf[k])]++)] =
                Entry{p.relX, p.relY, static_cast<int>(l)};
        }
    ++indexBuilds_;
}

void TMagnifier::Paint(QPainter& painter, const QRegion& exposed) {
    if (!shown_ || !exposed.intersects(place_)) return;
    const double dpr = pointerLayer_->devicePixelRatioF();
    const int side = static_cast<int>(std::lround(kSide * dpr));
    if (image_.width() != side || image_.devicePixelRatio() != dpr) {
        image_ = QImage(side, side, QImage::Format_RGB32);
        Describe(image_, dpr);
    }
    Render(image_);
    // One rectangle of the exposed area at a time: a painter clipped to a rectangle copies the image
    // line by line, where a clip of several rectangles blends it span by span.
    const QRegion shown = exposed.intersected(place_);
    for (const QRect& a : shown) {
        painter.setClipRect(a);
        if (dpr == std::floor(dpr))
            DrawImageInBands(painter, place_.topLeft(), image_, image_.rect(), static_cast<int>(dpr));
        else
            painter.drawImage(place_.topLeft(), image_);
    }
    painter.setClipping(false);
}

void TMagnifier::Describe(QImage& loupe, double dpr) {
    loupe.setDevicePixelRatio(dpr);
    // Text takes the size it has on the layer itself (asked again when the layer changes screen).
    const QScreen* screen = pointerLayer_->screen();
    if (screen != dotsFor_ || dpr != dotsDpr_) {
        dotsX_ = static_cast<int>(std::lround(pointerLayer_->logicalDpiX() / 0.0254));
        dotsY_ = static_cast<int>(std::lround(pointerLayer_->logicalDpiY() / 0.0254));
        dotsFor_ = screen;
        dotsDpr_ = dpr;
    }
    loupe.setDotsPerMeterX(dotsX_);
    loupe.setDotsPerMeterY(dotsY_);
}

void TMagnifier::Sample(const QImage& picture, const TRect& r, double dpr, int side) {
    // Loupe pixel i takes the picture pixel its centre falls on, at index kZoom * s + i of a grid that
    // stays put while the spot moves (s: the spot in device px). sampled_ is a ring over that grid,
    // side rows high and kPad columns wider than the loupe: index k lies at k mod side in rows and
    // k mod (side + kPad) in columns. A move of the spot leaves what is still under the loupe where it
    // is and reads only the rows it uncovers; columns are read kPad at a time ahead of the loupe, so
    // the many rows of the picture a column crosses are visited once for kPad columns, not once for
    // each move. Every pixel is the one a full sampling takes.
    const int ringWidth = side + kPad;
    // What the ring was sampled and marked for, compared and brought up to date in place.
    SampleKey& key = sampledKey_;
    bool kept = key.picture == picture.cacheKey() && key.view == r && key.dpr == dpr && key.side == side &&
                key.colours == colours_ && key.index == indexBuilds_ && sampled_.width() == ringWidth &&
                sampled_.height() == side;
    if (!kept) {
        sampled_ = QImage(ringWidth, side, QImage::Format_RGB32);
        key.picture = picture.cacheKey(), key.view = r, key.dpr = dpr, key.side = side;
        key.colours = colours_;
        key.index = indexBuilds_;
    }
    ringWidth_ = ringWidth;
    const QPoint at = spotDevice_ * kZoom;

    const int W = picture.width(), H = picture.height();
    const double stepX = W / (kFactor * r.Width() * dpr), stepY = H / (kFactor * r.Height() * dpr);
    const double originX = double(r.Left) * W / r.Width(), originY = double(r.Top) * H / r.Height();
    const double centre = 0.5 - side / 2.0;
    const bool rgb888 = picture.format() == QImage::Format_RGB888;
    const bool rgb32 = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    const int bytes = rgb888 ? 3 : rgb32 ? 4 : 1;
    const QRgb background = kBackground.rgb();

    // Grid columns [gx0, gx1) of grid rows [gy0, gy1) from the picture into the ring.
    // A pixel from the four bytes at its offset, where wholeWord says they lie in the picture's row.
    const int lastAt = (W - 1) * bytes;
    auto wholeWord = [&](int at) { return rgb32 || (rgb888 && at < lastAt); };
    auto word = [rgb888](const uchar* p) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        // RGB888 holds R, G, B in memory order; RGB32 is a QRgb in the machine's order.
        if (!rgb888) return v | 0xFF000000u;
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        return (v >> 8) | 0xFF000000u;
    };
    auto sampleIn = [&](int gx0, int gx1, int gy0, int gy1, auto pixelAt) {
        // The columns as byte offsets into a row where the layout allows, worked out once, and kept for
        // the next look's rows, which span the same columns.
        const ColumnsKey columnsKey{gx0, gx1, bytes, W, stepX, originX, centre};
        if (!(columnsKey == columnsKey_)) {
            columns_.resize(static_cast<std::size_t>(gx1 - gx0));
            for (int g = gx0; g < gx1; ++g) {
                const int sx = SourceIndex((g + centre) * stepX - originX, W);
                columns_[static_cast<std::size_t>(g - gx0)] = sx < 0 ? -1 : sx * bytes;
            }
            columnsKey_ = columnsKey;
        }
        rows_.resize(static_cast<std::size_t>(gy1 - gy0));
        for (int g = gy0; g < gy1; ++g)
            rows_[static_cast<std::size_t>(g - gy0)] = SourceIndex((g + centre) * stepY - originY, H);
        // A strip a few columns wide reads a few bytes from each of many rows of a big picture, each
        // far from the last: asked for all at once, the rows arrive together instead of one by one.
        if (gx1 - gx0 <= kPad && (rgb888 || rgb32)) {
            const int first = columns_.front(), last = columns_.back();
            for (const int sy : rows_) {
                if (sy < 0) continue;
                const uchar* in = picture.constScanLine(sy);
                if (first >= 0) __builtin_prefetch(in + first);
                if (last >= 0) __builtin_prefetch(in + last);
            }
        }
        // Grid columns before split lie at c0 + (g - gx0) in the ring, the others kPad + side less.
        const int c0 = Wrap(gx0, ringWidth), split = std::min(gx1, gx0 + ringWidth - c0);
        uchar* const ringBits = sampled_.bits();
        const qsizetype ringStride = sampled_.bytesPerLine();
        const uchar* const pictureBits = picture.constBits();
        const qsizetype pictureStride = picture.bytesPerLine();
        for (int gy = gy0, ringRow = Wrap(gy0, side); gy < gy1;
             ++gy, ringRow = ringRow + 1 == side ? 0 : ringRow + 1) {
            QRgb* const ring = reinterpret_cast<QRgb*>(ringBits + ringRow * ringStride);
            const int sy = rows_[static_cast<std::size_t>(gy - gy0)];
            const uchar* in = sy < 0 ? nullptr : pictureBits + sy * pictureStride;
            auto run = [&](int from, int to, QRgb* out) {
                if (from >= to) return;
                // Columns only grow from left to right: where the first and the last lie on the picture,
                // all of them do, and the row is read without a test per pixel.
                const int* const column = columns_.data() + (from - gx0);
                const int n = to - from;
                if (in && column[0] >= 0 && column[n - 1] >= 0 && wholeWord(column[n - 1])) {
                    for (int i = 0; i < n; ++i) out[i] = word(in + column[i]);
                    return;
                }
                for (int g = from; g < to; ++g) {
                    const int sx = columns_[static_cast<std::size_t>(g - gx0)];
                    out[g - from] = sx < 0 || !in ? background : pixelAt(in, sx, sy);
                }
            };
            run(gx0, split, ring + c0);
            run(split, gx1, ring);
        }
    };
    auto sample = [&](int gx0, int gx1, int gy0, int gy1) {
        if (gx0 >= gx1 || gy0 >= gy1) return;
        const auto mark = qScopeGuard([&] { MarkRing(r, dpr, gx0, gx1, gy0, gy1); });
        if (rgb888)
            sampleIn(gx0, gx1, gy0, gy1,
                     [](const uchar* in, int at, int) { return qRgb(in[at], in[at + 1], in[at + 2]); });
        else if (rgb32)
            sampleIn(gx0, gx1, gy0, gy1, [](const uchar* in, int at, int) {
                QRgb p;
                std::memcpy(&p, in + at, sizeof p);
                return p | 0xFF000000u;
            });
        else
            sampleIn(gx0, gx1, gy0, gy1,
                     [&picture](const uchar*, int sx, int sy) { return picture.pixel(sx, sy); });
    };

    const int dy = at.y() - sampledAt_.y();
    if (!kept || std::abs(dy) >= side) {
        // All afresh, the spare columns half on either side.
        windowX_ = at.x() - kPad / 2;
        sample(windowX_, windowX_ + ringWidth, at.y(), at.y() + side);
    } else {
        // The rows uncovered, across the columns the ring holds; then the columns the loupe reaches
        // past them, with the spare ones ahead of it.
        if (dy > 0) sample(windowX_, windowX_ + ringWidth, sampledAt_.y() + side, at.y() + side);
        if (dy < 0) sample(windowX_, windowX_ + ringWidth, at.y(), sampledAt_.y());
        int next = windowX_;
        if (at.x() + side > windowX_ + ringWidth) next = at.x();
        if (at.x() < windowX_) next = at.x() + side - ringWidth;
        if (std::abs(next - windowX_) >= ringWidth) {
            sample(next, next + ringWidth, at.y(), at.y() + side);
        } else if (next > windowX_) {
            sample(windowX_ + ringWidth, next + ringWidth, at.y(), at.y() + side);
        } else if (next < windowX_) {
            sample(next, windowX_, at.y(), at.y() + side);
        }
        windowX_ = next;
    }
    sampledAt_ = at;

    // The picture rows the next steps up or down are likely to uncover, asked for now: they arrive while
    // the rest of this look is drawn, instead of holding up the next one.
    if (!rgb888 && !rgb32) return;
    constexpr int kAhead = 8;  // grid rows each way
    const auto clampX = [&](int g) {
        return std::clamp(static_cast<int>(std::floor((g + centre) * stepX - originX)), 0, W - 1);
    };
    // Grid columns [gx0, gx1) of grid rows [gy0, gy1), asked for.
    auto prefetch = [&](int gx0, int gx1, int gy0, int gy1) {
        const int from = clampX(gx0) * bytes, to = clampX(gx1 - 1) * bytes + bytes - 1;
        int last = -1;
        for (int g = gy0; g < gy1; ++g) {
            const int sy = SourceIndex((g + centre) * stepY - originY, H);
            if (sy < 0 || sy == last) continue;
            last = sy;
            const uchar* in = picture.constBits() + sy * picture.bytesPerLine();
            for (int b = from; b <= to; b += 64) __builtin_prefetch(in + b);
            __builtin_prefetch(in + to);
        }
    };
    prefetch(windowX_, windowX_ + ringWidth, at.y() - kAhead, at.y());
    prefetch(windowX_, windowX_ + ringWidth, at.y() + side, at.y() + side + kAhead);
    // The next columns to either side, once, a few steps before the loupe reaches them: read for every
    // row of the loupe at once, they would otherwise arrive one row after another.
    constexpr int kSoon = 24;  // grid columns from the ring's edge
    if (at.x() + side > windowX_ + ringWidth - kSoon && prefetchedRight_ != windowX_ + ringWidth) {
        prefetchedRight_ = windowX_ + ringWidth;
        prefetch(prefetchedRight_, prefetchedRight_ + kPad + kSoon, at.y() - kAhead, at.y() + side + kAhead);
    }
    if (at.x() < windowX_ + kSoon && prefetchedLeft_ != windowX_) {
        prefetchedLeft_ = windowX_;
        prefetch(windowX_ - kPad - kSoon, windowX_, at.y() - kAhead, at.y() + side + kAhead);
    }
}

void TMagnifier::MarkRing(const TRect& r, double dpr, int gx0, int gx1, int gy0, int gy1) {
    // A point's mark is centred on grid pixel (kSide / 2 + kFactor * c) * dpr, rounded, for its canvas
    // position c: the loupe pixel that lies on it, kZoom times the spot in device px from there, the
    // same whichever look draws it. Its square reaches `outer` device px around that pixel.
    const double ax = (kSide / 2.0 + kFactor * r.Left) * dpr, bx = kFactor * r.Width() * dpr;
    const double ay = (kSide / 2.0 + kFactor * r.Top) * dpr, by = kFactor * r.Height() * dpr;
    const int outer = static_cast<int>(std::lround(5 * dpr)), inner = static_cast<int>(std::lround(3 * dpr));
    const int dot = std::max(1, static_cast<int>(std::lround(dpr)));
    const int across = 2 * outer, frame = outer - inner;
    // The points that can reach the strip, by cell: a canvas px to spare on each side.
    auto canvasAt = [&](double g) { return (g / dpr - kSide / 2.0) / kFactor; };
    auto cell = [](double rel) {
        return std::clamp(static_cast<int>(std::floor(rel * kCells)), 0, kCells - 1);
    };
    const int cx0 = cell((canvasAt(gx0 - outer) - 1 - r.Left) / r.Width()),
              cx1 = cell((canvasAt(gx1 + outer) + 1 - r.Left) / r.Width()),
              cy0 = cell((canvasAt(gy0 - outer) - 1 - r.Top) / r.Height()),
              cy1 = cell((canvasAt(gy1 + outer) + 1 - r.Top) / r.Height());
    const int side = sampled_.height(), ringWidth = ringWidth_;
    uchar* const bits = sampled_.bits();
    const qsizetype stride = sampled_.bytesPerLine();
    // The strip's first row and column in the ring; grid columns from split on lie at the ring's start.
    const int r0 = Wrap(gy0, side), c0 = Wrap(gx0, ringWidth), split = gx0 + ringWidth - c0;
    // Grid columns [a, b) of grid row gy, within the strip, in one colour.
    auto span = [&](int gy, int a, int b, QRgb colour) {
        a = std::max(a, gx0), b = std::min(b, gx1);
        if (a >= b) return;
        int ringRow = r0 + (gy - gy0);
        if (ringRow >= side) ringRow -= side;
        auto* row = reinterpret_cast<QRgb*>(bits + ringRow * stride);
        if (b <= split) {
            std::fill_n(row + c0 + (a - gx0), b - a, colour);
        } else if (a >= split) {
            std::fill_n(row + (a - split), b - a, colour);
        } else {
            std::fill_n(row + c0 + (a - gx0), ringWidth - c0 - (a - gx0), colour);
            std::fill_n(row, b - split, colour);
        }
    };
    for (int cy = cy0; cy <= cy1; ++cy) {
        // The cells of a row lie one after the other.
        const auto from = static_cast<std::size_t>(cellStart_[static_cast<std::size_t>(cy * kCells + cx0)]),
                   to = static_cast<std::size_t>(cellStart_[static_cast<std::size_t>(cy * kCells + cx1 + 1)]);
        for (std::size_t k = from; k < to; ++k) {
            const Entry& e = entries_[k];
            // Tested before rounding too: a point far off the picture lies beyond any whole number.
            const double fy = ay + by * e.relY, fx = ax + bx * e.relX;
            if (!(fy > gy0 - outer - 1 && fy < gy1 + outer + 1 && fx > gx0 - outer - 1 &&
                  fx < gx1 + outer + 1))
                continue;
            const int y = Round(fy);
            if (y + outer <= gy0 || y - outer >= gy1) continue;
            const int x = Round(fx);
            if (x + outer <= gx0 || x - outer >= gx1) continue;
            const QRgb colour = colours_[static_cast<std::size_t>(e.line)];
            const int first = std::max(gy0, y - outer), last = std::min(gy1, y + outer);
            // Across the strip whole and on one side of the ring's wrap, the common case: whole rows of
            // the mark, their sizes known to the compiler at the usual scales.
            const int left = x - outer, right = x + outer;
            if (left >= gx0 && right <= gx1 && (right <= split || left >= split)) {
                const int col = left < split ? c0 + (left - gx0) : left - split;
                int ringRow = r0 + (first - gy0);
                if (ringRow >= side) ringRow -= side;
                const int j0 = first - (y - outer), j1 = last - (y - outer);
                if (outer == 5 && inner == 3 && dot == 1)
                    MarkRows(bits, stride, side, ringRow, col, j0, j1, colour, 5, 3, 1);
                else if (outer == 10 && inner == 6 && dot == 2)
                    MarkRows(bits, stride, side, ringRow, col, j0, j1, colour, 10, 6, 2);
                else
                    MarkRows(bits, stride, side, ringRow, col, j0, j1, colour, outer, inner, dot);
                continue;
            }
            for (int gy = first; gy < last; ++gy) {
                const int j = gy - (y - outer);
                if (j < frame || j >= across - frame) {
                    span(gy, x - outer, x + outer, colour);
                } else {
                    span(gy, x - outer, x - inner, colour);
                    span(gy, x + inner, x + outer, colour);
                }
                if (j >= outer - dot && j < outer + dot) span(gy, x - dot, x + dot, 0xFF000000u);
            }
        }
    }
}

void TMagnifier::CopySampled(QImage& loupe) const {
    // Loupe row j is ring row (first row's index + j) mod side; its columns lie in one or two pieces.
    const int side = sampled_.height(), ringWidth = sampled_.width();
    const int c0 = Wrap(sampledAt_.x(), ringWidth), r0 = Wrap(sampledAt_.y(), side);
    const int first = std::min(side, ringWidth - c0);
    const uchar* const ring = sampled_.constBits();
    const qsizetype ringStride = sampled_.bytesPerLine(), stride = loupe.bytesPerLine();
    uchar* const bits = loupe.bits();
    for (int j = 0, r = r0; j < side; ++j, r = r + 1 == side ? 0 : r + 1) {
        const auto* from = reinterpret_cast<const QRgb*>(ring + r * ringStride);
        auto* to = reinterpret_cast<QRgb*>(bits + j * stride);
        std::memcpy(to, from + c0, static_cast<std::size_t>(first) * sizeof(QRgb));
        if (first < side)
            std::memcpy(to + first, from, static_cast<std::size_t>(side - first) * sizeof(QRgb));
    }
}

void TMagnifier::Render(QImage& loupe) {
    const double dpr = loupe.devicePixelRatio();
    const int side = loupe.width();
    const QImage* picture = form_.document().sourceImage.get();
    const TRect& r = form_.ImageRect();
    if (!picture || r.Width() <= 0 || r.Height() <= 0 || picture->isNull()) {
        loupe.fill(kBackground);
        return;
    }

    // The index is built again when any line's points are not those it was built from.
    stamps_.clear();
    for (const auto& line : form_.document().lines) stamps_.push_back(line->PointsStamp());
    if (stamps_ != indexedStamps_ || indexBuilds_ == 0) {
        BuildIndex();
        indexedStamps_ = stamps_;
    }
    colours_.clear();
    for (const auto& line : form_.document().lines) colours_.push_back(ToQColor(line->color).rgb());
    // The picture with the points over it: each point a hollow square in its line's colour with a black
    // dot on it, drawn where it lies exactly.
    Sample(*picture, r, dpr, side);
    // Rows the value's band will cover whole need not be copied.
    const Calibration& cal = form_.document().calibration;
    const bool valued = cal.Complete() && CheckCalibration(cal) == CalibrationProblem::None;
    CopySampled(loupe);

    const double relX = (spot_.x() - r.Left) / r.Width(), relY = (spot_.y() - r.Top) / r.Height();
    const QPointF centre(kSide / 2.0, kSide / 2.0);
    // A canvas position (logical px) in the loupe.
    auto inLoupe = [&](double cx, double cy) { return centre + kFactor * (QPointF(cx, cy) - spot_); };

    // The reference points picked so far, where one reaches into the loupe: rings and crosses drawn by
    // QPainter, few and seldom under the pointer.
    QPainter painter(&loupe);
    painter.setFont(pointerLayer_->font());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kReference, 1));
    constexpr double markerReach = 10;  // logical px from a marker's centre to the far side of its strokes
    for (const auto& [set, ref] :
         {std::pair{cal.xMinSet, cal.xMinRef}, std::pair{cal.xMaxSet, cal.xMaxRef},
          std::pair{cal.yMinSet, cal.yMinRef}, std::pair{cal.yMaxSet, cal.yMaxRef}}) {
        if (!set) continue;
        const QPointF at = inLoupe(r.Left + ref.relX * r.Width(), r.Top + ref.relY * r.Height());
        if (at.x() < -markerReach || at.y() < -markerReach || at.x() > kSide + markerReach ||
            at.y() > kSide + markerReach)
            continue;
        painter.drawEllipse(at, 6, 6);
        painter.drawLine(at - QPointF(9, 0), at + QPointF(9, 0));
        painter.drawLine(at - QPointF(0, 9), at + QPointF(0, 9));
    }

    // The crosshair on the spot a click takes, open in the middle so the pixel itself stays visible;
    // the chart value of the spot, when the calibration converts; the border.
    TLoupeOverlay::PaintCrosshair(painter, kSide, kFactor * 1.5);
    if (valued) {
        double x = 0, y = 0;
        ImageToData(cal, relX, relY, x, y);
        const QChar sep = SystemDecimalSeparator();
        const auto text = [&](double v, const AxisValueFormat& format) {
            return format.IsDate() ? AxisValueText(v, format, QLocale::system(), sep)
                                   : FormatFloat(QStringLiteral("0.######"), v, sep);
        };
        TLoupeOverlay::PaintValue(painter, kSide,
                                  text(x, cal.xValues) + QStringLiteral("; ") + text(y, cal.yValues));
    }
    TLoupeOverlay::PaintBorder(painter, kSide);
}
