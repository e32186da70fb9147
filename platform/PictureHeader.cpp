// Reading what a picture's header declares without decoding its pixels (see PictureDecoder.h).
#include "platform/PictureDecoder.h"
#include "platform/PictureDecoderSupport.h"

#include <QIODevice>

#include <array>
#include <cstdint>

using namespace picture_decoding;

namespace {

std::uint32_t Crc32(const uchar* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t BigEndian32(const uchar* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void CheckSize(long long width, long long height) {
    Report report;
    report.width = width;
    report.height = height;
    if (!CheckPictureSize(width, height, report)) ThrowFailure(report, QFile());
}

// The signature and IHDR, which the format puts first: length, type, width, height, bit depth, colour
// type, compression, filter and interlace method, CRC.
QSize PngHeader(QIODevice& device, long long totalBytes) {
    const QByteArray bytes = device.read(33);
    const auto* head = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 8 || !bytes.startsWith("\x89PNG\r\n\x1a\n"))
        Fail(QStringLiteral("It is not a PNG picture."));
    if (bytes.size() < 33) Fail(QStringLiteral("The PNG picture ends inside its header."));
    if (BigEndian32(head + 8) != 13 || bytes.mid(12, 4) != "IHDR")
        Fail(QStringLiteral("The PNG picture does not start with its header chunk (IHDR); it is damaged."));
    if (Crc32(head + 12, 17) != BigEndian32(head + 29))
        Fail(QStringLiteral("The PNG picture's header chunk (IHDR) has a wrong checksum; it is damaged."));
    const long long width = BigEndian32(head + 16), height = BigEndian32(head + 20);
    const int depth = head[24], colorType = head[25];
    const bool depthFits =
        (colorType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
        (colorType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
        ((colorType == 2 || colorType == 4 || colorType == 6) && (depth == 8 || depth == 16));
    if (!depthFits || head[26] != 0 || head[27] != 0 || head[28] > 1)
        Fail(QStringLiteral(
                 "The PNG picture's header declares a format that does not exist (bit depth %1, colour "
                 "type %2); it is damaged.")
                 .arg(depth)
                 .arg(colorType));
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff)
        Fail(QStringLiteral("The PNG picture declares a size of %1 × %2 pixels; it is damaged.")
                 .arg(width)
                 .arg(height));
    CheckSize(width, height);
    // Deflate shrinks data by 1032 to 1 at most: a file too short for its rows is cut short.
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const long long rawBytes = height * (1 + (width * channels * depth + 7) / 8);
    if (totalBytes * 1032 < rawBytes)
        Fail(QStringLiteral("The PNG picture of %1 × %2 pixels is far too short for them (%3 bytes); it is "
                            "truncated.")
                 .arg(width)
                 .arg(height)
                 .arg(totalBytes));
    return QSize(int(width), int(height));
}

// The markers up to the frame header (SOF), skipping the segments before it.
QSize JpegHeader(QIODevice& device, long long totalBytes) {
    long long position = 0;
    const auto byte = [&]() -> int {
        char c;
        if (position >= totalBytes || !device.getChar(&c))
            Fail(QStringLiteral("The JPEG picture ends before its frame header; it is truncated."));
        ++position;
        return static_cast<uchar>(c);
    };
    const auto word = [&] {
        const int high = byte();
        return high << 8 | byte();
    };
    if (byte() != 0xFF || byte() != 0xD8) Fail(QStringLiteral("It is not a JPEG picture."));
    for (;;) {
        if (byte() != 0xFF)
            Fail(QStringLiteral("The JPEG picture has no marker where one must be; it is damaged."));
        int marker = byte();
        while (marker == 0xFF) marker = byte();
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no segment follows
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00)
            Fail(QStringLiteral("The JPEG picture has no frame header before its data; it is damaged."));
        const int length = word();
        if (length < 2)
            Fail(QStringLiteral("The JPEG picture has a segment of a length below 2; it is damaged."));
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            const long long skip = length - 2;
            if (position + skip > totalBytes || device.skip(skip) != skip)
                Fail(QStringLiteral("The JPEG picture ends before its frame header; it is truncated."));
            position += skip;
            continue;
        }
        // Baseline, extended, progressive; also with arithmetic coding. Lossless and hierarchical
        // pictures are what libjpeg does not decode.
        if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && marker != 0xC9 && marker != 0xCA)
            Fail(QStringLiteral("The JPEG picture uses a JPEG process Plotsnare cannot read (marker 0x%1).")
                     .arg(marker, 2, 16, QLatin1Char('0')));
        if (length < 8) Fail(QStringLiteral("The JPEG picture's frame header is too short; it is damaged."));
        const int precision = byte();
        const long long height = word(), width = word();
        const int components = byte();
        if (precision != 8)
            Fail(QStringLiteral("The JPEG picture has %1-bit samples; Plotsnare reads 8-bit JPEG pictures.")
                     .arg(precision));
        if (components != 1 && components != 3 && components != 4)
            Fail(QStringLiteral("The JPEG picture has %1 colour components; Plotsnare reads 1, 3 or 4.")
                     .arg(components));
        if (width <= 0 || height <= 0)
            Fail(QStringLiteral(
                     "The JPEG picture declares a size of %1 × %2 pixels; Plotsnare cannot read it.")
                     .arg(width)
                     .arg(height));
        CheckSize(width, height);
        return QSize(int(width), int(height));
    }
}

}  // namespace

int FilterIndexOfBytes(const QByteArray& head) {
    if (head.startsWith("\xff\xd8\xff")) return 1;
    if (head.startsWith("BM")) return 2;
    if (head.startsWith("\x89PNG\r\n\x1a\n")) return 3;
    return 0;
}

QSize ReadPictureHeader(QIODevice& device, long long totalBytes, int filterIndex) {
    switch (filterIndex) {
        case 1:
            return JpegHeader(device, totalBytes);
        case 2:
            return BmpHeaderSize(device, totalBytes);
        default:
            return PngHeader(device, totalBytes);
    }
}

bool PictureTailNeeded(int filterIndex) {
    return filterIndex != 2;
}

bool PictureEndsComplete(const QByteArray& tail, int filterIndex) {
    switch (filterIndex) {
        case 1:
            return tail.contains("\xff\xd9");
        case 2:
            return true;
        default:
            return tail.contains(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    }
}
