// The memory for large pictures: both kinds of buffer lay rows out as QImage does, and bringing a
// buffer's pages in on another thread never changes what is written in them.
#include "platform/PictureBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(PictureBuffer, BothKindsLayRowsOutAsQImageDoes) {
    struct Case {
        int width, height;
        QImage::Format format;
    };
    // Under a huge page, a single pixel, odd widths that need row padding, and pictures of several
    // huge pages.
    for (const Case& c : {Case{1, 1, QImage::Format_RGB888}, Case{333, 211, QImage::Format_RGB888},
                          Case{4001, 1000, QImage::Format_RGB888}, Case{1200, 900, QImage::Format_RGB32}}) {
        for (const PicturePages pages : {PicturePages::Huge, PicturePages::Ordinary}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                         (pages == PicturePages::Huge ? ", huge pages" : ", ordinary pages"));
            const QImage expected(c.width, c.height, c.format);
            QImage picture = NewPictureBuffer(c.width, c.height, c.format, pages);
            ASSERT_FALSE(picture.isNull());
            EXPECT_EQ(picture.size(), expected.size());
            EXPECT_EQ(picture.format(), c.format);
            EXPECT_EQ(picture.bytesPerLine(), expected.bytesPerLine());
            EXPECT_EQ(picture.sizeInBytes(), expected.sizeInBytes());
            // Writable to its last byte.
            picture.bits()[picture.sizeInBytes() - 1] = 0x5A;
            EXPECT_EQ(picture.constBits()[picture.sizeInBytes() - 1], 0x5A);
        }
    }
    for (const PicturePages pages : {PicturePages::Huge, PicturePages::Ordinary}) {
        EXPECT_TRUE(NewPictureBuffer(0, 10, QImage::Format_RGB888, pages).isNull());
        EXPECT_TRUE(NewPictureBuffer(10, -1, QImage::Format_RGB888, pages).isNull());
    }
}

// A byte pattern that differs from row to row, so a row cleared or moved shows.
uchar Pattern(std::size_t at) {
    return uchar((at * 2654435761u) >> 13);
}

// Rows written before the pages are brought in, while they are and after: every byte stays as
// written, whoever touched its page first.
TEST(PictureBuffer, BringingPagesInKeepsWhatIsWritten) {
    QImage picture = NewPictureBuffer(4000, 3000, QImage::Format_RGB888, PicturePages::Ordinary);
    ASSERT_FALSE(picture.isNull());
    uchar* const bits = picture.bits();
    const auto bytes = static_cast<std::size_t>(picture.sizeInBytes());
    const std::size_t before = bytes / 4;
    for (std::size_t i = 0; i < before; ++i) bits[i] = Pattern(i);
    {
        PageFaulter faulter;
        faulter.Start(bits, bytes);
        for (std::size_t i = before; i < bytes; ++i) bits[i] = Pattern(i);
        faulter.Stop();
        faulter.Start(bits + 1, bytes - 1);  // an unaligned start; the destructor stops this one
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += bits[i] != Pattern(i);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
