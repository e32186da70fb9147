// A strict reader of Windows BMP files. Every field that decides where pixels come from is checked
// against the format and the file's real size before the picture is allocated, and a file that does
// not hold every pixel it promises is refused instead of being shown with invented pixels.
#include "platform/PictureDecoder.h"

#include "platform/PictureDecoderSupport.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <cstdint>
#include <vector>

using namespace picture_decoding;

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kCoreHeaderBytes = 12;  // OS/2 1.x BITMAPCOREHEADER: 16-bit sizes, 3-byte palette entries
// Everything in front of the pixels that the reader looks at: file header, the largest info header
// (V5), four bit masks and a 256-entry palette.
constexpr int kMaxPrefixBytes = kFileHeaderBytes + 124 + 16 + 256 * 4;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6
};

[[noreturn]] void Refuse(const QString& message) {
    Fail(message);
}

std::uint16_t U16(const uchar* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t U32(const uchar* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::int32_t I32(const uchar* p) {
    return static_cast<std::int32_t>(U32(p));
}

struct Rgb {
    uchar r, g, b;
};

// One colour channel of a 16- or 32-bit pixel: the bits under `mask`, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t maxValue = 1;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        maxValue = m >> shift;
    }
    uchar operator()(std::uint32_t pixel) const {
        const std::uint64_t v = (pixel & mask) >> shift;
        return uchar((v * 255 + maxValue / 2) / maxValue);
    }
};

QString CompressionName(std::uint32_t compression, bool os2) {
    switch (compression) {
        case kRle8:
            return QStringLiteral("RLE8");
        case kRle4:
            return QStringLiteral("RLE4");
        case kBitFields:
            return os2 ? QStringLiteral("Huffman 1D") : QStringLiteral("bit fields");
        case kJpeg:
            return os2 ? QStringLiteral("RLE24") : QStringLiteral("JPEG");
        case kPng:
            return QStringLiteral("PNG");
        case kAlphaBitFields:
            return QStringLiteral("alpha bit fields");
        default:
            return QString::number(compression);
    }
}

struct BmpLayout {
    long long width = 0;
    long long height = 0;  // always positive; see topDown
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    long long pixelOffset = 0;
    long long pixelBytes = 0;  // bytes of pixel data to read from pixelOffset
    long long fileSize = 0;
    long long declaredFileSize = 0;    // bfSize
    long long declaredPixelBytes = 0;  // biSizeImage, 0 when not given
    long long stride = 0;      // bytes per stored row, uncompressed formats
    std::vector<Rgb> palette;
    std::array<Channel, 3> channels;  // red, green, blue, for 16 and 32 bits
};

// Parses and checks everything in front of the pixel data.
BmpLayout ReadLayout(const QFile& file, const QByteArray& prefixBytes, long long fileSize) {
    const auto* data = reinterpret_cast<const uchar*>(prefixBytes.constData());
    const long long available = prefixBytes.size();

    if (available < 2 || data[0] != 'B' || data[1] != 'M') {
        if (available < 2) Refuse(QStringLiteral("Not a BMP file: it is only %1 bytes long.").arg(fileSize));
        Refuse(QStringLiteral("Not a BMP file: starts with 0x%1 0x%2")
                   .arg(data[0], 2, 16, QLatin1Char('0'))
                   .arg(data[1], 2, 16, QLatin1Char('0')));
    }
    if (available < kFileHeaderBytes + 4)
        Refuse(QStringLiteral("The BMP file is truncated inside its header."));

    // The file size field is not trusted either way: writers put the header size there, or a size that
    // counts more than they wrote. Whether every pixel is there is judged from the pixels' own size below.
    BmpLayout layout;
    layout.fileSize = fileSize;
    layout.declaredFileSize = U32(data + 2);
    layout.pixelOffset = U32(data + 10);
    const long long headerSize = U32(data + kFileHeaderBytes);
    // 12: OS/2 1.x core; 16 and 64: OS/2 2.x; 40: V3 (BITMAPINFOHEADER); 52 and 56: V3 with masks in
    // the header; 108: V4; 124: V5.
    static constexpr std::array kHeaderSizes{12, 16, 40, 52, 56, 64, 108, 124};
    if (std::find(kHeaderSizes.begin(), kHeaderSizes.end(), headerSize) == kHeaderSizes.end())
        Refuse(
            QStringLiteral("The BMP file has an information header of %1 bytes, which is no known BMP header "
                           "size; it is damaged.")
                .arg(headerSize));
    if (available < kFileHeaderBytes + headerSize)
        Refuse(QStringLiteral("The BMP file is truncated inside its header."));
    const uchar* info = data + kFileHeaderBytes;
    const bool core = headerSize == kCoreHeaderBytes;
    const bool os2 = headerSize == 16 || headerSize == 64;

    long long width = 0, height = 0;
    int planes = 0;
    std::uint32_t sizeImage = 0, colorsUsed = 0;
    if (core) {
        width = U16(info + 4);
        height = U16(info + 6);
        planes = U16(info + 8);
        layout.bitCount = U16(info + 10);
    } else {
        width = I32(info + 4);
        height = I32(info + 8);
        planes = U16(info + 12);
        layout.bitCount = U16(info + 14);
        if (headerSize >= 40) {  // the OS/2 16-byte header stops after the bit count; the rest is zero
            layout.compression = U32(info + 16);
            sizeImage = U32(info + 20);
            // The resolution (bytes 24 to 31) only sets the pixels' aspect ratio, which is not used.
            colorsUsed = U32(info + 32);
        }
    }

    if (planes != 1)
        Refuse(QStringLiteral("The BMP file declares %1 colour planes instead of 1; it is damaged.")
                   .arg(planes));
    const std::uint32_t compression = layout.compression;
    // Embedded JPEG and PNG data declare 0 bits per pixel, so they are named before the bit count is checked.
    if (compression == kJpeg || compression == kPng || (os2 && compression == kBitFields))
        Refuse(QStringLiteral("The BMP file holds %1-compressed pixels, which Plotsnare cannot read.")
                   .arg(CompressionName(compression, os2)));
    static constexpr std::array kBitCounts{1, 2, 4, 8, 16, 24, 32};
    if (std::find(kBitCounts.begin(), kBitCounts.end(), layout.bitCount) == kBitCounts.end())
        Refuse(QStringLiteral(
                   "The BMP file has %1 bits per pixel; Plotsnare reads BMP pictures of 1, 2, 4, 8, 16, 24 "
                   "and 32 bits per pixel.")
                   .arg(layout.bitCount));

    const bool fits = compression == kRgb || (compression == kRle8 && layout.bitCount == 8) ||
                      (compression == kRle4 && layout.bitCount == 4) ||
                      ((compression == kBitFields || compression == kAlphaBitFields) && !os2 &&
                       (layout.bitCount == 16 || layout.bitCount == 32));
    if (!fits) {
        Refuse(QStringLiteral(
                   "The BMP file's compression (%1) does not go with its %2 bits per pixel; it is damaged.")
                   .arg(CompressionName(compression, os2))
                   .arg(layout.bitCount));
    }
    const bool rle = compression == kRle8 || compression == kRle4;

    // A negative height marks rows stored top row first; RLE data is always stored bottom-up.
    layout.topDown = height < 0;
    if (layout.topDown) {
        if (rle)
            Refuse(
                QStringLiteral("The BMP file stores RLE-compressed rows top-down, which the format does not "
                               "allow; it is damaged."));
        height = -height;  // height is a 64-bit copy, so even INT32_MIN negates safely
    }
    if (width <= 0 || height <= 0)
        Refuse(QStringLiteral("The BMP file declares a size of %1 × %2 pixels; it is damaged.")
                   .arg(width)
                   .arg(layout.topDown ? -height : height));
    Report sizeReport;
    if (!CheckPictureSize(width, height, sizeReport)) ThrowFailure(sizeReport, file);
    layout.width = width;
    layout.height = height;

    // Bit masks: in the V3 header's place after it, or inside the larger headers.
    long long cursor = kFileHeaderBytes + headerSize;
    std::array<std::uint32_t, 3> masks{};
    if (compression == kBitFields || compression == kAlphaBitFields) {
        if (headerSize == 40) {
            const long long maskBytes = compression == kAlphaBitFields ? 16 : 12;
            if (available < cursor + maskBytes)
                Refuse(QStringLiteral("The BMP file is truncated inside its header."));
            for (int i = 0; i < 3; ++i) masks[i] = U32(data + cursor + 4 * i);
            cursor += maskBytes;
        } else {
            for (int i = 0; i < 3; ++i) masks[i] = U32(info + 40 + 4 * i);
        }
    } else if (layout.bitCount == 16) {
        masks = {0x7C00, 0x03E0, 0x001F};
    } else if (layout.bitCount == 32) {
        masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    }
    if (layout.bitCount >= 16 && layout.bitCount != 24) {
        const std::uint64_t pixelRange = (std::uint64_t(1) << layout.bitCount) - 1;
        std::uint32_t seen = 0;
        for (std::uint32_t mask : masks) {
            const bool contiguous =
                mask != 0 && std::has_single_bit((mask >> std::countr_zero(mask)) + std::uint64_t(1));
            if (!contiguous || mask > pixelRange || (mask & seen) != 0)
                Refuse(QStringLiteral("The BMP file's colour masks (red 0x%1, green 0x%2, blue 0x%3) do not "
                                      "describe %4-bit pixels; it is damaged.")
                           .arg(masks[0], 0, 16)
                           .arg(masks[1], 0, 16)
                           .arg(masks[2], 0, 16)
                           .arg(layout.bitCount));
            seen |= mask;
        }
        for (int i = 0; i < 3; ++i) layout.channels[i] = Channel(masks[i]);
    }

    // The palette, which 1- to 8-bit pixels index; other formats may carry one that is not used.
    if (layout.bitCount <= 8) {
        const int entryBytes = core ? 3 : 4;
        const long long maxEntries = 1LL << layout.bitCount;
        long long entries = colorsUsed != 0 ? colorsUsed : maxEntries;
        if (entries > maxEntries)
            Refuse(QStringLiteral(
                       "The BMP file declares a palette of %1 colours for %2-bit pixels; it is damaged.")
                       .arg(entries)
                       .arg(layout.bitCount));
        // OS/2 core files give no count: the palette fills the space up to the pixels.
        if (core) entries = std::min(entries, (layout.pixelOffset - cursor) / entryBytes);
        if (entries <= 0 || cursor + entries * entryBytes > layout.pixelOffset)
            Refuse(
                QStringLiteral(
                    "The BMP file's palette of %1 colours does not fit before its pixel data; it is damaged.")
                    .arg(std::max(entries, 0LL)));
        if (available < cursor + entries * entryBytes)
            Refuse(QStringLiteral("The BMP file is truncated inside its palette."));
        layout.palette.reserve(std::size_t(entries));
        for (long long i = 0; i < entries; ++i) {
            const uchar* e = data + cursor + i * entryBytes;
            layout.palette.push_back({e[2], e[1], e[0]});
        }
    }
    if (layout.pixelOffset < cursor)
        Refuse(QStringLiteral(
                   "The BMP file's pixel data would start at byte %1, inside its header; it is damaged.")
                   .arg(layout.pixelOffset));

    // Where the pixels are, and that the file holds all of them.
    const long long afterOffset = fileSize - layout.pixelOffset;
    if (afterOffset < 0)
        Refuse(QStringLiteral("The BMP file is truncated: its pixel data would start at byte %1 of %2.")
                   .arg(layout.pixelOffset)
                   .arg(fileSize));
    // biSizeImage may count more than a writer stored, or padding it never wrote: uncompressed pixels
    // are measured by their rows, and RLE data by its codes, which must reach the end-of-picture code.
    layout.declaredPixelBytes = sizeImage;
    if (rle) {
        layout.pixelBytes = sizeImage != 0 ? std::min<long long>(sizeImage, afterOffset) : afterOffset;
        // RLE data of a real picture takes at least a byte for every few hundred pixels (runs of up
        // to 255 pixels in two bytes, an end-of-line code per row); skipping codes can say far more
        // in fewer bytes, so a few bytes could otherwise claim a picture of gigabytes. Small pictures
        // are always read; large ones need data in proportion.
        constexpr long long kAlwaysRead = 4'000'000, kPixelsPerByte = 1024;
        if (width * height > kAlwaysRead && width * height > layout.pixelBytes * kPixelsPerByte)
            Refuse(QStringLiteral("The BMP file is too short for the %1 × %2 pixels it declares (%3 bytes of "
                                  "compressed data); it is damaged or truncated.")
                       .arg(width)
                       .arg(height)
                       .arg(layout.pixelBytes));
    } else {
        layout.stride = (width * layout.bitCount + 31) / 32 * 4;
        layout.pixelBytes = layout.stride * height;
        if (layout.pixelBytes > afterOffset)
            Refuse(QStringLiteral("The BMP file is truncated: its %1 × %2 pixels need %3 bytes of pixel "
                                  "data, %4 are there.")
                       .arg(width)
                       .arg(height)
                       .arg(layout.pixelBytes)
                       .arg(afterOffset));
    }
    return layout;
}

[[noreturn]] void RefuseIndex(long long x, long long y, unsigned index, std::size_t paletteSize) {
    Refuse(QStringLiteral("The BMP file's pixel at (%1, %2) refers to palette entry %3, but the palette has "
                          "%4 entries; it is "
                          "damaged.")
               .arg(x)
               .arg(y)
               .arg(index)
               .arg(paletteSize));
}

// One stored row of uncompressed pixels into one RGB888 scanline; y is the picture row, for messages.
void ConvertRow(const BmpLayout& layout, const uchar* in, uchar* out, long long y) {
    const long long width = layout.width;
    switch (layout.bitCount) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const int bits = layout.bitCount;
            const unsigned valueMask = (1u << bits) - 1;
            const int perByte = 8 / bits;
            for (long long x = 0; x < width; ++x) {
                // Leftmost pixel in the most significant bits.
                const int shift = 8 - bits * (int(x % perByte) + 1);
                const unsigned index = (in[x / perByte] >> shift) & valueMask;
                if (index >= layout.palette.size()) RefuseIndex(x, y, index, layout.palette.size());
                const Rgb c = layout.palette[index];
                *out++ = c.r;
                *out++ = c.g;
                *out++ = c.b;
            }
            break;
        }
        case 16:
            for (long long x = 0; x < width; ++x, in += 2) {
                const std::uint32_t v = U16(in);
                *out++ = layout.channels[0](v);
                *out++ = layout.channels[1](v);
                *out++ = layout.channels[2](v);
            }
            break;
        case 24:
            for (long long x = 0; x < width; ++x, in += 3) {
                *out++ = in[2];
                *out++ = in[1];
                *out++ = in[0];
            }
            break;
        case 32:
            if (layout.channels[0].mask == 0xFF0000 && layout.channels[1].mask == 0xFF00 &&
                layout.channels[2].mask == 0xFF) {
                for (long long x = 0; x < width; ++x, in += 4) {  // B, G, R, unused or alpha
                    *out++ = in[2];
                    *out++ = in[1];
                    *out++ = in[0];
                }
            } else {
                for (long long x = 0; x < width; ++x, in += 4) {
                    const std::uint32_t v = U32(in);
                    *out++ = layout.channels[0](v);
                    *out++ = layout.channels[1](v);
                    *out++ = layout.channels[2](v);
                }
            }
            break;
    }
}

// The picture's scanlines, in a QImage or in memory given by the caller.
struct Pixels {
    uchar* bits;
    qsizetype bytesPerLine;
    uchar* Row(long long y) const { return bits + y * bytesPerLine; }
};

[[noreturn]] void RefuseRead(QFile& file) {
    Report report;
    report.outcome = Outcome::ReadFailed;
    ThrowFailure(report, file);
}

void ReadUncompressed(QFile& file, const BmpLayout& layout, const Pixels& out, const std::stop_token& stop) {
    std::vector<uchar> row(static_cast<std::size_t>(layout.stride));
    for (long long stored = 0; stored < layout.height; ++stored) {
        if (stored % 64 == 0 && stop.stop_requested()) throw PictureDecodeCancelled();
        if (ReadFully(file, row.data(), row.size()) != static_cast<long long>(row.size())) RefuseRead(file);
        const long long y = layout.topDown ? stored : layout.height - 1 - stored;
        ConvertRow(layout, row.data(), out.Row(y), y);
    }
}

// The same pixels, top row first whichever way the file stores them, saying after each block of rows
// how far it has come: a bottom-up file is read a block at a time from its end.
void ReadUncompressedTopDown(QFile& file, const BmpLayout& layout, PictureRows& rows, const std::stop_token& stop) {
    const Pixels out{rows.bits, rows.bytesPerLine};
    const long long blockRows = std::clamp<long long>((1 << 20) / layout.stride, 1, 64);
    std::vector<uchar> block(static_cast<std::size_t>(blockRows * layout.stride));
    for (long long top = 0; top < layout.height; top += blockRows) {
        if (stop.stop_requested()) throw PictureDecodeCancelled();
        const long long count = std::min(blockRows, layout.height - top);
        // The block's stored rows: top-down files store picture row y as row y, bottom-up ones as
        // height - 1 - y, so the block's bottom row comes first.
        const long long firstStored = layout.topDown ? top : layout.height - top - count;
        if (!layout.topDown && !file.seek(layout.pixelOffset + firstStored * layout.stride)) RefuseRead(file);
        const auto bytes = static_cast<std::size_t>(count * layout.stride);
        if (ReadFully(file, block.data(), bytes) != static_cast<long long>(bytes)) RefuseRead(file);
        for (long long y = top; y < top + count; ++y) {
            const long long stored = layout.topDown ? y : layout.height - 1 - y;
            ConvertRow(layout, block.data() + (stored - firstStored) * layout.stride, out.Row(y), y);
        }
        rows.rowsDone.store(int(top + count), std::memory_order_release);
    }
}

[[noreturn]] void RefuseTruncatedRle(long long row, long long height) {
    Refuse(
        QStringLiteral("The BMP file's RLE data ends at row %1 of %2 without its end-of-picture code; it is "
                       "truncated or damaged.")
            .arg(row)
            .arg(height));
}

// The most bytes of RLE codes a picture of this size can take: every pixel in a code of its own (2
// bytes for a run of one, or 2 for each pixel of a padded literal, or a 4-byte move of one pixel), an
// end-of-line code per row and the end-of-picture code. A file that goes on beyond this holds no
// picture data there, however large it says it is.
long long MaxRleBytes(long long width, long long height) {
    return 4 * width * height + 4 * height + 4096;
}

// The RLE codes, read from the file a buffer at a time: a file may declare gigabytes of them.
class RleInput {
public:
    RleInput(QFile& file, long long limit) : file_(file), left_(limit) {}

    // The next byte, or -1 at the end of the data.
    int Next() {
        if (pos_ == end_ && !Fill()) return -1;
        return buffer_[pos_++];
    }

private:
    bool Fill() {
        if (left_ <= 0) return false;
        const long long got = ReadFully(file_, buffer_, std::size_t(std::min<long long>(left_, kBufferBytes)));
        if (got < 0) {
            Report report;
            report.outcome = Outcome::ReadFailed;
            ThrowFailure(report, file_);
        }
        left_ -= got;
        pos_ = 0;
        end_ = int(got);
        if (got == 0) left_ = 0;
        return got > 0;
    }

    static constexpr int kBufferBytes = 64 * 1024;
    QFile& file_;
    long long left_;
    int pos_ = 0, end_ = 0;
    uchar buffer_[kBufferBytes];
};

// RLE4 and RLE8. Pixels the data skips over (delta and early end-of-line or end-of-bitmap codes) take
// palette colour 0, as in the Windows GDI; data that ends before its end-of-bitmap code, or that draws
// outside the picture, is refused.
void ReadRle(QFile& file, const BmpLayout& layout, const Pixels& out, const std::stop_token& stop) {
    auto in = std::make_unique<RleInput>(file, std::min(layout.pixelBytes, MaxRleBytes(layout.width, layout.height)));

    const Rgb background = layout.palette[0];
    for (long long y = 0; y < layout.height; ++y) {
        uchar* p = out.Row(y);
        for (long long x = 0; x < layout.width; ++x) {
            *p++ = background.r;
            *p++ = background.g;
            *p++ = background.b;
        }
    }

    const bool four = layout.bitCount == 4;
    const long long width = layout.width, height = layout.height;
    long long x = 0, y = 0;  // y counts stored rows, bottom row first
    auto put = [&](unsigned index) {
        if (x >= width || y >= height)
            Refuse(QStringLiteral(
                       "The BMP file's RLE data draws outside the picture (at column %1, row %2 from the "
                       "bottom); it is damaged.")
                       .arg(x)
                       .arg(y));
        if (index >= layout.palette.size()) RefuseIndex(x, height - 1 - y, index, layout.palette.size());
        const Rgb c = layout.palette[index];
        uchar* p = out.Row(height - 1 - y) + x * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        ++x;
    };
    // The data ends without its end-of-picture code. When every row has ended, only that code is missing,
    // unless the file is shorter than its header says: then its end was lost, and it is refused.
    const bool shorterThanDeclared =
        layout.declaredFileSize > layout.fileSize ||
        (layout.declaredPixelBytes != 0 && layout.pixelOffset + layout.declaredPixelBytes > layout.fileSize);
    auto endOfData = [&] {
        if (y >= height && !shorterThanDeclared) return;
        RefuseTruncatedRle(std::min(y, height), height);
    };
    for (;;) {
        const int count = in->Next();
        const int value = count < 0 ? -1 : in->Next();
        if (value < 0) return endOfData();
        if (count > 0) {  // a run of `count` pixels: one index, or two alternating ones in RLE4
            for (int i = 0; i < count; ++i)
                put(four ? ((i % 2 == 0) ? unsigned(value) >> 4 : unsigned(value) & 0x0F) : unsigned(value));
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
            if (y % 64 == 0 && stop.stop_requested()) throw PictureDecodeCancelled();
        } else if (value == 1) {  // end of picture
            return;
        } else if (value == 2) {  // move right and up
            const int dx = in->Next();
            const int dy = dx < 0 ? -1 : in->Next();
            if (dy < 0) RefuseTruncatedRle(std::min(y, height), height);
            x += dx;
            y += dy;
            if (x > width || y > height)
                Refuse(QStringLiteral("The BMP file's RLE data moves outside the picture; it is damaged."));
        } else {  // `value` literal pixels, padded to a 16-bit boundary
            const int bytes = four ? (value + 1) / 2 : value;
            int byte = 0;
            for (int i = 0; i < value; ++i) {
                if (!four || i % 2 == 0) {
                    byte = in->Next();
                    if (byte < 0) RefuseTruncatedRle(std::min(y, height), height);
                }
                put(four ? ((i % 2 == 0) ? unsigned(byte) >> 4 : unsigned(byte) & 0x0F) : unsigned(byte));
            }
            if (bytes % 2 == 1 && in->Next() < 0) return endOfData();
        }
    }
}

}  // namespace

namespace {

struct OpenBmp {
    std::unique_ptr<QFile> file;
    BmpLayout layout;
};

OpenBmp OpenAndReadLayout(const QString& fileName) {
    OpenBmp bmp;
    bmp.file = OpenPictureFile(fileName);
    const long long fileSize = bmp.file->size();
    const QByteArray prefix = bmp.file->read(std::min<long long>(fileSize, kMaxPrefixBytes));
    bmp.layout = ReadLayout(*bmp.file, prefix, fileSize);
    if (!bmp.file->seek(bmp.layout.pixelOffset)) RefuseRead(*bmp.file);
    return bmp;
}

bool IsRle(const BmpLayout& layout) {
    return layout.compression == kRle8 || layout.compression == kRle4;
}

}  // namespace

QImage DecodeBmp(const QString& fileName, std::stop_token stop) {
    const OpenBmp bmp = OpenAndReadLayout(fileName);
    QImage image;
    Report report;
    if (!AllocatePicture(image, bmp.layout.width, bmp.layout.height, report)) ThrowFailure(report, *bmp.file);
    const Pixels out{image.bits(), image.bytesPerLine()};
    if (IsRle(bmp.layout))
        ReadRle(*bmp.file, bmp.layout, out, stop);
    else
        ReadUncompressed(*bmp.file, bmp.layout, out, stop);
    return image;
}

namespace picture_decoding {

QSize BmpRowsSize(const QString& fileName, bool& topDown) {
    const OpenBmp bmp = OpenAndReadLayout(fileName);
    topDown = !IsRle(bmp.layout);  // RLE data draws anywhere until its end
    return QSize(int(bmp.layout.width), int(bmp.layout.height));
}

QSize BmpHeaderSize(QIODevice& device, long long totalBytes) {
    const QByteArray prefix = device.read(std::min<long long>(totalBytes, kMaxPrefixBytes));
    const BmpLayout layout = ReadLayout(QFile(), prefix, totalBytes);
    return QSize(int(layout.width), int(layout.height));
}

void DecodeBmpRows(const QString& fileName, PictureRows& rows, std::stop_token stop) {
    const OpenBmp bmp = OpenAndReadLayout(fileName);
    if (bmp.layout.width != rows.width || bmp.layout.height != rows.height)
        RefuseChangedSize(bmp.layout.width, bmp.layout.height, rows);
    if (IsRle(bmp.layout)) {
        ReadRle(*bmp.file, bmp.layout, Pixels{rows.bits, rows.bytesPerLine}, stop);
        rows.rowsDone.store(rows.height, std::memory_order_release);
    } else {
        ReadUncompressedTopDown(*bmp.file, bmp.layout, rows, stop);
    }
}

}  // namespace picture_decoding
