// PNG import through libpng, reading the file through QFile and decoding rows straight into the
// picture's scanlines.
#include "platform/PictureDecoder.h"

#include "platform/PictureDecoderSupport.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

using namespace picture_decoding;

namespace {

// Deflate cannot compress better than 1032 to 1 (a 258-byte match in two bits), so the compressed
// rows of a picture need at least its raw size / 1032 bytes of file.
constexpr long long kDeflateMaxRatio = 1032;

struct PngJob {
    QFile* file;
    long long fileSize;
    bool readFailed;
    QImage* image;  // allocated here, unless the rows are given
    PictureRows* rows;
    Report report;
    std::stop_token stop;
};

PngJob* JobOf(png_structp png) {
    return static_cast<PngJob*>(png_get_error_ptr(png));
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    PngJob* job = JobOf(png);
    if (job->report.outcome == Outcome::Decoded) {  // else the message is ours and already set
        SetMessage(job->report, message);
        job->report.outcome = job->readFailed ? Outcome::ReadFailed : Outcome::LibraryError;
    }
    png_longjmp(png, 1);
}

// libpng reports damage to the image data (a CRC error in IDAT, too little data, a broken deflate
// stream) as errors. What is left for warnings concerns ancillary chunks, which are skipped anyway
// (see RunPngDecode), so warnings are not shown.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    const long long got = ReadFully(*job->file, data, length);
    if (got < 0) {
        job->readFailed = true;
        png_error(png, "Read error");
    }
    if (static_cast<size_t>(got) != length) png_error(png, "Premature end of PNG file");
}

// The libpng part. Between setjmp and a longjmp from the error handler this frame holds no C++ object
// with a destructor; the picture itself belongs to the caller.
void RunPngDecode(PngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
    if (!png) {
        job->report.outcome = Outcome::OutOfMemory;
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        job->report.outcome = Outcome::OutOfMemory;
        return;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, job, ReadFromFile);
    // The picture size is checked against our own limit below; libpng's default of a million pixels a
    // side would refuse a valid panorama first.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Skip every ancillary chunk except tRNS (gamma, colour profiles, text, background...): none of
    // them changes the stored values we show, and skipping them leaves no large chunk to allocate.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);

    // A few bytes declaring a huge picture are refused here, before the picture is allocated.
    const long long rowBytes =
        (static_cast<long long>(width) * png_get_channels(png, info) * bitDepth + 7) / 8;
    const long long rawBytes = static_cast<long long>(height) * (1 + rowBytes);
    if (job->fileSize * kDeflateMaxRatio < rawBytes &&
        static_cast<long long>(width) * height <= kMaxPicturePixels) {
        job->report.outcome = Outcome::Refused;
        std::snprintf(job->report.message, sizeof job->report.message,
                      "The PNG file is too short for the %u \u00D7 %u pixels it declares (%lld bytes); it is "
                      "damaged or truncated.",
                      width, height, job->fileSize);
        png_error(png, job->report.message);
    }

    // RGB of the stored values, 8 bits a sample, whatever the file's colour type.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);  // also turns tRNS into alpha
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);  // drops alpha unblended, including what palette expansion made of tRNS
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3)
        png_error(png, "Unexpected row layout after the colour transformations");

    PictureRows* const rows = job->rows;
    if (rows &&
        (static_cast<long long>(width) != rows->width || static_cast<long long>(height) != rows->height)) {
        job->report.outcome = Outcome::Refused;
        std::snprintf(
            job->report.message, sizeof job->report.message,
            "The picture is now %u \u00D7 %u pixels, not %d \u00D7 %d as when it was opened; the file "
            "changed while it was read.",
            width, height, rows->width, rows->height);
        png_error(png, job->report.message);
    }
    uchar* const bits = rows ? rows->bits : AllocatePicture(*job->image, width, height, job->report);
    if (!bits) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    const auto bytesPerLine = static_cast<size_t>(rows ? rows->bytesPerLine : job->image->bytesPerLine());
    // Interlaced files: each pass fills in its pixels of rows that already hold the earlier passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y % 64 == 0 && job->stop.stop_requested()) {
                job->report.outcome = Outcome::Cancelled;
                png_destroy_read_struct(&png, &info, nullptr);
                return;
            }
            png_read_row(png, bits + y * bytesPerLine, nullptr);
            // A row is final once the last pass has been through it.
            if (rows && pass == passes - 1) rows->rowsDone.store(int(y + 1), std::memory_order_release);
        }
    // Reads the rest of the image data and the chunks up to IEND: a file cut after its last row, or with
    // a damaged end, is refused too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

QImage DecodePng(const QString& fileName, std::stop_token stop) {
    const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    QImage image;
    PngJob job{file.get(), file->size(), false, &image, nullptr, {}, stop};
    RunPngDecode(&job);
    if (job.report.outcome != Outcome::Decoded) ThrowFailure(job.report, *file);
    return image;
}

namespace picture_decoding {

void DecodePngRows(const QString& fileName, PictureRows& rows, std::stop_token stop) {
    const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    PngJob job{file.get(), file->size(), false, nullptr, &rows, {}, stop};
    RunPngDecode(&job);
    if (job.report.outcome != Outcome::Decoded) ThrowFailure(job.report, *file);
}

QSize PngRowsSize(const QString& fileName, bool& topDown) {
    // The signature and the IHDR chunk, which the format puts first: length, type, width, height, bit
    // depth, colour type, compression, filter and interlace method.
    const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    uchar head[29];
    if (ReadFully(*file, head, sizeof head) != static_cast<long long>(sizeof head)) return {};
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return {};
    auto u32 = [&](int at) {
        return (png_uint_32(head[at]) << 24) | (png_uint_32(head[at + 1]) << 16) |
               (png_uint_32(head[at + 2]) << 8) | png_uint_32(head[at + 3]);
    };
    const long long width = u32(16), height = u32(20);
    const int bitDepth = head[24], colorType = head[25], interlace = head[28];
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff) return {};
    // As in the decoder: a file too short for its rows is refused before anything is allocated.
    const long long rawBytes = height * (1 + (width * channels * bitDepth + 7) / 8);
    if (file->size() * kDeflateMaxRatio < rawBytes) return {};
    topDown = interlace == 0;  // an interlaced file's rows are final only in its last pass
    return QSize(int(width), int(height));
}

}  // namespace picture_decoding
