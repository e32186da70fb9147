// A large PNG or BMP shown while it decodes: the picture's memory, allocated before the decoding starts,
// the rows the decoder has finished, and a smaller copy of them for the screen that grows band by band.
#pragma once

#include "platform/PictureDecoder.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

class PictureBands {
public:
    // Allocates the picture (size, RGB888) and a preview 1/2, 1/4 or 1/8 of its size each way: the
    // smallest that still gives at least `cover` pixels, 1/2 when none does. IsNull() when the memory
    // is not there.
    PictureBands(QSize size, QSize cover);
    bool IsNull() const { return picture_.isNull(); }

    // What the decoding thread fills; the only part of this object it touches.
    PictureRows& Rows() { return rows_; }

    // The preview before any row has arrived: the picture area's grey.
    QImage NewPreview() const;
    // Puts the rows finished since the last call into `preview` (as NewPreview made it), each preview
    // pixel the average of the picture pixels it covers. Returns whether a row of it changed.
    bool Update(QImage& preview);
    // Whether every preview row shows the picture.
    bool Complete() const { return previewRows_ == previewSize_.height(); }

    // The picture, once the decoding thread has ended.
    QImage TakePicture() { return std::move(picture_); }
    int Factor() const { return factor_; }

    // The background of the rows not decoded yet.
    static constexpr uchar kGrey = 0x80;

private:
    QImage picture_;
    PictureRows rows_;
    int factor_ = 2;
    QSize previewSize_;
    int previewRows_ = 0;                    // preview rows that show the picture
    std::vector<std::uint64_t> columnSums_;  // of the rows of one preview row, see Update
    std::vector<std::uint16_t> sampleSums_;
};
