#include "app/Magnifier.h"

#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "core/NumberText.h"
#include "platform/Colors.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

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

// A point's mark: a hollow square 2 * outer device px wide, inner px from the point to its inside, in
// the point's colour, and a black dot 2 * dot px wide on the point. corner: its top left pixel.
[[gnu::always_inline]] inline void PointMark(uchar* corner, qsizetype stride, int outer, int inner, int dot,
                                             QRgb colour) {
    const int across = 2 * outer, frame = outer - inner;
    for (int j = 0; j < across; ++j) {
        auto* row = reinterpret_cast<QRgb*>(corner + j * stride);
        if (j < frame || j >= across - frame) {
            std::fill_n(row, across, colour);
        } else {
            std::fill_n(row, frame, colour);
            std::fill_n(row + across - frame, frame, colour);
        }
    }
    for (int j = outer - dot; j < outer + dot; ++j)
        std::fill_n(reinterpret_cast<QRgb*>(corner + j * stride) + (outer - dot), 2 * dot, 0xFF000000u);
}

}  // namespace

TMagnifier::TMagnifier(TForm1& form, QWidget* pictureArea) : QObject(pictureArea), form_(form) {
    setObjectName(QStringLiteral("magnifier"));
    pointerLayer_ = form_.pb1;
    pointerLayer_->installEventFilter(this);
    form_.pb1->magnifier = this;
    on_ = QSettings().value(QLatin1String(kSettingsKey), false).toBool();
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
    if (!on_ || !form_.PictureLoaded()) {
        Hide();
        return;
    }
    spot_ = ClickSpot(pos);
    const double dpr = pointerLayer_->devicePixelRatioF();
    spotDevice_ = QPoint(static_cast<int>(std::lround(spot_.x() * dpr)),
                         static_cast<int>(std::lround(spot_.y() * dpr)));
    const QRect place = PlaceFor(pos);
    // The place it leaves shows the scene again; the new one shows the loupe.
    if (shown_ && place != place_) pointerLayer_->update(place_);
    place_ = place;
    shown_ = true;
    pointerLayer_->update(place_);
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
    indexValid_ = false;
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
    const LineList& lines = form_.lines;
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
    indexedPicture_ = form_.sourceImage.get();
    indexedLines_ = total;
    indexValid_ = true;
}

void TMagnifier::Paint(QPainter& painter, const QRegion& exposed) {
    if (!shown_ || !exposed.intersects(place_)) return;
    const double dpr = pointerLayer_->devicePixelRatioF();
    Render(dpr);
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

void TMagnifier::Sample(const QImage& picture, const TRect& r, double dpr, int side) {
    // Loupe pixel i takes the picture pixel its centre falls on, at index kZoom * s + i of a grid that
    // stays put while the spot moves (s: the spot in device px). sampled_ is a ring over that grid,
    // side rows high and kPad columns wider than the loupe: index k lies at k mod side in rows and
    // k mod (side + kPad) in columns. A move of the spot leaves what is still under the loupe where it
    // is and reads only the rows it uncovers; columns are read kPad at a time ahead of the loupe, so
    // the many rows of the picture a column crosses are visited once for kPad columns, not once for
    // each move. Every pixel is the one a full sampling takes.
    const int ringWidth = side + kPad;
    const SampleKey key{picture.cacheKey(), r, dpr, side};
    const QPoint at = spotDevice_ * kZoom;
    const bool kept = key == sampledKey_ && sampled_.width() == ringWidth && sampled_.height() == side;
    if (!kept) sampled_ = QImage(ringWidth, side, QImage::Format_RGB32);
    sampledKey_ = key;

    const int W = picture.width(), H = picture.height();
    const double stepX = W / (kFactor * r.Width() * dpr), stepY = H / (kFactor * r.Height() * dpr);
    const double originX = double(r.Left) * W / r.Width(), originY = double(r.Top) * H / r.Height();
    const double centre = 0.5 - side / 2.0;
    const bool rgb888 = picture.format() == QImage::Format_RGB888;
    const bool rgb32 = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    const int bytes = rgb888 ? 3 : rgb32 ? 4 : 1;
    const QRgb background = kBackground.rgb();

    // Grid columns [gx0, gx1) of grid rows [gy0, gy1) from the picture into the ring.
    auto sampleIn = [&](int gx0, int gx1, int gy0, int gy1, auto pixelAt) {
        // The columns as byte offsets into a row where the layout allows, worked out once.
        columns_.resize(static_cast<std::size_t>(gx1 - gx0));
        for (int g = gx0; g < gx1; ++g) {
            const int sx = SourceIndex((g + centre) * stepX - originX, W);
            columns_[static_cast<std::size_t>(g - gx0)] = sx < 0 ? -1 : sx * bytes;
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
        for (int gy = gy0; gy < gy1; ++gy) {
            QRgb* const ring = reinterpret_cast<QRgb*>(sampled_.scanLine(Wrap(gy, side)));
            const int sy = rows_[static_cast<std::size_t>(gy - gy0)];
            const uchar* in = sy < 0 ? nullptr : picture.constScanLine(sy);
            auto run = [&](int from, int to, QRgb* out) {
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
}

void TMagnifier::CopySampled() {
    // Loupe row j is ring row (first row's index + j) mod side; its columns lie in one or two pieces.
    const int side = sampled_.height(), ringWidth = sampled_.width();
    const int c0 = Wrap(sampledAt_.x(), ringWidth), r0 = Wrap(sampledAt_.y(), side);
    const int first = std::min(side, ringWidth - c0);
    for (int j = 0; j < side; ++j) {
        const auto* from = reinterpret_cast<const QRgb*>(sampled_.constScanLine((r0 + j) % side));
        auto* to = reinterpret_cast<QRgb*>(image_.scanLine(j));
        std::memcpy(to, from + c0, static_cast<std::size_t>(first) * sizeof(QRgb));
        std::memcpy(to + first, from, static_cast<std::size_t>(side - first) * sizeof(QRgb));
    }
}

void TMagnifier::Render(double dpr) {
    const int side = static_cast<int>(std::lround(kSide * dpr));
    if (image_.width() != side || image_.devicePixelRatio() != dpr) {
        image_ = QImage(side, side, QImage::Format_RGB32);
        image_.setDevicePixelRatio(dpr);
        // Text takes the size it has on the layer itself.
        image_.setDotsPerMeterX(static_cast<int>(std::lround(pointerLayer_->logicalDpiX() / 0.0254)));
        image_.setDotsPerMeterY(static_cast<int>(std::lround(pointerLayer_->logicalDpiY() / 0.0254)));
    }
    const QImage* picture = form_.sourceImage.get();
    const TRect& r = form_.view.imageRect;
    if (!picture || r.Width() <= 0 || r.Height() <= 0 || picture->isNull()) {
        image_.fill(kBackground);
        return;
    }

    Sample(*picture, r, dpr, side);
    CopySampled();

    const QPointF centre(kSide / 2.0, kSide / 2.0);
    // A canvas position (logical px) in the loupe.
    auto inLoupe = [&](double cx, double cy) { return centre + kFactor * (QPointF(cx, cy) - spot_); };

    // The points near the spot, each drawn where it lies exactly: a hollow square in the line's colour
    // with a black dot on the point, written straight into the patch (hundreds of them can be in view,
    // too many for a stroke each).
    std::size_t total = 0;
    for (const auto& line : form_.lines) total += static_cast<std::size_t>(line->PointCount());
    if (!indexValid_ || indexedPicture_ != picture || indexedLines_ != total) BuildIndex();
    // A point's square reaches 5 logical px (rounded to device px) around it: with a canvas px to spare,
    // no point whose square shows in the loupe lies farther from the spot.
    const double reach = (kSide / 2.0 + 6) / kFactor + 1;
    const double reachX = reach / r.Width(), reachY = reach / r.Height();
    const double relX = (spot_.x() - r.Left) / r.Width(), relY = (spot_.y() - r.Top) / r.Height();
    auto cell = [](double rel) {
        return std::clamp(static_cast<int>(std::floor(rel * kCells)), 0, kCells - 1);
    };
    const int cx0 = cell(relX - reachX), cx1 = cell(relX + reachX), cy0 = cell(relY - reachY),
              cy1 = cell(relY + reachY);
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    auto fill = [&](int x0, int y0, int x1, int y1, QRgb colour) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, side), y1 = std::min(y1, side);
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
            std::fill(row + x0, row + std::max(x0, x1), colour);
        }
    };
    const int outer = static_cast<int>(std::lround(5 * dpr)), inner = static_cast<int>(std::lround(3 * dpr));
    const int dot = std::max(1, static_cast<int>(std::lround(dpr)));
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const int c = cy * kCells + cx;
            for (int k = cellStart_[static_cast<std::size_t>(c)];
                 k < cellStart_[static_cast<std::size_t>(c) + 1]; ++k) {
                const Entry& e = entries_[static_cast<std::size_t>(k)];
                const QPointF at = inLoupe(r.Left + e.relX * r.Width(), r.Top + e.relY * r.Height()) * dpr;
                if (at.x() < -outer || at.y() < -outer || at.x() > side + outer || at.y() > side + outer)
                    continue;
                const int x = static_cast<int>(std::lround(at.x())),
                          y = static_cast<int>(std::lround(at.y()));
                const QRgb colour = ToQColor(form_.lines[static_cast<std::size_t>(e.line)]->color).rgb();
                if (x >= outer && y >= outer && x + outer <= side && y + outer <= side) {
                    // Inside the loupe, the common case: the same rows without the clipping, with
                    // the sizes known to the compiler at the usual scales.
                    uchar* const corner = bits + (y - outer) * stride + (x - outer) * 4;
                    if (outer == 5 && inner == 3 && dot == 1)
                        PointMark(corner, stride, 5, 3, 1, colour);
                    else if (outer == 10 && inner == 6 && dot == 2)
                        PointMark(corner, stride, 10, 6, 2, colour);
                    else
                        PointMark(corner, stride, outer, inner, dot, colour);
                    continue;
                }
                fill(x - outer, y - outer, x + outer, y - inner, colour);
                fill(x - outer, y + inner, x + outer, y + outer, colour);
                fill(x - outer, y - inner, x - inner, y + inner, colour);
                fill(x + inner, y - inner, x + outer, y + inner, colour);
                fill(x - dot, y - dot, x + dot, y + dot, 0xFF000000u);
            }
        }
    }

    // The reference points picked so far, where one reaches into the loupe: rings and crosses drawn by
    // QPainter, few and seldom under the pointer.
    const Calibration& cal = form_.calibration;
    std::optional<QPainter> painter;
    constexpr double markerReach = 10;  // logical px from a marker's centre to the far side of its strokes
    for (const auto& [set, ref] :
         {std::pair{cal.xMinSet, cal.xMinRef}, std::pair{cal.xMaxSet, cal.xMaxRef},
          std::pair{cal.yMinSet, cal.yMinRef}, std::pair{cal.yMaxSet, cal.yMaxRef}}) {
        if (!set) continue;
        const QPointF at = inLoupe(r.Left + ref.relX * r.Width(), r.Top + ref.relY * r.Height());
        if (at.x() < -markerReach || at.y() < -markerReach || at.x() > kSide + markerReach ||
            at.y() > kSide + markerReach)
            continue;
        if (!painter) {
            painter.emplace(&image_);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(kReference, 1));
        }
        painter->drawEllipse(at, 6, 6);
        painter->drawLine(at - QPointF(9, 0), at + QPointF(9, 0));
        painter->drawLine(at - QPointF(0, 9), at + QPointF(0, 9));
    }
    painter.reset();

    // The crosshair on the spot a click takes, open in the middle so the pixel itself stays visible;
    // the chart value of the spot, when the calibration converts; the border.
    overlay_.Prepare(image_, pointerLayer_->font(), kSide, kFactor * 1.5);
    overlay_.DrawCrosshair(image_);
    if (cal.Complete() && CheckCalibration(cal) == CalibrationProblem::None) {
        double x = 0, y = 0;
        ImageToData(cal, relX, relY, x, y);
        const QChar sep = TForm1::DecimalSeparator();
        overlay_.DrawValue(image_,
                           QStringLiteral("%1; %2").arg(FormatFloat(QStringLiteral("0.######"), x, sep),
                                                        FormatFloat(QStringLiteral("0.######"), y, sep)));
    }
    overlay_.DrawBorder(image_);
}
