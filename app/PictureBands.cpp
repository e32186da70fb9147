#include "app/PictureBands.h"

#include "platform/PictureBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

PictureBands::PictureBands(QSize size, QSize cover) {
    for (int f : {8, 4, 2}) {
        factor_ = f;
        if ((size.width() + f - 1) / f >= cover.width() && (size.height() + f - 1) / f >= cover.height())
            break;
    }
    previewSize_ = QSize((size.width() + factor_ - 1) / factor_, (size.height() + factor_ - 1) / factor_);
    picture_ = NewPictureBuffer(size.width(), size.height(), QImage::Format_RGB888);
    if (picture_.isNull()) return;
    // The one non-const access, before the decoding thread exists: from here on the decoder writes
    // through this pointer and this side only reads, so the QImage never detaches.
    rows_.bits = picture_.bits();
    rows_.bytesPerLine = picture_.bytesPerLine();
    rows_.width = size.width();
    rows_.height = size.height();
    sums_.resize(std::size_t(previewSize_.width()) * 3);
}

QImage PictureBands::NewPreview() const {
    QImage preview(previewSize_, QImage::Format_RGB888);
    preview.fill(QColor(kGrey, kGrey, kGrey));
    return preview;
}

bool PictureBands::Update(QImage& preview) {
    const int done = rows_.rowsDone.load(std::memory_order_acquire);
    const int width = rows_.width, height = rows_.height, f = factor_;
    // Only whole preview rows: the last one may cover fewer picture rows.
    const int ready = done == height ? previewSize_.height() : done / f;
    if (ready <= previewRows_) return false;
    const QImage& picture = picture_;  // const access: no detach
    for (int py = previewRows_; py < ready; ++py) {
        std::fill(sums_.begin(), sums_.end(), 0u);
        const int y0 = py * f, y1 = std::min(y0 + f, height);
        for (int y = y0; y < y1; ++y) {
            const uchar* in = picture.constScanLine(y);
            std::uint32_t* sum = sums_.data();
            for (int x0 = 0; x0 < width; x0 += f, sum += 3) {
                const int x1 = std::min(x0 + f, width);
                std::uint32_t r = 0, g = 0, b = 0;
                for (const uchar* p = in + x0 * 3; p < in + x1 * 3; p += 3) r += p[0], g += p[1], b += p[2];
                sum[0] += r, sum[1] += g, sum[2] += b;
            }
        }
        uchar* out = preview.scanLine(py);
        const int rowsHere = y1 - y0;
        for (int px = 0; px < previewSize_.width(); ++px) {
            const std::uint32_t count = std::uint32_t(rowsHere * (std::min((px + 1) * f, width) - px * f));
            for (int c = 0; c < 3; ++c) out[px * 3 + c] = uchar((sums_[px * 3 + c] + count / 2) / count);
        }
    }
    previewRows_ = ready;
    return true;
}
