// Memory for pictures of a hundred megabytes and more.
#pragma once

#include <QImage>

// A picture of the given size and format whose pixels lie in memory the system may back with 2 MB huge
// pages (transparent huge pages, asked for with madvise): the first touch of such a buffer then costs
// one fault per 2 MB instead of one per 4 KB page, which for a fresh scan is a large part of decoding
// it. The buffer belongs to the QImage and is freed with its last copy. Pictures under one huge page
// are plain QImages. Returns a null QImage when the memory is not there. The pixels are not set.
QImage NewPictureBuffer(int width, int height, QImage::Format format);
