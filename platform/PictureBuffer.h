// Memory for pictures of a hundred megabytes and more.
#pragma once

#include <QImage>

#include <cstddef>
#include <stop_token>
#include <thread>

// How the pages of a new picture buffer come in on its first touch.
enum class PicturePages {
    // 2 MB huge pages where the system allows (transparent huge pages, asked for with madvise): one
    // fault per 2 MB instead of one per 4 KB page. In a process that has run a while this is the
    // cheapest first touch; in a fresh one the kernel's first 2 MB pages can cost several times what
    // ordinary pages do (bench/README-import.md).
    Huge,
    // The system's ordinary pages, for a buffer that a PageFaulter brings in ahead of its writer.
    Ordinary,
};

// A picture of the given size and format whose pixels lie in memory of the given kind. The buffer
// belongs to the QImage and is freed with its last copy. Pictures under one huge page are plain
// QImages. Returns a null QImage when the memory is not there. The pixels are not set.
QImage NewPictureBuffer(int width, int height, QImage::Format format,
                        PicturePages pages = PicturePages::Huge);

// Brings in the pages of a fresh buffer on a thread of its own, front to back, a few megabytes at a
// time, while a decoder fills the buffer from the front: the decoder then finds its rows' pages there
// instead of waiting for a fault every 4 KB, and the kernel's zeroing of them runs beside the decoding.
// Bringing a page in never changes what is written in it, so the two need no coordination; where the
// writer gets ahead, it takes the fault itself as it would without this. Uses madvise's
// MADV_POPULATE_WRITE (Linux 5.14 and later); where the system lacks it, does nothing.
class PageFaulter {
public:
    PageFaulter() = default;
    PageFaulter(const PageFaulter&) = delete;
    PageFaulter& operator=(const PageFaulter&) = delete;
    // Stops and waits for the thread: the buffer must outlive this object (or its Stop()).
    ~PageFaulter() { Stop(); }

    void Start(uchar* buffer, std::size_t bytes);
    // Stops at the next few megabytes and waits for the thread.
    void Stop();

private:
    std::jthread thread_;
};
