#include "app/PictureBands.h"

#include "platform/PictureBuffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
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
    columnSums_.resize((std::size_t(size.width()) * 3 + 7) / 8 * 2);
    sampleSums_.resize(columnSums_.size() * 4);
}

QImage PictureBands::NewPreview() const {
    QImage preview(previewSize_, QImage::Format_RGB888);
    preview.fill(QColor(kGrey, kGrey, kGrey));
    return preview;
}

namespace {

constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;

// The column sums of the rows of one preview row, eight samples a word: the even samples of word j in
// the four 16-bit lanes of even[j], the odd ones in odd[j]. Up to 8 rows of 255 fit a lane.
void AddSamples(const uchar* in, std::size_t samples, std::uint64_t* even, std::uint64_t* odd) {
    const std::size_t whole = samples / 8;
    for (std::size_t j = 0; j < whole; ++j) {
        std::uint64_t v;
        std::memcpy(&v, in + 8 * j, 8);
        even[j] += v & kEvenBytes;
        odd[j] += (v >> 8) & kEvenBytes;
    }
    if (samples % 8 != 0) {
        std::uint64_t v = 0;
        std::memcpy(&v, in + 8 * whole, samples % 8);
        even[whole] += v & kEvenBytes;
        odd[whole] += (v >> 8) & kEvenBytes;
    }
}

// Those sums in sample order, one 16-bit sum a sample.
void Unpack(const std::uint64_t* even, const std::uint64_t* odd, std::size_t words, std::uint16_t* out) {
    for (std::size_t j = 0; j < words; ++j, out += 8)
        for (int lane = 0; lane < 4; ++lane) {
            out[2 * lane] = std::uint16_t(even[j] >> (16 * lane));
            out[2 * lane + 1] = std::uint16_t(odd[j] >> (16 * lane));
        }
}

}  // namespace

bool PictureBands::Update(QImage& preview) {
    // Little-endian words: byte k of a row is lane k / 2 of its word.
    static_assert(std::endian::native == std::endian::little);
    const int done = rows_.rowsDone.load(std::memory_order_acquire);
    const int width = rows_.width, height = rows_.height, f = factor_;
    // Only whole preview rows: the last one may cover fewer picture rows.
    const int ready = done == height ? previewSize_.height() : done / f;
    if (ready <= previewRows_) return false;
    const QImage& picture = picture_;  // const access: no detach
    const std::size_t samples = std::size_t(width) * 3, words = (samples + 7) / 8;
    std::uint64_t* const even = columnSums_.data();
    std::uint64_t* const odd = even + words;
    for (int py = previewRows_; py < ready; ++py) {
        std::fill(columnSums_.begin(), columnSums_.end(), std::uint64_t(0));
        const int y0 = py * f, y1 = std::min(y0 + f, height);
        for (int y = y0; y < y1; ++y) AddSamples(picture.constScanLine(y), samples, even, odd);
        Unpack(even, odd, words, sampleSums_.data());
        uchar* out = preview.scanLine(py);
        const int rowsHere = y1 - y0;
        for (int px = 0; px < previewSize_.width(); ++px) {
            const int x0 = px * f, x1 = std::min(x0 + f, width);
            std::uint32_t r = 0, g = 0, b = 0;
            for (const std::uint16_t* p = sampleSums_.data() + 3 * x0; p < sampleSums_.data() + 3 * x1;
                 p += 3)
                r += p[0], g += p[1], b += p[2];
            const std::uint32_t count = std::uint32_t(rowsHere * (x1 - x0));
            out[px * 3] = uchar((r + count / 2) / count);
            out[px * 3 + 1] = uchar((g + count / 2) / count);
            out[px * 3 + 2] = uchar((b + count / 2) / count);
        }
    }
    previewRows_ = ready;
    return true;
}
