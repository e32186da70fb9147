#include "platform/PictureBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

QImage NewPictureBuffer(int width, int height, QImage::Format format) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (width <= 0 || height <= 0) return {};
    // Rows padded to 4 bytes, as QImage lays them out.
    const std::size_t bpl = (std::size_t(width) * std::size_t(QImage::toPixelFormat(format).bitsPerPixel()) + 31) / 32 * 4;
    const std::size_t size = bpl * std::size_t(height);
    if (size < kHugePage) {
        try {
            return QImage(width, height, format);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    void* buffer = std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
    if (!buffer) return {};
    madvise(buffer, size, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(buffer), width, height, qsizetype(bpl), format, [](void* p) { std::free(p); },
                  buffer);
}
