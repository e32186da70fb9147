/*
 * Turns a QImage into the bytes of a 24-bit BMP and passes them to a SafeFileWriter in large
 * pieces. The header can go first because both sizes in it follow from width and height alone.
 * Rows are then taken from the bottom up, turned into B,G,R by RowToBgr and gathered in one reused
 * buffer. Formats RowToBgr cannot read pass through a small RGB888 strip, which avoids a converted
 * copy of the whole picture. Failures leave as exceptions before the final Commit.
 */
#include "output/BmpWriter.h"

#include "output/SafeFileWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
// Rows are gathered into pieces of about this many bytes before each write.
constexpr std::size_t kChunkBytes = 4 << 20;
// Rows converted at a time for formats without a direct path.
constexpr int kStripRows = 64;

// `what` is the verb after "Cannot". The three-argument arg() fills the places in one pass, so a
// path that itself contains "%3" stays as it is.
[[noreturn]] void ThrowBmpError(const char* what, const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot %1 the file \"%2\": %3").arg(QLatin1String(what), path, reason).toStdString());
}

void PutU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Shifting out single bytes gives little-endian order on any host and needs no alignment of p.
void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One row of B,G,R triples from a row of the image in its own format (RGB888, RGB32 or ARGB32).
void RowToBgr(const uchar* src, QImage::Format format, int width, unsigned char* dst) {
    if (format == QImage::Format_RGB888) {
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    } else {
        // Both 32-bit formats hold 0xAARRGGBB values, read here as whole numbers, so the host's
        // byte order does not matter. Any other format would be misread, so SaveBmp converts it
        // first.
        const auto* px = reinterpret_cast<const QRgb*>(src);
        for (int x = 0; x < width; ++x, dst += 3) {
            const QRgb c = px[x];
            dst[0] = static_cast<unsigned char>(qBlue(c));
            dst[1] = static_cast<unsigned char>(qGreen(c));
            dst[2] = static_cast<unsigned char>(qRed(c));
        }
    }
}

}  // namespace

void SaveBmp(const QImage& image, const QString& path) {
    if (image.isNull()) ThrowBmpError("write", path, QStringLiteral("the picture is empty"));
    const int width = image.width();
    const int height = image.height();
    // Rounds up to a multiple of 4: width 5 gives 15 bytes, stored as 16. The 64-bit type keeps
    // the products from overflowing before the size check.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    if (kPixelOffset + pixelBytes > std::numeric_limits<std::uint32_t>::max()) {
        ThrowBmpError("write", path, QStringLiteral("the picture is too large for a BMP file"));
    }

    // Fields not set below stay zero: the reserved bytes and the two colour counts, as there is no
    // palette.
    unsigned char header[kPixelOffset] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, static_cast<std::uint32_t>(kPixelOffset + pixelBytes));
    PutU32(header + 10, kPixelOffset);
    unsigned char* info = header + kFileHeaderSize;
    PutU32(info + 0, kInfoHeaderSize);
    PutU32(info + 4, static_cast<std::uint32_t>(width));
    PutU32(info + 8, static_cast<std::uint32_t>(height));  // positive: bottom row first
    PutU16(info + 12, 1);                                  // planes
    PutU16(info + 14, 24);                                 // bits per pixel
    PutU32(info + 16, 0);                                  // BI_RGB
    PutU32(info + 20, static_cast<std::uint32_t>(pixelBytes));
    // A negative resolution would turn into a huge unsigned number, so it is written as 0, meaning
    // unspecified.
    PutU32(info + 24, static_cast<std::uint32_t>(std::max(image.dotsPerMeterX(), 0)));
    PutU32(info + 28, static_cast<std::uint32_t>(std::max(image.dotsPerMeterY(), 0)));

    SafeFileWriter file(path);
    file.Write(header, sizeof header);

    const QImage::Format format = image.format();
    const bool direct =
        format == QImage::Format_RGB888 || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
    // Padding bytes stay zero: each row overwrites only its pixels.
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, kChunkBytes / rowBytes);
    // Rows 5760 bytes long go 728 to a piece; a row longer than kChunkBytes still gets a piece of
    // its own through the max above.
    std::vector<unsigned char> chunk(rowsPerChunk * rowBytes, 0);
    std::size_t rowsInChunk = 0;
    QImage strip;  // converted rows [stripTop, stripTop + strip.height()) for the indirect path
    int stripTop = -1;
    for (int y = height - 1; y >= 0; --y) {
        const uchar* src;
        QImage::Format srcFormat;
        if (direct) {
            src = image.constScanLine(y);
            srcFormat = format;
        } else {
            // Going upwards, a new strip is needed once y passes above the current one. With 100
            // rows, y = 99 loads rows 36 to 99, and y = 35 loads the remaining 0 to 35.
            if (stripTop < 0 || y < stripTop) {
                stripTop = std::max(0, y - kStripRows + 1);
                strip =
                    image.copy(0, stripTop, width, y - stripTop + 1).convertToFormat(QImage::Format_RGB888);
                // QImage signals a failed allocation by a null image, which has no rows to read.
                if (strip.isNull()) ThrowBmpError("write", path, QStringLiteral("out of memory"));
            }
            src = strip.constScanLine(y - stripTop);
            srcFormat = QImage::Format_RGB888;
        }
        RowToBgr(src, srcFormat, width, chunk.data() + rowsInChunk * rowBytes);
        if (++rowsInChunk == rowsPerChunk) {
            file.Write(chunk.data(), rowsInChunk * rowBytes);
            rowsInChunk = 0;
        }
    }
    // Writes the last, partly filled piece; nothing is left when the height is a multiple of
    // rowsPerChunk.
    if (rowsInChunk > 0) file.Write(chunk.data(), rowsInChunk * rowBytes);
    file.Commit();
}
