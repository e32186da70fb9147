/*
 * Picks plain QImage storage or huge-page memory by comparing the padded size with kHugePage; both
 * paths report lack of memory as a null image.
 */
#include "platform/PictureBuffer.h"

#include "platform/HugePages.h"

#include <cstdlib>
#include <new>

QImage NewPictureBuffer(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0) return {};
    // Rows padded to 4 bytes, as QImage lays them out.
    const std::size_t bpl = (std::size_t(width) * std::size_t(QImage::toPixelFormat(format).bitsPerPixel()) + 31) / 32 * 4;
    // A row of 1001 pixels at 24 bits is 3003 bytes, padded to 3004.
    const std::size_t size = bpl * std::size_t(height);
    if (size < kHugePage) {
        try {
            return QImage(width, height, format);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    void* buffer = AllocateHugePages(size);
    if (!buffer) return {};
    return QImage(static_cast<uchar*>(buffer), width, height, qsizetype(bpl), format, [](void* p) { std::free(p); },
                  buffer);
}
