#include "platform/PictureBuffer.h"

#include "platform/HugePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; C libraries older than the kernel lack the name
#endif

QImage NewPictureBuffer(int width, int height, QImage::Format format, PicturePages pages) {
    if (width <= 0 || height <= 0) return {};
    // Rows padded to 4 bytes, as QImage lays them out.
    const std::size_t bpl =
        (std::size_t(width) * std::size_t(QImage::toPixelFormat(format).bitsPerPixel()) + 31) / 32 * 4;
    const std::size_t size = bpl * std::size_t(height);
    if (size < kHugePage || pages == PicturePages::Ordinary) {
        try {
            return QImage(width, height, format);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    void* buffer = AllocateHugePages(size);
    if (!buffer) return {};
    return QImage(
        static_cast<uchar*>(buffer), width, height, qsizetype(bpl), format, [](void* p) { std::free(p); },
        buffer);
}

void PageFaulter::Start(uchar* buffer, std::size_t bytes) {
    Stop();
    if (!buffer || bytes == 0) return;
    thread_ = std::jthread([buffer, bytes](std::stop_token stop) {
        // 2 MB a call: small enough to stop soon, large enough that the calls cost nothing beside the
        // zeroing. madvise wants a page-aligned start.
        constexpr std::uintptr_t kPage = 4096, kStep = std::uintptr_t(2) << 20;
        const auto end = reinterpret_cast<std::uintptr_t>(buffer) + bytes;
        for (std::uintptr_t at = reinterpret_cast<std::uintptr_t>(buffer) & ~(kPage - 1); at < end;
             at += kStep) {
            if (stop.stop_requested()) return;
            const std::uintptr_t length = std::min(kStep, end - at);
            // EINVAL: a kernel without MADV_POPULATE_WRITE; anything else (no memory): the writer's
            // own faults say so, as they would without this.
            if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
        }
    });
}

void PageFaulter::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}
