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

namespace {

const QColor kBackground(128, 128, 128);
const QColor kCrosshair(224, 62, 45);
const QColor kReference(0, 90, 255);

// Column or row of a device pixel of the loupe on the picture: -1 off the picture.
inline int SourceIndex(double picture, int size) {
    const double f = std::floor(picture);
    return f >= 0 && f < size ? static_cast<int>(f) : -1;
}

}  // namespace

TMagnifier::TMagnifier(TForm1& form, QWidget* pictureArea) : QWidget(pictureArea), form_(form) {
    setObjectName(QStringLiteral("magnifier"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    resize(kSide, kSide);
    hide();
    pointerLayer_ = form_.pb1;
    pointerLayer_->installEventFilter(this);
    on_ = QSettings().value(QLatin1String(kSettingsKey), false).toBool();
}

void TMagnifier::SetOn(bool on) {
    on_ = on;
    QSettings().setValue(QLatin1String(kSettingsKey), on);
    if (action && action->isChecked() != on) action->setChecked(on);
    if (!on) hide();
}

QPointF TMagnifier::ClickSpot(QPointF pos) const {
    const double dpr = form_.pb1->devicePixelRatioF();
    return {std::floor(pos.x() * dpr) / dpr, std::floor(pos.y() * dpr) / dpr};
}

QRect TMagnifier::PlaceFor(QPointF pos) const {
    const QSize area = parentWidget()->size();
    const int px = static_cast<int>(std::floor(pos.x())), py = static_cast<int>(std::floor(pos.y()));
    // Right of and below the pointer, or left of / above it where the area ends. Being off to one side
    // in both directions, the loupe never lies over the pointer.
    int x = px + kGap, y = py + kGap;
    if (x + kSide > area.width()) x = px - kGap - kSide;
    if (y + kSide > area.height()) y = py - kGap - kSide;
    return QRect(x, y, kSide, kSide);
}

void TMagnifier::Follow(QPointF pos) {
    if (!on_ || !form_.PictureLoaded()) {
        hide();
        return;
    }
    spot_ = ClickSpot(pos);
    const QRect place = PlaceFor(pos);
    if (geometry() != place) setGeometry(place);
    if (isHidden()) {
        show();
        raise();
    }
    update();
}

void TMagnifier::PointerLeft() { hide(); }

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
                QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMagnifier::BuildIndex() {
    const LineList& lines = form_.lines;
    std::vector<int> counts(kCells * kCells + 1, 0);
    std::vector<int> cellOf;
    std::size_t total = 0;
    for (const auto& line : lines) total += static_cast<std::size_t>(line->PointCount());
    cellOf.reserve(total);
    auto cell = [](double rel) { return std::clamp(static_cast<int>(std::floor(rel * kCells)), 0, kCells - 1); };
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
        for (int i = 0; i < lines[l]->PointCount(); ++i, ++k)
            entries_[static_cast<std::size_t>(counts[static_cast<std::size_t>(cellOf[k])]++)] =
                Entry{static_cast<int>(l), i};
    indexedPicture_ = form_.sourceImage.get();
    indexedLines_ = total;
    indexValid_ = true;
}

void TMagnifier::paintEvent(QPaintEvent*) {
    const double dpr = devicePixelRatioF();
    const int side = static_cast<int>(std::lround(kSide * dpr));
    if (patch_.width() != side) patch_ = QImage(side, side, QImage::Format_RGB32);
    patch_.setDevicePixelRatio(dpr);
    const QImage* picture = form_.sourceImage.get();
    const TRect& r = form_.view.imageRect;
    if (!picture || r.Width() <= 0 || r.Height() <= 0 || picture->isNull()) {
        patch_.fill(kBackground);
        QPainter(this).drawImage(0, 0, patch_);
        return;
    }

    // Picture pixels per loupe device pixel, and the picture position of the spot.
    const int W = picture->width(), H = picture->height();
    const double stepX = W / (kFactor * r.Width() * dpr), stepY = H / (kFactor * r.Height() * dpr);
    const double u = (spot_.x() - r.Left) * W / r.Width(), v = (spot_.y() - r.Top) * H / r.Height();
    const double half = side / 2.0;
    // Nearest neighbour: each loupe pixel takes the picture pixel its centre falls on.
    thread_local std::vector<int> columns;
    columns.resize(static_cast<std::size_t>(side));
    for (int i = 0; i < side; ++i) columns[static_cast<std::size_t>(i)] = SourceIndex(u + (i + 0.5 - half) * stepX, W);
    const QRgb background = kBackground.rgb();
    const bool rgb888 = picture->format() == QImage::Format_RGB888;
    const bool rgb32 = picture->format() == QImage::Format_RGB32 || picture->format() == QImage::Format_ARGB32;
    // One loop per layout of the picture's pixels, the columns' byte offsets worked out once.
    if (rgb888 || rgb32)
        for (int& sx : columns)
            if (sx >= 0) sx *= rgb888 ? 3 : 4;
    auto sample = [&](auto pixelAt) {
        for (int j = 0; j < side; ++j) {
            auto* out = reinterpret_cast<QRgb*>(patch_.scanLine(j));
            const int sy = SourceIndex(v + (j + 0.5 - half) * stepY, H);
            if (sy < 0) {
                std::fill(out, out + side, background);
                continue;
            }
            const uchar* in = picture->constScanLine(sy);
            for (int i = 0; i < side; ++i) {
                const int sx = columns[static_cast<std::size_t>(i)];
                out[i] = sx < 0 ? background : pixelAt(in, sx, sy);
            }
        }
    };
    if (rgb888)
        sample([](const uchar* in, int at, int) { return qRgb(in[at], in[at + 1], in[at + 2]); });
    else if (rgb32)
        sample([](const uchar* in, int at, int) {
            QRgb p;
            std::memcpy(&p, in + at, sizeof p);
            return p | 0xFF000000u;
        });
    else
        sample([picture](const uchar*, int sx, int sy) { return picture->pixel(sx, sy); });

    const QPointF centre(kSide / 2.0, kSide / 2.0);
    // A canvas position (logical px) in the loupe.
    auto inLoupe = [&](double cx, double cy) { return centre + kFactor * (QPointF(cx, cy) - spot_); };

    // The points near the spot, each drawn where it lies exactly: a hollow square in the line's colour
    // with a black dot on the point, written straight into the patch (hundreds of them can be in view,
    // too many for a stroke each).
    std::size_t total = 0;
    for (const auto& line : form_.lines) total += static_cast<std::size_t>(line->PointCount());
    if (!indexValid_ || indexedPicture_ != picture || indexedLines_ != total) BuildIndex();
    const double reachX = (kSide / 2.0 / kFactor + 8) / r.Width(), reachY = (kSide / 2.0 / kFactor + 8) / r.Height();
    const double relX = (spot_.x() - r.Left) / r.Width(), relY = (spot_.y() - r.Top) / r.Height();
    auto cell = [](double rel) { return std::clamp(static_cast<int>(std::floor(rel * kCells)), 0, kCells - 1); };
    const int cx0 = cell(relX - reachX), cx1 = cell(relX + reachX), cy0 = cell(relY - reachY), cy1 = cell(relY + reachY);
    uchar* const bits = patch_.bits();
    const qsizetype stride = patch_.bytesPerLine();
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
            for (int k = cellStart_[static_cast<std::size_t>(c)]; k < cellStart_[static_cast<std::size_t>(c) + 1]; ++k) {
                const Entry& e = entries_[static_cast<std::size_t>(k)];
                const DataPointList& line = *form_.lines[static_cast<std::size_t>(e.line)];
                const DataPoint& p = line.At(e.index);
                const QPointF at = inLoupe(r.Left + p.relX * r.Width(), r.Top + p.relY * r.Height()) * dpr;
                if (at.x() < -outer || at.y() < -outer || at.x() > side + outer || at.y() > side + outer) continue;
                const int x = static_cast<int>(std::lround(at.x())), y = static_cast<int>(std::lround(at.y()));
                const QRgb colour = ToQColor(line.color).rgb();
                fill(x - outer, y - outer, x + outer, y - inner, colour);
                fill(x - outer, y + inner, x + outer, y + outer, colour);
                fill(x - outer, y - inner, x - inner, y + inner, colour);
                fill(x + inner, y - inner, x + outer, y + inner, colour);
                fill(x - dot, y - dot, x + dot, y + dot, 0xFF000000u);
            }
        }
    }

    QPainter painter(this);
    painter.drawImage(0, 0, patch_);
    painter.setBrush(Qt::NoBrush);

    // The reference points picked so far.
    const Calibration& cal = form_.calibration;
    painter.setPen(QPen(kReference, 1));
    for (const auto& [set, ref] : {std::pair{cal.xMinSet, cal.xMinRef}, std::pair{cal.xMaxSet, cal.xMaxRef},
                                   std::pair{cal.yMinSet, cal.yMinRef}, std::pair{cal.yMaxSet, cal.yMaxRef}}) {
        if (!set) continue;
        const QPointF at = inLoupe(r.Left + ref.relX * r.Width(), r.Top + ref.relY * r.Height());
        painter.drawEllipse(at, 6, 6);
        painter.drawLine(at - QPointF(9, 0), at + QPointF(9, 0));
        painter.drawLine(at - QPointF(0, 9), at + QPointF(0, 9));
    }

    // The crosshair on the spot a click takes, open in the middle so the pixel itself stays visible.
    painter.setPen(QPen(kCrosshair, 1));
    const double gap = kFactor * 1.5;
    painter.drawLine(QPointF(0, centre.y()), QPointF(centre.x() - gap, centre.y()));
    painter.drawLine(QPointF(centre.x() + gap, centre.y()), QPointF(kSide, centre.y()));
    painter.drawLine(QPointF(centre.x(), 0), QPointF(centre.x(), centre.y() - gap));
    painter.drawLine(QPointF(centre.x(), centre.y() + gap), QPointF(centre.x(), kSide));

    // The chart value of the spot, when the calibration converts.
    if (cal.Complete() && CheckCalibration(cal) == CalibrationProblem::None) {
        double x = 0, y = 0;
        ImageToData(cal, relX, relY, x, y);
        const QChar sep = TForm1::DecimalSeparator();
        const QString text = QStringLiteral("%1; %2").arg(FormatFloat(QStringLiteral("0.######"), x, sep),
                                                         FormatFloat(QStringLiteral("0.######"), y, sep));
        const int h = painter.fontMetrics().height() + 2;
        painter.fillRect(QRect(0, kSide - h, kSide, h), QColor(255, 255, 255, 210));
        painter.setPen(Qt::black);
        painter.drawText(QRect(3, kSide - h, kSide - 6, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRectF(0.5, 0.5, kSide - 1, kSide - 1));
}
